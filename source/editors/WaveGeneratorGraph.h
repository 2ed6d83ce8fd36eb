#pragma once

#include <memory>

#include "ui/WaveformComboBox.h"
#include "ui/XY_Graph.h"

class WaveGenerator;

/** The waveform of a WaveGenerator as a moving window centred on the phase its modulator last reached
    (the past half bright, the coming half dim), scaled by the bound Y parameter, with a wave chooser in
    the top-right corner that fades in while the mouse is over the graph. The chooser and the generator's
    wave type follow each other: a pick sets the generator once, and a change of the generator (a load)
    moves the chooser without setting the generator again. Dragging sets the bound X and Y parameters
    (the XY_Graph's gestures). Reads the generator's display fields, which the audio thread writes as
    atomics. Message thread.
*/
class WaveGeneratorGraph : public XY_Graph, public juce::ChangeListener, private juce::ComboBox::Listener
{
public:
    /** generator: shown, and shared for as long as the graph lives (may be null: nothing is drawn). */
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    /** The generator changed (wave type, table): moves the chooser to its wave type and repaints. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    /** Above 10 x 10 px: the graph's layout, one display point per pixel of width, the chooser at the
        top-right corner. Smaller: the previous layout stays. */
    void resized() override;
    /** Samples the window of the waveform and paints it into the back image (once ready to paint). */
    void drawGraph() override;

    WaveformComboBox& getWaveChooser() noexcept { return waveCombo; }
    WaveGenerator* getGenerator() const noexcept { return generator.get(); }
    /** The display samples of the last drawing (one per pixel of width, negated: positive is up). */
    const juce::Array<float>& getDisplaySamples() const noexcept { return samples; }
    /** The wave path of the last drawing, in the graph's coordinates. */
    const juce::Path& getWavePath() const noexcept { return wavePath; }

    static constexpr int fadeInMs = 250, fadeOutMs = 1000;

private:
    void comboBoxChanged (juce::ComboBox*) override;
    /** Fades the chooser out unless the mouse (at a position in this graph's coordinates) is still
        over the graph. */
    void fadeOutUnlessOver (juce::Point<int> position);

    /** Tells the graph when the mouse leaves the chooser (its own events do not reach the graph). */
    struct ChooserWatcher : juce::MouseListener
    {
        explicit ChooserWatcher (WaveGeneratorGraph& g) : graph (g) {}
        void mouseExit (const juce::MouseEvent& e) override;
        WaveGeneratorGraph& graph;
    };

    std::shared_ptr<WaveGenerator> generator;
    WaveformComboBox waveCombo { "wave" };
    juce::ComponentAnimator animator;
    ChooserWatcher chooserWatcher { *this };
    juce::Array<float> samples;
    juce::Path wavePath;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
