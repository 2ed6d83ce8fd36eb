#include "core/InternalPlugin.h"
#include "core/state/PlugLoadSave.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/presets/PresetScanner.h"
#include "core/presets/PresetSearcher.h"
#include "core/shared/LookAccess.h"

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

float gainForLevel (float levelDb) noexcept
{
    return levelDb > InternalPlugin::silenceDb ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;
}

/** Input far beyond any signal (+60 dBFS): held there, so that no stage's arithmetic (powers of the
    shapers, squares of the detectors) can overflow. */
constexpr float maxInputLevel = 1000.0f;

/** Non-finite input samples become silence and absurd ones are held at maxInputLevel, so that nothing
    after the frame's entry (the oversampler's filters, the effect's own state) takes in a value that
    could stay in it. */
void sanitiseInput (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return;

    const int numSamples = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-maxInputLevel, maxInputLevel, samples[i]) : 0.0f;
    }
}
} // namespace

//==============================================================================
InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      modulation (*this, [this]
                  { return loadSaveThread != nullptr && juce::Thread::getCurrentThread() == loadSaveThread.get(); }),
      sharedData (MySharedData::getInstance())
{
    // Set once here: the message thread reads it whenever a changed delay's callback runs.
    dryDelay.onDelayChanged = [this] { reportLatency(); };
    forgetValuesSetSinceApplied();

    limiter = std::make_unique<SimpleLimiter>();
    limiter->setThreshold (0.0f);
    limiter->setAttack (44.1f);
    limiter->setRelease (4410.0f);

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
    enabledParam.settingsKind = 1;
    if (powerOffIcon != nullptr)
    {
        enabledParam.getValueObject()->setOffIcon (*powerOffIcon);
        enabledParam.getValueObject()->setOnIcon (*powerOffIcon);
    }

    processorTypeId = -1;
    initialiseHostState();
    loadDefaultPresetOnPrepare = true;

    // Parameters find the host-registered proxies of their stores in the master processors' arrays.
    static std::once_flag masterArrayAccessorInstalled;
    std::call_once (masterArrayAccessorInstalled, []
                    {
                        MySharedData::setMasterArrayAccessor ([] (InternalPlugin* p) -> const ObjectWithParamArray*
                                                              { return p->isMasterProcessor() ? p : nullptr; });
                    });

    API_Adaptor::setUserData (sharedData->getUserData());
    sharedData->registerProcessor (this);

    modulation.initialise();

    // Made here so that weak references taken later on other threads only share it.
    masterReference.getSharedPointer (this);
    presetSearcher = std::make_unique<PresetSearcher> (this);
    api.setResponseCallback ([weak = juce::WeakReference<InternalPlugin> (this)]
                             {
                                 if (auto* p = weak.get())
                                     p->handleServerResponse();
                             });
}

InternalPlugin::~InternalPlugin()
{
    // First, so no window that shows this processor outlives it, nor comes back on screen.
    closeFloatingWindows (this);
    sharedData->unregisterProcessor (this);
    // Done already by the subclass's destructor; here for a subclass that has none.
    stopBackgroundWork();

    if (masterProcessor)
        closeHostedPluginWindows();

    presetSearcher->stopThread (3000);
    masterReference.clear();
    releaseHostState();
    cancelPendingUpdate();
    api.stopThread (10000);

    contentRescanner.reset();

    if (masterProcessor)
        saveSettings();

    // The framework owns the registered proxies and deletes them after us; one still in a gesture
    // ends it then, and must not reach this processor as its listener.
    for (auto* hosted : getParameters())
        hosted->removeListener (this);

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
    // The rescanner waits on loads and on the message thread: it goes before the load/save job, so no
    // job is left waiting for a processor that is being taken apart.
    if (contentRescanner != nullptr)
        contentRescanner->stopThread (10000);
    stopLoadSaveThread (6000);
    api.stopThread (10000);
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
        juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this)]
                                         {
                                             if (auto* p = weak.get())
                                                 p->startSettingsLoad();
                                         });
}

bool InternalPlugin::holdsStartingValues() const
{
    // Parameters that live in the settings (Enabled among them) are the user's, not the instance's.
    for (int i = 0; i < params.size() && i < startingValues.size(); ++i)
        if (auto* p = params[i]; p != nullptr && p->settingsKind == 0 && p->getValue() != startingValues[i])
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
            params.set (i, hosted);
            if (owned != unregisteredProxies.end())
                unregisteredProxies.erase (owned);
        }

        // The plug-in instance hides addParameter for hosted plug-ins' parameters; ours are our own.
        juce::AudioProcessor::addParameter (hosted);
        hosted->addListener (this);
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

    enabledParam.getValueObject()->setColour (live ? lightBlue : enabledGold);
    liveParam.setNormalisedValue (live ? 1.0f : 0.0f, false);
    enabledParam.midiMode = live ? MidiParam::momentaryMode : MidiParam::toggleMode;
    enabledParam.setMaxRange (0.0f, 1.0f);
    enabledParam.getValueObject()->setInteger (true);
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Our own gesture on Enabled below reports back here; it is not a user's touch.
    if (inLiveGesture.load())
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

    const int hostBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);
    if (masterProcessor && sampleRate < oversamplingThresholdHz)
        oversamplingFactor = juce::jmax (oversamplingFactor, 2);

    const int factor = masterProcessor ? oversamplingFactor : 1;
    const float internalRate = (float) (factor * sampleRate);
    const int internalBlock = factor * hostBlock;

    const int scopeDecimation = juce::jmax (1, (int) std::lrint (internalRate * 0.002));
    in.setScopeDecimation (scopeDecimation);
    out.setScopeDecimation (scopeDecimation);

    hostSampleRate = (float) sampleRate;
    const int numChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    workBuffer.setSize (numChannels, 4 * hostBlock);
    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);

    outputLevelRamp.reset ((int) std::floor (internalRate * 0.05));
    outputLevelRamp.setCurrentAndTargetValue (silenceDb);
    heardLevelDb.store (silenceDb);

    dryBuffer.setSize (numChannels, 2 * internalBlock);

    mixRamp.reset ((int) std::floor (sampleRate * 0.005));
    // A switched-off effect starts dry.
    const bool enabled = enabledParam.getCurrentValue() != 0.0f;
    mixRamp.setCurrentAndTargetValue (enabled ? mixParam.getCurrentValue() / 100.0f : 0.0f);
    enabledIdle = ! enabled;
    enableWarmUpLeft = 0;
    internalSampleRate = internalRate;

    // A slice must fit the oversampler's buffers and, at the internal rate, the 8192-sample
    // per-sample buffers of parameters and channel strips.
    maxSliceLength = juce::jlimit (1, juce::jmax (1, maxInternalBlock / factor), hostBlock);

    if (masterProcessor)
    {
        if (oversamplingFactor > 1)
            createOversampler (numChannels, maxSliceLength);
        if (isHostBitwigStudio())
            MidiParam::setGestureGate (false);
        sharedData->setLiveSampleRate (internalRate);
        sharedData->setBlockSize (internalBlock);
    }

    // The strips run at the process's rate, which the master has just set.
    in.prepare (sharedData->getSampleRate());
    out.prepare (sharedData->getSampleRate());

    // Room for a few hundred events per block, so MIDI copies do not allocate while playing.
    for (auto* midi : { &effectMidi, &sliceMidi, &slicedOutputMidi })
        midi->ensureSize (4096);

    prepare (internalRate, internalBlock);
    keyboardState.reset();
    // Only the master delays its dry signal; a sub-processor keeps the delay figure without storage.
    dryDelay.prepare (masterProcessor ? numChannels : 0, getMaxEffectLatencyInSamples(), getEffectLatencyInSamples());
    reportLatency();

    if (loadDefaultPresetOnPrepare)
        juce::MessageManager::callAsync ([weak = juce::WeakReference<InternalPlugin> (this)]
                                         {
                                             auto* p = weak.get();
                                             if (p != nullptr && p->loadDefaultPresetOnPrepare
                                                 && ! p->presetLoadedByName && ! p->hostStateRestored.load()
                                                 && p->getPresetName().isEmpty() && p->holdsStartingValues())
                                                 p->loadPreset (p->defaultPresetName, false);
                                         });
}

void InternalPlugin::createOversampler (int numChannels, int blockSize)
{
    if (oversamplingFactor < 2)
        oversamplingFactor = 2;
    oversamplerChannels = numChannels;
    oversampler = std::make_unique<HalfBandOversampler> (juce::jmax (1, numChannels),
                                                         (int) std::log2 (oversamplingFactor));
    oversampler->initProcessing ((size_t) juce::jmax (1, blockSize));
    oversamplerLatency = oversampler->getLatencyInSamples();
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
    const int numSamples = buffer.getNumSamples();
    processedBlocks.fetch_add (1, std::memory_order_relaxed);
    sanitiseInput (buffer);

    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);
    countHeldNotes (midi);

    if (numSamples == 0)
        return;

    if (numSamples <= maxSliceLength)
    {
        processSlice (buffer, midi);
        return;
    }

    // Longer than prepared: run the frame on slices, each with its own MIDI, and gather the MIDI
    // that the slices return.
    slicedOutputMidi.clear();
    for (int start = 0; start < numSamples; start += maxSliceLength)
    {
        const int length = juce::jmin (maxSliceLength, numSamples - start);
        sliceView.setDataToReferTo (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        sliceMidi.clear();
        sliceMidi.addEvents (midi, start, length, -start);
        processSlice (sliceView, sliceMidi);
        slicedOutputMidi.addEvents (sliceMidi, 0, length, start);
    }
    midi.swapWith (slicedOutputMidi);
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

void InternalPlugin::processSlice (juce::AudioBuffer<float>& host, juce::MidiBuffer& midi)
{
    const int numChannels = host.getNumChannels();
    const int numSamples = host.getNumSamples();
    const bool oversampling = masterProcessor && oversamplingFactor > 1 && numChannels > 0;

    // Work buffer: the up-sampled block in place, or a copy of the host block.
    juce::AudioBuffer<float>* work = &workBuffer;
    if (oversampling)
    {
        if (numChannels != oversamplerChannels)
            createOversampler (numChannels, maxSliceLength);

        const juce::dsp::AudioBlock<float> hostBlock (host.getArrayOfWritePointers(), (size_t) numChannels,
                                                      (size_t) numSamples);
        upsampledBlock = oversampler->processSamplesUp (hostBlock);

        std::array<float*, maxViewChannels> channels {};
        const int viewChannels = juce::jmin ((int) upsampledBlock.getNumChannels(), maxViewChannels);
        for (int ch = 0; ch < viewChannels; ++ch)
            channels[(size_t) ch] = upsampledBlock.getChannelPointer ((size_t) ch);
        upsampledView.setDataToReferTo (channels.data(), viewChannels, (int) upsampledBlock.getNumSamples());
        work = &upsampledView;
    }
    else
    {
        workBuffer.setSize (numChannels, numSamples, false, false, true);
        if (host.hasBeenCleared())
        {
            if (! workBuffer.hasBeenCleared())
                workBuffer.clear();
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                workBuffer.copyFrom (ch, 0, host, ch, 0, numSamples);
        }
    }

    const int n = work->getNumSamples();
    if (n == 0)
        return;

    in.process (*work);

    if (masterProcessor && getPlayHead() != nullptr)
    {
        if (isStandalone())
            sharedData->playHead.advance (n, sharedData->getSampleRate());
        else
            sharedData->playHead.copyFrom (getPlayHead());
    }

    effectMidi.clear();
    effectMidi.addEvents (midi, 0, -1, 0);

    processMidi (*work, midi);

    // Read once: the load/save thread may start a load at any moment.
    const bool loading = isLoading();
    const bool dryIsValid = masterProcessor || loading || outputLevelRamp.isSmoothing()
                            || outputLevelRamp.getCurrentValue() < 0.0f;
    if (dryIsValid)
    {
        dryBuffer.setSize (work->getNumChannels(), n, false, false, true);
        if (work->hasBeenCleared())
        {
            dryBuffer.clear();
        }
        else
        {
            for (int ch = 0; ch < work->getNumChannels(); ++ch)
                dryBuffer.copyFrom (ch, 0, *work, ch, 0, n);
        }
        if (masterProcessor)
        {
            dryDelay.setDelay (getEffectLatencyInSamples());
            dryDelay.process (dryBuffer, n);
        }
    }

    if (loading)
    {
        outputLevelRamp.setTargetValue (silenceDb);
    }
    else
    {
        outputLevelRamp.setTargetValue (0.0f);
        processModulators (*work, midi);
        processAudioMods (*work);
        effectMidi.clear();
        effectMidi.addEvents (midi, 0, -1, 0);
        process (*work, effectMidi);
        if (masterProcessor && ! isSaving())
            applyMixAndEnabled (*work, n);
    }

    applyOutputLevel (*work, n, dryIsValid);
    heardLevelDb.store (outputLevelRamp.getCurrentValue(), std::memory_order_relaxed);

    if (masterProcessor)
    {
        commitModulation();
        publishModulation();
        limiter->process (*work);
        midi.clear();
        midi.addEvents (effectMidi, 0, n, 0);
    }

    out.process (*work);

    if (oversampling)
    {
        juce::dsp::AudioBlock<float> hostBlock (host.getArrayOfWritePointers(), (size_t) numChannels, (size_t) numSamples);
        oversampler->processSamplesDown (hostBlock);
    }
    else
    {
        copyBack (*work, host, numChannels, n);
    }
}

void InternalPlugin::applyMixAndEnabled (juce::AudioBuffer<float>& work, int numSamples)
{
    const bool enabled = enabledParam.getCurrentValue() != 0.0f;

    // Switched on after its hook idled: the hook runs unheard until it has caught up with the signal,
    // then fades in; stale state would otherwise be heard above both the dry and the processed level.
    if (! enabled)
        enableWarmUpLeft = 0;
    else if (enabledIdle)
        enableWarmUpLeft = juce::jmax (0, (int) std::ceil (getEnableWarmUpSeconds() * internalSampleRate));

    const bool warmingUp = enableWarmUpLeft > 0;
    if (warmingUp)
        enableWarmUpLeft = juce::jmax (0, enableWarmUpLeft - numSamples);

    const float wet = ! enabled || warmingUp ? 0.0f : mixParam.getCurrentValue() / 100.0f;

    // Fully wet and settled there: nothing to mix. A ramp still standing at another value (Enabled
    // just switched back on at 100 %) must move first, or the output would jump from dry to wet.
    if (wet == 1.0f && ! mixRamp.isSmoothing() && mixRamp.getCurrentValue() == 1.0f)
    {
        enabledIdle = false;
        return;
    }

    mixRamp.setTargetValue (wet);
    const float before = mixRamp.getCurrentValue();
    const float after = mixRamp.skip (numSamples);
    enabledIdle = ! enabled && ! mixRamp.isSmoothing() && after == 0.0f;

    const int numChannels = juce::jmin (work.getNumChannels(), dryBuffer.getNumChannels());

    // Fully dry and settled there (switched off): the output is the dry signal.
    if (before == 0.0f && after == 0.0f)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            work.copyFrom (ch, 0, dryBuffer, ch, 0, numSamples);
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        work.applyGainRamp (ch, 0, numSamples, before, after);
        work.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - before, 1.0f - after);
    }
}

void InternalPlugin::applyOutputLevel (juce::AudioBuffer<float>& work, int numSamples, bool dryIsValid)
{
    const float startGain = gainForLevel (outputLevelRamp.getCurrentValue());
    const float endGain = gainForLevel (outputLevelRamp.skip (numSamples));
    if (startGain == 1.0f && endGain == 1.0f)
        return;

    // What the ramp takes away is made up with the dry signal, so a fade ends on the input.
    const int dryChannels = dryIsValid ? juce::jmin (work.getNumChannels(), dryBuffer.getNumChannels()) : 0;
    for (int ch = 0; ch < work.getNumChannels(); ++ch)
    {
        work.applyGainRamp (ch, 0, numSamples, startGain, endGain);
        if (ch < dryChannels)
            work.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), numSamples, 1.0f - startGain, 1.0f - endGain);
    }
}

void InternalPlugin::copyBack (juce::AudioBuffer<float>& work, juce::AudioBuffer<float>& host, int numChannels,
                               int numSamples)
{
    // With more than two channels, the first two are repeated.
    const int workChannels = work.getNumChannels();
    for (int ch = 0; ch < numChannels && workChannels > 0; ++ch)
    {
        const int source = (ch % 2) < workChannels ? ch % 2 : 0;
        host.copyFrom (ch, 0, work, source, 0, numSamples);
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
    triggerAsyncUpdate();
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
