#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MySharedData;

/** "Available Plugins": the window of the shared known-plug-in list over the shared format manager.
    It opens centred on the editor on screen at that editor's scale and follows a later change of the
    editor's scale while both are open. Create it with new on the message thread; it shows itself and
    deletes itself when closed.
*/
class PluginListWindow : public juce::DocumentWindow, private juce::DeletedAtShutdown, private juce::ComponentListener
{
public:
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;
    /** The editor's scale times the desktop's global scale. */
    float getDesktopScaleFactor() const override;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    /** Draws the window at newScale with its centre at centreOnScreen (screen coordinates), inside that
        display's work area. */
    void placeAtScale (float newScale, juce::Point<float> centreOnScreen);

    std::shared_ptr<MySharedData> sharedData;
    /** The layout of the editor whose scale the window takes (none when no editor showed). */
    juce::Component::SafePointer<juce::Component> editorLayout;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
