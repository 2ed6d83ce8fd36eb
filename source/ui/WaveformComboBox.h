#pragma once

#include <atomic>
#include <memory>

#include "ui/WavePreviewRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class WaveGenerator;
class WavetableManager;

/** The wave-shape selector of the wave-generator editor: six items (ids 1..6, no names) whose icons are
    the shapes 0 sine, 1 falling ramp, 2 rising ramp, 3 triangle, 4 square drawn from the edited generator,
    and the look's noise icon for 5. The previews follow the generator: at once when it is set, on the
    next five timer ticks, after every published wavetable, and, in the background through the owned
    WavePreviewRenderer, after a change of its overtone depth, skew or tone offset (at once while the
    generator is silent). The owner moves the selection and the generator's wave type together.
    Message thread.
*/
class WaveformComboBox : public juce::ComboBox, private juce::Timer, private juce::ChangeListener
{
public:
    explicit WaveformComboBox (const juce::String& name = {});
    ~WaveformComboBox() override;

    /** Shows another generator's shapes (null: empty previews): requests the tables "ALG_0".."ALG_5",
        renders at once and keeps refreshing for five ticks. */
    void setWaveGenerator (std::shared_ptr<WaveGenerator> generator);
    /** The same as setWaveGenerator. */
    void setWavetable (std::shared_ptr<WaveGenerator> generator) { setWaveGenerator (std::move (generator)); }
    WaveGenerator* getWaveGenerator() const noexcept { return generator.get(); }

    /** Renders the previews on this thread at width (0: the current width) and rebuilds the items. */
    void renderPreviews (int width = 0);

    /** The preview path of wave type 0..4 (empty for others). */
    const juce::Path& getPreview (int type) const;
    /** The icon path of item index 0..5, or nullptr. */
    const juce::Drawable* getItemIcon (int index) const;
    /** True while a background render runs or its result waits to be installed. */
    bool isRenderPending() const noexcept { return renderPending.load() || renderer.isBusy(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The timer's step (every 33 ms); public for tests. */
    void timerCallback() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Installs the background render's paths and rebuilds the icons. */
    void installBackgroundResult();
    void rebuildIcons();
    void requestTables();
    void startBackgroundRender();

    std::shared_ptr<WaveGenerator> generator;
    std::shared_ptr<WavetableManager> manager;
    float lastOvertoneDepth = 50.0f;
    float lastSkew = 0.0f;
    float lastToneOffset = 0.0f;
    WavePreviewRenderer::Paths previews;
    std::atomic<bool> renderPending { false };
    int countdown = 0;
    std::vector<std::unique_ptr<juce::Drawable>> icons;

    /** Brings the worker's "finished" to the message thread. */
    struct ResultPoster : juce::AsyncUpdater
    {
        explicit ResultPoster (WaveformComboBox& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.installBackgroundResult(); }
        WaveformComboBox& owner;
    };
    ResultPoster resultPoster { *this };
    // Declared last: it stops its worker before the poster goes.
    WavePreviewRenderer renderer { [this] { resultPoster.triggerAsyncUpdate(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
