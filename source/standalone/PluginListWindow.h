#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MySharedData;

/** "Available Plugins": the window of the shared known-plug-in list over the shared format manager.
    Create it with new on the message thread; it shows itself and deletes itself when closed.
*/
class PluginListWindow : public juce::DocumentWindow, private juce::DeletedAtShutdown
{
public:
    PluginListWindow();
    ~PluginListWindow() override;

    void closeButtonPressed() override;

private:
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
