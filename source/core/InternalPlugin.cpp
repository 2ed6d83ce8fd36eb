#include "core/InternalPlugin.h"
#include "core/state/HostState.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/presets/PresetCatalogue.h"
#include "core/presets/PresetScanner.h"
#include "core/presets/PresetSearcher.h"
#include "core/shared/CoreHooks.h"
#include "core/shared/LookAccess.h"
#include "core/shared/ThreadStop.h"
#include "online/API_Adaptor.h"

namespace
{
const juce::Colour enabledGold { 0xffffd700 };
const juce::Colour lightBlue { 0xffadd8e6 };

std::atomic<bool> accountRefreshStarted { false };

struct HostTypeOverride
{
    juce::SpinLock lock;
    std::optional<juce::PluginHostType::HostType> type;
};

HostTypeOverride& hostTypeOverride()
{
    static HostTypeOverride o;
    return o;
}

} // namespace

//==============================================================================
InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      modulation (*this, [this] { return hostState != nullptr && hostState->isLoadSaveThread(); }),
      replies (std::make_unique<ServiceReplies> (replyClient)), api (replies->getClient()),
      sharedData (MySharedData::getInstance()),
      presets (std::make_unique<PresetCatalogue> (
          catalogueClient, catalogueClient,
          PresetCatalogue::Parts { presetsTree, packsTree, presetIndex, fallbackPresetName, *sharedData })),
      hostState (std::make_unique<HostState> (
          stateClient, HostState::Parts { params, enabledParam, liveParam, in, out, armToRecord, *sharedData },
          modulation, heardLevelDb, processedBlocks)),
      loader (std::make_unique<PresetLoader> (
          catalogueClient, *presets, *hostState,
          PresetLoader::Parts { requestedPresetName, presetLoadedByName, fallbackPresetName, presetIndex }))
{

    installStyleSheet();
    const auto* boltIcon = LookAccess::findIcon (LookAccess::Icon::bolt);
    const auto* powerOffIcon = LookAccess::findIcon (LookAccess::Icon::powerOff);

    mixParam.setUnits ("%");
    mixParam.setDefaultValue (1.0f, true);
    mixParam.setNormalisedValue (1.0f, false);

    makeToggleParam (liveParam, false);
    liveParam.setDefaultValue (0.0f, true);
    liveParam.setNormalisedValue (0.0f, false);
    liveParam.getValueObject()->setColour (lightBlue);
    if (boltIcon != nullptr)
        liveParam.getValueObject()->setOffIcon (*boltIcon);
    liveParam.onChange = [this] { setLiveMode (liveParam.getCurrentValue() != 0.0f); };

    enabledParam.setName ("Enabled", true);
    makeToggleParam (enabledParam, false);
    enabledParam.setDefaultValue (1.0f, true);
    enabledParam.setNormalisedValue (1.0f, false);
    enabledParam.getValueObject()->setColour (enabledGold);
    enabledParam.settingsKind = MidiParam::SettingsKind::settings;
    if (powerOffIcon != nullptr)
    {
        enabledParam.getValueObject()->setOffIcon (*powerOffIcon);
        enabledParam.getValueObject()->setOnIcon (*powerOffIcon);
    }

    processorTypeId = -1;
    hostState->initialise();
    modulation.onStateEdited = [this] { hostState->requestPresetCheck(); };
    loadDefaultPresetOnPrepare = true;

    // Parameters find the host-registered proxies of their stores in the master processors' arrays.
    static std::once_flag masterArrayAccessorInstalled;
    std::call_once (masterArrayAccessorInstalled,
                    []
                    {
                        MySharedData::setMasterArrayAccessor ([] (InternalPlugin* p) -> const ObjectWithParamArray*
                                                              { return p->isMasterProcessor() ? p : nullptr; });
                    });

    API_Adaptor::setUserData (sharedData->getUserData());
    sharedData->registerProcessor (this);

    modulation.initialise();

    // Made here so that weak references taken later on other threads only share it.
    masterReference.getSharedPointer (this);
    presets->startSearcher();
    api.setResponseCallback (
        [weak = juce::WeakReference<InternalPlugin> (this)]
        {
            if (auto* p = weak.get())
                p->handleServerResponse();
        });
}

// The content jobs' service requests go through the processor's client.
void InternalPlugin::CatalogueClient::requestPresetDownload (const juce::String& presetName, const juce::String& pack)
{
    owner.api.downloadPreset (presetName, owner.getName(), pack);
}
bool InternalPlugin::CatalogueClient::isDownloading()
{
    return owner.api.isDownloading();
}
void InternalPlugin::CatalogueClient::downloadClip (int assetId)
{
    owner.api.downloadClip (assetId, {}, false);
}
void InternalPlugin::CatalogueClient::uploadPreset (const juce::ValueTree& meta, const juce::File& file)
{
    owner.api.uploadPreset (meta, file, true);
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    auto& create = CoreHooks::get().createEditor;
    return create ? create (*this) : nullptr;
}

juce::Component* InternalPlugin::createUIComponent()
{
    auto& create = CoreHooks::get().createPanel;
    return create ? create (*this) : nullptr;
}

InternalPlugin::~InternalPlugin()
{
    // First, so no window that shows this processor outlives it, nor comes back on screen: the windows
    // bound to it, and for the master every other floating window and the hosted plug-ins' windows.
    const auto& hooks = CoreHooks::get();
    if (hooks.closeFloatingWindows)
        hooks.closeFloatingWindows (this);
    sharedData->unregisterProcessor (this);
    // Done already by the subclass's destructor; here for a subclass that has none.
    stopBackgroundWork();

    if (masterProcessor && hooks.closeHostedPluginWindows)
        hooks.closeHostedPluginWindows();

    presets->stopThreads (10000);
    masterReference.clear();
    presets->stopPosting();
    replies->stopPosting();
    hostState->stopPosting();
    hostState->release();
    modulation.onStateEdited = nullptr;
    cancelPendingUpdate();
    stopThreadWithoutKilling (api, 10000);

    presets->deleteContentRescanner();

    if (masterProcessor)
        saveSettings();

    // The framework owns the registered proxies and deletes them after us; one still in a gesture
    // ends it then, and must not reach this processor as its listener.
    for (auto* hosted : getParameters())
    {
        hosted->removeListener (this);
        if (auto* param = dynamic_cast<MidiParam*> (hosted))
            param->setValueRecorder (nullptr);
    }

    // The framework owns the registered proxies; the array owns nothing.
    params.clear();
}

void InternalPlugin::stopBackgroundWork()
{
    if (backgroundWorkStopped)
        return;
    backgroundWorkStopped = true;

    // Waits for a reply being handled; no later one reaches the processor.
    api.setResponseCallback (nullptr);
    // The preset searcher asks the processor (a virtual call) for its product's name: it ends before the
    // subclass's part of the processor goes.
    presets->stopThreads (10000);
    // The rescanner waits on loads and on the message thread: it goes before the load/save job, so no
    // job is left waiting for a processor that is being taken apart.
    presets->stopContentRescanner (10000);
    stopLoadSaveThread (6000);
    stopThreadWithoutKilling (api, 10000);
}

//==============================================================================
void InternalPlugin::setAsMasterProcessor (bool master)
{
    masterProcessor = master;
    if (master)
        sharedData->registerProcessor (this);

    for (auto* p : params)
        p->perSampleModulation = true;

    ObjectWithParamArray::masterArraysChanged();

    if (master)
        juce::MessageManager::callAsync (
            [weak = juce::WeakReference<InternalPlugin> (this)]
            {
                if (auto* p = weak.get())
                    p->startSettingsLoad();
            });
}

bool InternalPlugin::holdsStartingValues (const juce::Array<std::pair<int, float>>& setByHost) const
{
    const auto setThere = [&setByHost] (int index) {
        return std::any_of (setByHost.begin(), setByHost.end(),
                            [index] (const auto& set) { return set.first == index; });
    };
    // Parameters that live in the settings (Enabled among them) are the user's, not the instance's.
    for (int i = 0; i < params.size() && i < startingValues.size(); ++i)
        if (auto* p = params[i]; p != nullptr && p->settingsKind == MidiParam::SettingsKind::processorNode
                                 && p->getValue() != startingValues[i] && ! setThere (i))
            return false;
    return true;
}

MidiParam* InternalPlugin::createProxy (MidiParam& source, const juce::String& name)
{
    unregisteredProxies.push_back (std::make_unique<MidiParam> (name, source));
    return unregisteredProxies.back().get();
}

void InternalPlugin::registerParameters()
{
    juce::StringArray usedIds;
    for (auto* registered : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (registered))
            usedIds.add (withId->getParameterID());

    for (int i = getParameters().size(); i < params.size(); ++i)
    {
        auto* p = params.getUnchecked (i);
        jassert (p != nullptr);
        if (p == nullptr)
            break;

        // The VST3 wrapper hashes IDs: a repeated ID would make two parameters one for the host.
        const auto baseId = p->getParameterID().isNotEmpty() ? p->getParameterID() : juce::String ("invalid");
        auto id = baseId;
        for (int n = 2; usedIds.contains (id); ++n)
            id = baseId + "_" + juce::String (n);
        usedIds.add (id);

        const auto owned = std::find_if (unregisteredProxies.begin(), unregisteredProxies.end(),
                                         [p] (const auto& proxy) { return proxy.get() == p; });
        MidiParam* hosted = nullptr;
        if (owned != unregisteredProxies.end() && id == p->getParameterID())
        {
            hosted = owned->release();
            unregisteredProxies.erase (owned);
        }
        else
        {
            // A member (or a proxy whose ID is taken): the host gets a proxy of it that looks the same.
            hosted = new MidiParam (id, *p);
            hosted->setName (p->getShortName(), true);
            hosted->setName (p->getDisplayName(), false);
            // Fields kept on the parameter object rather than in the shared value store.
            hosted->midiMode = p->midiMode;
            hosted->highlightWhenOff = p->highlightWhenOff;
            // A value the host sets runs the member's handler too ("Live" switches the mode).
            hosted->onChange = p->onChange;
            params.set (i, hosted);
            if (owned != unregisteredProxies.end())
                unregisteredProxies.erase (owned);
        }

        // The plug-in instance hides addParameter for hosted plug-ins' parameters; ours are our own.
        juce::AudioProcessor::addParameter (hosted);
        hosted->addListener (this);
        hosted->setValueRecorder (this);
    }

    if (masterProcessor)
        ObjectWithParamArray::masterArraysChanged();

    // What the processor is built with; a value the host or the user changes before the default
    // preset's load keeps that load away.
    startingValues.clear();
    for (auto* p : params)
        startingValues.add (p != nullptr ? p->getValue() : 0.0f);

    if (sharedData->getUserEmail() != MySharedData::signedOutEmail && ! accountRefreshStarted.exchange (true))
        refreshAccountOnce (false);
}

void InternalPlugin::setLiveMode (bool live)
{
    // Setting "Live" below calls this handler again.
    if (inLiveModeChange)
        return;
    const juce::ScopedValueSetter<bool> guard (inLiveModeChange, true);

    // Mode, colour and range; never Enabled's value.
    enabledParam.getValueObject()->setColour (live ? lightBlue : enabledGold);
    liveParam.setNormalisedValue (live ? 1.0f : 0.0f, false);
    const auto mode = live ? MidiParam::momentaryMode : MidiParam::toggleMode;
    enabledParam.midiMode = mode;
    // The host's proxy keeps a mode of its own; learned triggers go through it.
    for (auto* p : params)
        if (p != nullptr && p->getValueObject() == enabledParam.getValueObject())
            p->midiMode = mode;
    enabledParam.setMaxRange (0.0f, 1.0f);
    enabledParam.getValueObject()->setInteger (true);
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Our own gesture on Enabled below reports back here; it is not a user's touch.
    if (inLiveGesture.load())
        return;

    // Switching "Live" itself is no touch of a control: its release would turn the effect off.
    if (auto* touchedParam = params[parameterIndex];
        touchedParam != nullptr && touchedParam->getValueObject() == liveParam.getValueObject())
        return;

    bool touched = false;
    {
        const juce::ScopedLock sl (touchedParametersLock);
        if (gestureIsStarting)
            touchedParameters.addIfNotAlreadyThere (parameterIndex);
        else
            touchedParameters.removeFirstMatchingValue (parameterIndex);
        touched = ! touchedParameters.isEmpty();
    }

    if (liveParam.getCurrentValue() != 1.0f)
        return;
    if ((enabledParam.getCurrentValue() != 0.0f) == touched)
        return;

    if (inLiveGesture.exchange (true))
        return;
    // A user already holding Enabled keeps their gesture; otherwise the change gets one of its own.
    const bool ownGesture = ! enabledParam.isInGesture();
    if (ownGesture)
        enabledParam.beginGesture();
    enabledParam.setNormalisedValue (touched ? 1.0f : 0.0f, true);
    if (ownGesture)
        enabledParam.endGesture();
    inLiveGesture.store (false);
}

//==============================================================================

juce::Identifier InternalPlugin::getStateIdentifier() const
{
    const auto id = getName().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    return id.isEmpty() ? juce::Identifier ("invalid") : juce::Identifier (id);
}

double InternalPlugin::getVersionNumber() const
{
    juce::PluginDescription description;
    fillInPluginDescription (description);
    return description.version.getDoubleValue();
}

void InternalPlugin::setHostTypeForTesting (std::optional<juce::PluginHostType::HostType> type)
{
    auto& o = hostTypeOverride();
    const juce::SpinLock::ScopedLockType sl (o.lock);
    o.type = type;
}

bool InternalPlugin::isHostBitwigStudio()
{
    {
        auto& o = hostTypeOverride();
        const juce::SpinLock::ScopedLockType sl (o.lock);
        if (o.type.has_value())
            return *o.type == juce::PluginHostType::BitwigStudio;
    }
    return juce::PluginHostType().isBitwigStudio();
}

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock sl (getCallbackLock());

    const int numChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    frame.prepareBuffers (sampleRate, juce::jmax (1, maximumExpectedSamplesPerBlock), numChannels);
    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);
    heardLevelDb.store (silenceDb);

    if (masterProcessor)
    {
        if (isHostBitwigStudio())
            MidiParam::setGestureGate (false);
        sharedData->setLiveSampleRate ((float) frame.getInternalRate());
        sharedData->setBlockSize (frame.getInternalBlock());
    }

    // The strips run at the process's rate, which the master has just set.
    frame.prepareEffect (sharedData->getSampleRate(), numChannels);
    reportLatency();

    // What the host or the user does from here on wins over the default preset: the load gives way to
    // any restore or value set since this prepare, even one that comes while it runs.
    if (loadDefaultPresetOnPrepare)
        juce::MessageManager::callAsync (
            [weak = juce::WeakReference<InternalPlugin> (this), seen = hostState->getHostActions()]
            {
                auto* p = weak.get();
                if (p != nullptr && p->loadDefaultPresetOnPrepare && ! p->presetLoadedByName
                    && ! p->getHostState().wasRestoredByHost() && p->getPresetName().isEmpty()
                    && p->holdsStartingValues())
                {
                    const HostState::GiveWayToHost giveWay (p->getHostState(), seen);
                    p->loadPreset (p->defaultPresetName, false);
                }
            });
}

//==============================================================================
void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (sharedData->noAudioProcessing.load (std::memory_order_relaxed))
    {
        midi.clear();
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    if (getSampleRate() <= 0.0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    processedBlocks.fetch_add (1, std::memory_order_relaxed);
    AudioFrame::sanitiseInput (buffer);

    countHeldNotes (midi);

    if (buffer.getNumSamples() > 0)
        frame.process (buffer, midi);
}

void InternalPlugin::countHeldNotes (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
            heldNotes.fetch_add (1);
        else if (message.isNoteOff())
            heldNotes.fetch_sub (1);
    }
}

//==============================================================================
void InternalPlugin::processMidi (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    out.processMidi (midi);

    if (masterProcessor)
    {
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            if (message.isProgramChange())
                handleProgramChange (message.getProgramChangeNumber());
            sharedData->addToMidiHistory (message);
        }
    }

    if (midi.isEmpty())
        return;

    const juce::String noDevice;
    for (auto* p : params)
        p->handleMidiBuffer (midi, noDevice, p->getValue());
}

void InternalPlugin::handleProgramChange (int program) noexcept
{
    const int last = lastProgramChange;
    lastProgramChange = program;
    if (last < 0)
        return;

    if (program > last && program <= last + 10)
        presetSteps.push (1);
    else if (program < last && program >= last - 10)
        presetSteps.push (-1);
}

void InternalPlugin::PresetStepQueue::push (int step) noexcept
{
    const auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
        steps[(size_t) scope.startIndex1] = step;
    else if (scope.blockSize2 > 0)
        steps[(size_t) scope.startIndex2] = step;
    else
        return;
    due.trigger();
}

juce::Array<int> InternalPlugin::PresetStepQueue::peek() const
{
    juce::Array<int> result;
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    for (int i = 0; i < size1; ++i)
        result.add (steps[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        result.add (steps[(size_t) (start2 + i)]);
    return result;
}

void InternalPlugin::PresetStepQueue::handleAsyncUpdate()
{
    while (fifo.getNumReady() > 0)
    {
        int step = 0;
        {
            const auto scope = fifo.read (1);
            step = scope.blockSize1 > 0 ? steps[(size_t) scope.startIndex1] : steps[(size_t) scope.startIndex2];
        }
        if (step > 0)
            owner.loadNextPreset();
        else
            owner.loadPreviousPreset();
    }
}

//==============================================================================
void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;
    juce::AudioPluginInstance::setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in.size() <= 2 && out.size() <= 2 && in == out && in.size() >= 1;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = d.descriptiveName = d.fileOrIdentifier = getName();
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.manufacturerName = "Quillmere Software";
    d.version = descriptionVersion;
    d.uniqueId = processorTypeId;
    d.lastFileModTime = juce::Time (0);
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    d.isInstrument = getTotalNumInputChannels() == 0 || isStandalone();
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
const juce::String InternalPlugin::getParameterName (int parameterIndex)
{
    if (auto* p = params[parameterIndex])
        return p->getName (10).substring (0, 10);
    return {};
}

const juce::String InternalPlugin::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String InternalPlugin::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

//==============================================================================
void makeToggleParam (MidiParam& p, bool momentary)
{
    p.midiMode = momentary ? MidiParam::momentaryMode : MidiParam::toggleMode;
    p.setMaxRange (0.0f, 1.0f);
    p.setRange (0.0f, 1.0f);
    if (auto* store = p.getValueObject())
        store->setInteger (true);
}

void setParamChoices (MidiParam& p, const juce::StringArray& choices, bool showNumber)
{
    p.choices = choices;
    p.showNumber = showNumber;
}
