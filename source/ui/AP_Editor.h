#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

class MySharedData;

/*  The editor every processor returns: the processor's own panel on a plain background. */
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    /** Takes ownership of panel (may be null) and keeps a plain pointer to processor, which outlives
        the editor. Sized to the panel, or to a default size for an empty panel. Message thread. */
    AP_Editor (juce::Component* panel, juce::AudioPluginInstance* processor);
    ~AP_Editor() override;

    /** The processor this editor shows. */
    juce::AudioPluginInstance* getProcessor() const noexcept { return processor; }
    /** The processor's own panel, or null. */
    juce::Component* getPanel() const noexcept { return panel.get(); }

    /** Also tells the shared data that an editor paints (components paint only then). */
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Taken out of its window: components stop painting until the next paint. */
    void parentHierarchyChanged() override;

    static constexpr int defaultWidth = 640;
    static constexpr int defaultHeight = 400;

private:
    juce::AudioPluginInstance* processor;
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<juce::Component> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
