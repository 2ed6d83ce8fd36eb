#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

class MySharedData;

/** The standalone program's main window around the processor's editor: a 20 px title bar with
    minimise, maximise and close, resizable by its border, at least 500 x 200 px when it opens and then
    following the editor's size. While no audio device is open a line under the editor says so and offers
    "Audio & Midi"; it goes once a device runs. Its close button quits the program. Its maximise button (and
    a double click on the title) grows the editor, in the proportions it keeps, as large as the display's
    work area holds with the title bar and frame, and the next press gives back the size and place it had.
    Message thread only.
*/
class QM_Plugin_Standalone_Window : public juce::DocumentWindow, private juce::ChangeListener, private juce::Timer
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
    void resized() override;
    void closeButtonPressed() override;
    /** Fits the editor to the display, or gives back the size before (see the class comment). The
        framework's full screen would size the window to the display and let the editor's proportions
        push it past the display's bottom. */
    void maximiseButtonPressed() override;
    /** True while the window is maximised (fitted to the display and not resized since). */
    bool isFittedToDisplay() const;
    /** The frame around the editor, with the no-device line under it while that shows. */
    juce::BorderSize<int> getContentComponentBorder() override;

    /** The line shown while no audio device is open: its text and the "Audio & Midi" button. */
    class NoDeviceLine : public juce::Component
    {
    public:
        NoDeviceLine();
        void paint (juce::Graphics& g) override;
        void resized() override;

        static constexpr int height = 26;
        juce::Label text;
        juce::TextButton openButton { "Audio & Midi" };
    };
    NoDeviceLine& getNoDeviceLine() noexcept { return noDeviceLine; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** A device that stops or goes away without a change message is noticed here. */
    void timerCallback() override { updateNoDeviceLine(); }
    /** Shows the line while the shared device manager has no device open, sizing the window around it. */
    void updateNoDeviceLine();

    /** The largest editor size the display's work area holds with the window's frame, in the editor's
        own proportions (its constrainer's) and within its size limits. */
    juce::Rectangle<int> fittedEditorSize (juce::Rectangle<int> workArea);

    /** The window's bounds and the editor's size before the window was fitted, and the fitted size. */
    std::optional<juce::Rectangle<int>> boundsBeforeFit;
    juce::Rectangle<int> editorSizeBeforeFit, fittedSize;

    /** Whether the line shows; first, as the frame is asked for while the members below are made. */
    bool noDeviceLineShown = false;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::shared_ptr<MySharedData> sharedData;
    NoDeviceLine noDeviceLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_Plugin_Standalone_Window)
};
