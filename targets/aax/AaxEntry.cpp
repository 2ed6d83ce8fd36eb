// The entry points of the AAX deliverable over the interface in AaxStandIn.h: each instance is the processor
// the plug-in factory makes, driven the way the other plug-in wrappers drive it.

#include "AaxStandIn.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstring>

// Defined in PluginEntry.cpp, which installs the upward hooks before it makes the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// C linkage keeps the names unmangled, so a host can look them up, and default visibility exports
// them even in a build that hides symbols.
#define FERVANE_AAX_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
// ACFGetClassFactory compares the host's string with this exactly, so the description and the
// factory must share the one constant.
constexpr const char* effectIdentifier = "com.QuillmereSoftware.Fervane";
constexpr uint64_t interfaceVersion = 0x0001000000000000ull;

// Counts the instances handed to the host and not yet destroyed; while it is above 0,
// ACFCanUnloadNow and ACFShutdown refuse.
std::atomic<int> liveInstances { 0 };
// True between ACFStartup and ACFShutdown. A plain bool is enough because the functions that use
// it belong to the main thread.
bool started = false;

void copyText (const juce::String& text, char* dest, size_t size)
{
    if (size == 0)
        return;
    const auto utf8 = text.toRawUTF8();
    std::strncpy (dest, utf8, size - 1);
    // strncpy writes no terminator when the text fills its limit, so the last byte is set by hand.
    // A 16-byte field holds at most 15 bytes of text.
    dest[size - 1] = 0;
}

juce::AudioProcessor* makeProcessor()
{
    // Set before the factory runs, so code that asks JUCE during construction which format it was
    // loaded as gets AAX. The caller owns the returned processor.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_AAX;
    return createPluginFilter();
}

// One input bus and one output bus, each with JUCE's standard set for its channel count: 2 becomes
// stereo.
juce::AudioProcessor::BusesLayout layoutFor (int inputChannels, int outputChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputChannels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputChannels));
    return layout;
}

void describe (AaxEffectDescription& d)
{
    // Also starts numStemPairs at 0, which the loop below uses as its write index.
    std::memset (&d, 0, sizeof (d));
    copyText (effectIdentifier, d.effectId, sizeof (d.effectId));
    copyText (JucePlugin_Name, d.name, sizeof (d.name));
    copyText (JucePlugin_Manufacturer, d.manufacturer, sizeof (d.manufacturer));
    copyText (JucePlugin_VersionString, d.version, sizeof (d.version));
    d.manufacturerCode = (uint32_t) JucePlugin_ManufacturerCode;
    d.productCode = (uint32_t) JucePlugin_PluginCode;
    d.categories = aaxCategoryHarmonic; // a drive: the host files it with the saturators
    d.supportsBypass = 1;
    copyText (JucePlugin_Name, d.midiInputNodeName, sizeof (d.midiInputNodeName));

    // One pair per layout the processor accepts, asked of a throw-away instance.
    std::unique_ptr<juce::AudioProcessor> probe (makeProcessor());
    // Only equal input and output counts are tried. A processor that accepts just mono and stereo
    // yields { 1, 1 } and { 2, 2 } with numStemPairs 2; without a probe the list stays empty.
    for (int channels = 1; channels <= 8 && d.numStemPairs < 8; ++channels)
        if (probe != nullptr && probe->checkBusesLayoutSupported (layoutFor (channels, channels)))
            d.stemPairs[d.numStemPairs++] = { channels, channels };
}
} // namespace

// The host sees only an opaque pointer to this. createInstance hands none out without a processor,
// so the functions below check the instance alone for null.
struct AaxInstance
{
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::MidiBuffer midi;
    // The state taken by the last chunkSize call, kept so that copyChunk delivers exactly the
    // bytes whose size was reported.
    juce::MemoryBlock chunk;
    // Set under the callback lock once prepareToPlay has returned; until then processInstance
    // outputs silence.
    bool prepared = false;
};

namespace
{
AaxInstance* createInstance()
{
    // Making a processor needs the JUCE framework, which ACFStartup brings up.
    if (! started)
        return nullptr;

    auto instance = std::make_unique<AaxInstance>();
    instance->processor.reset (makeProcessor());
    if (instance->processor == nullptr)
        return nullptr;

    // Counted only after success, so a failed creation cannot block unloading. Ownership then
    // passes to the host until destroyInstance.
    ++liveInstances;
    return instance.release();
}

void destroyInstance (AaxInstance* instance)
{
    if (instance == nullptr)
        return;

    if (instance->prepared)
        instance->processor->releaseResources();
    delete instance;
    // Lowered after the delete, so the module does not report itself unloadable while the
    // processor's destructor is still running.
    --liveInstances;
}

AaxResult prepareInstance (AaxInstance* instance, double sampleRate, int32_t maxBlock, int32_t in, int32_t out)
{
    // Written as a negated comparison so that a NaN rate fails too, since any comparison with NaN
    // is false.
    if (instance == nullptr || ! (sampleRate > 0.0) || maxBlock <= 0)
        return aaxFailed;

    auto& p = *instance->processor;
    if (! p.setBusesLayout (layoutFor (in, out)))
        return aaxFailed;

    // The same lock that processInstance tries, so no block runs through a half-prepared
    // processor.
    const juce::ScopedLock sl (p.getCallbackLock());
    // Comes before prepareToPlay, so the processor's own rate and block size queries already give
    // the new values there.
    p.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    p.prepareToPlay (sampleRate, maxBlock);
    // Reserves storage here so that a moderate number of events added during a block needs no
    // allocation on the audio thread.
    instance->midi.ensureSize (2048);
    instance->prepared = true;
    return aaxOk;
}

void processInstance (AaxInstance* instance, float* const* channels, int32_t numChannels, int32_t numSamples,
                      int32_t bypassed)
{
    if (instance == nullptr || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    auto& p = *instance->processor;
    // Refers to the host's channel memory without copying it, so the result lands in place.
    juce::AudioBuffer<float> buffer (channels, numChannels, numSamples);

    // Never wait on the audio thread: while the main thread prepares, the block passes silent.
    const juce::ScopedTryLock sl (p.getCallbackLock());
    if (! sl.isLocked() || ! instance->prepared)
    {
        buffer.clear();
        return;
    }

    // The processor may have left output events here in the last block; they must not come back as
    // its input. The host passes no events through this call.
    instance->midi.clear();
    if (bypassed != 0)
        p.processBlockBypassed (buffer, instance->midi);
    else
        p.processBlock (buffer, instance->midi);
}

int32_t latencyOf (AaxInstance* instance)
{
    return instance != nullptr ? instance->processor->getLatencySamples() : 0;
}

juce::AudioProcessorParameter* parameterAt (AaxInstance* instance, int32_t index)
{
    if (instance == nullptr)
        return nullptr;
    const auto& parameters = instance->processor->getParameters();
    // Valid indices run from 0 to size - 1; negative and larger ones give null, which callers turn
    // into aaxFailed or 0.
    return juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index] : nullptr;
}

int32_t numParameters (AaxInstance* instance)
{
    return instance != nullptr ? instance->processor->getParameters().size() : 0;
}

AaxResult parameterId (AaxInstance* instance, int32_t index, char* dest, int32_t size)
{
    auto* parameter = parameterAt (instance, index);
    if (parameter == nullptr || dest == nullptr || size <= 0)
        return aaxFailed;

    // The index serves as the ID for a parameter that carries none of its own: index 7 gives "7".
    juce::String id = juce::String (index);
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        id = withId->getParameterID();
    copyText (id, dest, (size_t) size);
    return aaxOk;
}

float parameterValue (AaxInstance* instance, int32_t index)
{
    auto* parameter = parameterAt (instance, index);
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

AaxResult setParameterValue (AaxInstance* instance, int32_t index, float value)
{
    auto* parameter = parameterAt (instance, index);
    // Infinities and NaN are refused up front, because the clamp below would let a NaN through.
    if (parameter == nullptr || ! std::isfinite (value))
        return aaxFailed;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    parameter->endChangeGesture();
    return aaxOk;
}

int32_t chunkSize (AaxInstance* instance)
{
    if (instance == nullptr)
        return 0;

    // Takes a fresh snapshot on each call, so a host must ask for the size again to save later
    // changes.
    instance->chunk.reset();
    instance->processor->getStateInformation (instance->chunk);
    return (int32_t) instance->chunk.getSize();
}

AaxResult copyChunk (AaxInstance* instance, void* dest, int32_t size)
{
    if (instance == nullptr || dest == nullptr)
        return aaxFailed;

    // Only a host that skipped the size call gets its snapshot made here. One already held is
    // copied as it is, even if parameters have moved since.
    if (instance->chunk.isEmpty())
        chunkSize (instance);
    // A negative size is raised to 0 first, as the cast would turn it into a huge number. With a
    // 500-byte chunk, a size of 400 fails with nothing copied, and the chunk stays for another
    // try.
    if ((size_t) juce::jmax (0, size) < instance->chunk.getSize())
        return aaxBufferTooSmall;

    instance->chunk.copyTo (dest, 0, instance->chunk.getSize());
    return aaxOk;
}

AaxResult restoreChunk (AaxInstance* instance, const void* data, int32_t size)
{
    if (instance == nullptr || data == nullptr || size <= 0)
        return aaxFailed;

    instance->processor->setStateInformation (data, (int) size);
    return aaxOk;
}

void runMessageLoop (int32_t milliseconds)
{
    // Does nothing when no message manager exists, and does not create one. A negative time counts
    // as 0.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->runDispatchLoopUntil (juce::jmax (0, (int) milliseconds));
}
} // namespace

FERVANE_AAX_EXPORT AaxResult ACFRegisterPlugin (void*, AaxEffectDescription* description)
{
    if (description == nullptr)
        return aaxFailed;
    // describe builds a temporary processor, so the framework must be running first.
    if (! started)
        return aaxNotStarted;

    describe (*description);
    return aaxOk;
}

FERVANE_AAX_EXPORT AaxResult ACFRegisterComponent (void* host, uint32_t index, AaxEffectDescription* description)
{
    if (index != 0)
        return aaxNoSuchComponent;
    return ACFRegisterPlugin (host, description);
}

FERVANE_AAX_EXPORT AaxResult ACFGetClassFactory (void*, const char* effectId, AaxInstanceFunctions* functions)
{
    if (functions == nullptr || effectId == nullptr)
        return aaxFailed;
    if (std::strcmp (effectId, effectIdentifier) != 0)
        return aaxNoSuchClass;

    // Filling the table makes no instance and does not need ACFStartup; create checks that itself.
    functions->create = createInstance;
    functions->destroy = destroyInstance;
    functions->prepare = prepareInstance;
    functions->process = processInstance;
    functions->getLatencySamples = latencyOf;
    functions->getNumParameters = numParameters;
    functions->getParameterId = parameterId;
    functions->getParameter = parameterValue;
    functions->setParameter = setParameterValue;
    functions->getChunkSize = chunkSize;
    functions->getChunk = copyChunk;
    functions->setChunk = restoreChunk;
    functions->idle = runMessageLoop;
    return aaxOk;
}

FERVANE_AAX_EXPORT AaxResult ACFCanUnloadNow (void*)
{
    return liveInstances.load() == 0 ? aaxOk : aaxInstancesAlive;
}

FERVANE_AAX_EXPORT AaxResult ACFStartup (void*)
{
    // Starts are not counted: a repeated call changes nothing, and a single ACFShutdown undoes
    // them all.
    if (! started)
    {
        juce::initialiseJuce_GUI();
        started = true;
    }
    return aaxOk;
}

FERVANE_AAX_EXPORT AaxResult ACFShutdown (void*)
{
    // Live processors still depend on the framework, so the host must destroy each instance before
    // this can succeed.
    if (liveInstances.load() != 0)
        return aaxInstancesAlive;

    if (started)
    {
        juce::shutdownJuce_GUI();
        started = false;
    }
    return aaxOk;
}

FERVANE_AAX_EXPORT AaxResult ACFGetSDKVersion (uint64_t* version)
{
    if (version == nullptr)
        return aaxFailed;
    *version = interfaceVersion;
    return aaxOk;
}
