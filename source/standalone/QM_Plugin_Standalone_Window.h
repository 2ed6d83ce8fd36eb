#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MySharedData;

/** The standalone program's main window around the processor's editor: a 20 px title bar with
    minimise, maximise and close, resizable by its border, at least 500 x 200 px when it opens and then
    following the editor's size. Its close button quits the program. Message thread only.
*/
class QM_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    /** The smallest size the window opens with, whatever the editor's size. */
    static constexpr int minimumOpeningWidth = 500;
    static constexpr int minimumOpeningHeight = 200;

    /** Builds the window around editorToShow (may be nullptr: an empty window) and shows it centred. */
    QM_Plugin_Standalone_Window (const juce::String& title, std::unique_ptr<juce::AudioProcessorEditor> editorToShow);
    ~QM_Plugin_Standalone_Window() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    void paint (juce::Graphics& g) override;
    void closeButtonPressed() override;

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_Plugin_Standalone_Window)
};
