#include "core/InternalPlugin.h"
#include "core/state/PlugLoadSave.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"

namespace
{
const juce::Identifier pluginNameId ("pluginName");
const juce::Identifier loadedId ("loaded");
const juce::Identifier armToRecId ("armToRec");

constexpr int numFavouriteSlots = 10;
constexpr int settingsStopTimeoutMs = 1000;

juce::Identifier favouriteKey (int slot)
{
    return juce::Identifier ("favorite" + juce::String (slot));
}
} // namespace

//==============================================================================
void InternalPlugin::startSettingsLoad()
{
    if (! masterProcessor)
        return;

    // A restore under way starts the settings load itself when it ends; stopping it here would
    // lose the state it is applying.
    if (isRestorePending())
        return;

    {
        const juce::ScopedLock sl (treeLock);
        if (settingsTree.getNumProperties() > 0)
            return;
        settingsTree.setProperty (loadedId, true, nullptr);
    }

    startLoadSaveJob (settingsMode, {}, settingsStopTimeoutMs, 0, {});
}

void InternalPlugin::runSettingsLoad (PlugLoadSave& job)
{
    if (job.threadShouldExit())
        return;

    loadSettings();

    if (! job.threadShouldExit())
        sendChangeMessage();
}

juce::ValueTree InternalPlugin::getSettingsTree() const
{
    const juce::ScopedLock sl (treeLock);
    return settingsTree;
}

void InternalPlugin::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    // Reading the file is this thread's work; what it changes, the host reads, so that happens on the
    // message thread while this job waits (the output stays faded meanwhile).
    auto settings = sharedData->getSettings (getName());
    if (! settings.isValid())
        return;

    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        applySettings (settings);
        return;
    }

    auto applied = std::make_shared<juce::WaitableEvent>();
    settingsCall.run (
        [this, settings, applied]
        {
            applySettings (settings);
            applied->signal();
        });
    while (! applied->wait (10))
        if (juce::Thread::currentThreadShouldExit())
            return;
}

void InternalPlugin::applySettings (juce::ValueTree settings)
{
    {
        const juce::ScopedLock sl (treeLock);
        settingsTree = settings;
    }

    settings.setProperty (pluginNameId, getName(), nullptr);
    API_Adaptor::setSettingsBaseAddress (settings["serviceAddress"].toString());

    liveParam.loadState (settings);
    setLiveMode (liveParam.getCurrentValue() != 0.0f);

    armToRecord.store ((bool) settings.getProperty (armToRecId, armToRecord.load()));

    juce::StringArray slots;
    for (int i = 0; i < numFavouriteSlots; ++i)
        slots.add (settings.getProperty (favouriteKey (i), getProgramName (i)).toString());
    {
        const juce::ScopedLock sl (slotsLock);
        quickLaunchSlots = slots;
    }

    // Enabled's setting is where a new instance starts; a session that brought its own keeps it.
    const bool keepEnabled = enabledFromSession.load();
    const float enabled = enabledParam.getCurrentValue();
    for (auto* p : params)
        if (p != nullptr)
            p->loadSettings (settings);
    if (keepEnabled && enabledParam.getCurrentValue() != enabled)
        enabledParam.setNormalisedValue (enabledParam.isInverted() ? 1.0f - enabled : enabled, false);

    onSettingsTreeLoaded (settings);
    settingsApplied.store (true);
    sharedData->enableSaving();
}

void InternalPlugin::saveSettings()
{
    auto settings = getSettingsTree();

    {
        const juce::ScopedLock sl (slotsLock);
        for (int i = 0; i < numFavouriteSlots; ++i)
            settings.setProperty (favouriteKey (i), quickLaunchSlots[i], nullptr);
    }

    liveParam.saveState (settings);
    settings.setProperty (armToRecId, armToRecord.load(), nullptr);

    for (auto* p : params)
        if (p != nullptr)
            p->saveSettings (settings);

    // Settings that never loaded hold only defaults: the user's file stays as it is.
    if (! settings.hasProperty (pluginNameId))
        return;

    const auto name = settings[pluginNameId].toString();

    // Written through a temporary file; a failed write keeps the old file and is logged.
    sharedData->saveSettings (name, settings);
}

//==============================================================================
void InternalPlugin::setQuickLaunchPreset (int i, const juce::String& name)
{
    if (i < 0)
        return;

    const juce::ScopedLock sl (slotsLock);
    if (i < quickLaunchSlots.size())
        quickLaunchSlots.set (i, name);
    else
        quickLaunchSlots.add (name);
}

juce::String InternalPlugin::getQuickLaunchPresetName (int i)
{
    juce::String slot;
    {
        const juce::ScopedLock sl (slotsLock);
        if (i < 0 || i >= quickLaunchSlots.size())
            return {};
        slot = quickLaunchSlots[i];
    }

    return slot.isNotEmpty() ? slot : getProgramName (i);
}
