#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class InternalPlugin;
class MySharedData;
class QM_Plugin_Standalone_Window;
class QuitSignalWatcher;

/** The standalone program: plays the master processor on the audio and MIDI devices of the shared
    device manager and shows its editor in a window of its own. Started with the scanner worker's
    command line it serves only as the plug-in scanner's worker and touches no shared data.

    Start-up opens the saved "audioDevice" set-up (or the default device with every MIDI input
    enabled), creates the processor through the plug-in factory, connects it through the processor
    player and opens the window. A close button, a quit request of the system and the signals
    SIGTERM, SIGINT and SIGHUP all quit the same way; shutdown stores the device set-up under
    "audioDevice" (the device in use, however it was chosen), takes the player off the device's callbacks and
    closes the device.
    Message thread only.
*/
class QM_PluginStandaloneApp : public juce::JUCEApplication, public juce::ChangeListener
{
public:
    QM_PluginStandaloneApp();
    ~QM_PluginStandaloneApp() override;

    /** The framework's application factory: a new application object, with the process marked as
        the standalone wrapper. */
    static juce::JUCEApplicationBase* createInstance();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    /** Device changes: keeps the shared set-up record current and the player registered with
        exactly the enabled MIDI inputs. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The running application object, or nullptr. */
    static QM_PluginStandaloneApp* getInstance();

    /** The main window (nullptr in a scanner worker). */
    QM_Plugin_Standalone_Window* getMainWindow() const noexcept { return window.get(); }

private:
    void updateMidiCallbacks();
    void removeMidiCallbacks();

    std::unique_ptr<InternalPlugin> processor;
    std::unique_ptr<QM_Plugin_Standalone_Window> window;
    juce::AudioProcessorPlayer player { false };
    // Taken at start-up rather than at construction: a scanner worker must not build the shared data,
    // which would unpack archives, empty the updates folder, read the library and write files at exit.
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<QuitSignalWatcher> quitSignals;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_PluginStandaloneApp)
};
