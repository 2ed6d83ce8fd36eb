#include "standalone/QM_PluginStandaloneApp.h"

#include "core/InternalPlugin.h"
#include "core/shared/AudioDeviceState.h"
#include "core/shared/MySharedData.h"
#include "standalone/CustomPluginScanner.h"
#include "standalone/JackConnectionKeeper.h"
#include "standalone/QM_Plugin_Standalone_Window.h"
#include "standalone/QuitSignalWatcher.h"
#include "standalone/UpwardHooks.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

QM_PluginStandaloneApp::QM_PluginStandaloneApp() = default;

QM_PluginStandaloneApp::~QM_PluginStandaloneApp()
{
    quitSignals.reset();
    sharedData.reset();
    player.setProcessor (nullptr);
    window.reset();
    processor.reset();
}

juce::JUCEApplicationBase* QM_PluginStandaloneApp::createInstance()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return new QM_PluginStandaloneApp();
}

QM_PluginStandaloneApp* QM_PluginStandaloneApp::getInstance()
{
    return dynamic_cast<QM_PluginStandaloneApp*> (juce::JUCEApplicationBase::getInstance());
}

const juce::String QM_PluginStandaloneApp::getApplicationName()
{
    return "Fervane 5";
}

const juce::String QM_PluginStandaloneApp::getApplicationVersion()
{
    if (processor != nullptr)
        return juce::String (processor->getVersionNumber(), 2);

    return JucePlugin_VersionString;
}

void QM_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    if (startPluginScannerWorker (commandLine))
        return;

    // The shared data, made next, already asks the higher layers for the look and the plug-in scanner.
    installUpwardHooks();

    // From here on a quit signal ends the program the way its close button does, also during start-up.
    quitSignals = std::make_unique<QuitSignalWatcher> ([this] { systemRequestedQuit(); });

    sharedData = MySharedData::getInstance();
    if (sharedData == nullptr)
    {
        quit();
        return;
    }

    juce::Desktop::getInstance().setOrientationsEnabled (juce::Desktop::allOrientations);

    auto* devices = sharedData->getAudioDeviceManager();

    // Before the first device opens: a change in "Audio & Midi" keeps what the musician patched in JACK.
    JackConnectionKeeper::install (*devices);

    if (! sharedData->initAudioDevice (2, 2))
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            devices->setMidiInputDeviceEnabled (input.identifier, true);

    devices->addChangeListener (this);

    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    if (auto* plugin = dynamic_cast<InternalPlugin*> (created.get()))
    {
        created.release();
        processor.reset (plugin);
    }

    if (processor == nullptr)
    {
        quit();
        return;
    }

    processor->setAsMasterProcessor (true);
    processor->setPlayHead (&sharedData->playHead);
    player.setProcessor (processor.get());
    updateMidiCallbacks();
    devices->addAudioCallback (&player);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    window = std::make_unique<QM_Plugin_Standalone_Window> (processor->getName(), std::move (editor));
}

void QM_PluginStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (sharedData == nullptr || source != sharedData->getAudioDeviceManager())
        return;

    // The shared data listens to the same manager: it copies the set-up into its record and keeps
    // the saved "audioDevice" current.
    if (processor != nullptr)
        updateMidiCallbacks();
}

void QM_PluginStandaloneApp::updateMidiCallbacks()
{
    auto* devices = sharedData->getAudioDeviceManager();

    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        // Removing first keeps one registration per input however often this runs.
        devices->removeMidiInputDeviceCallback (input.identifier, &player);

        if (devices->isMidiInputDeviceEnabled (input.identifier))
            devices->addMidiInputDeviceCallback (input.identifier, &player);
    }
}

void QM_PluginStandaloneApp::removeMidiCallbacks()
{
    auto* devices = sharedData->getAudioDeviceManager();

    for (const auto& input : juce::MidiInput::getAvailableDevices())
        devices->removeMidiInputDeviceCallback (input.identifier, &player);
}

void QM_PluginStandaloneApp::shutdown()
{
    quitSignals.reset();

    if (sharedData == nullptr) // a scanner worker
    {
        stopPluginScannerWorker();
        return;
    }

    auto* devices = sharedData->getAudioDeviceManager();
    const auto name = getApplicationName();

    // The device in use, also one the program chose by itself: the next start opens it again.
    if (auto state = AudioDeviceState::createFromDevice (*devices); state != nullptr && name.isNotEmpty())
    {
        auto settings = sharedData->getSettings (name);
        settings.setProperty ("audioDevice", state->toString(), nullptr);
        sharedData->saveSettings (name, settings);
    }

    devices->removeChangeListener (this);

    // The device's threads reach the player, and through it the processor: they let go of it before
    // the processor stops and anything it points to goes.
    devices->removeAudioCallback (&player);
    removeMidiCallbacks();

    if (auto* playing = player.getCurrentProcessor())
    {
        const juce::ScopedLock sl (playing->getCallbackLock());
        playing->suspendProcessing (true);
    }

    devices->closeAudioDevice();
}

void QM_PluginStandaloneApp::systemRequestedQuit()
{
    if (window != nullptr)
        window->setVisible (false);

    quit();
}

// The framework's standalone entry point builds its application through this factory.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return QM_PluginStandaloneApp::createInstance();
}
