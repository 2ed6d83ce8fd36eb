// The host's state blob, as a host hands it to a factory-made processor. A blob that is not a well-formed
// tree changes no parameter; one that restores round-trips (its own saved state restores to the same
// values); and no blob makes a later audio block non-finite.

#include "FuzzSupport.h"

#include "core/InternalPlugin.h"

#include <cmath>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

std::unique_ptr<juce::AudioProcessor> owner;
InternalPlugin* processor = nullptr;

void settle()
{
    fuzz::require (fuzz::pumpUntil ([] { return ! processor->isRestorePending() && ! processor->isLoading(); }, 30000),
                   "the restore ends");
}

std::vector<float> parameterValues()
{
    std::vector<float> values;
    for (auto* parameter : processor->getParameters())
        values.push_back (parameter->getValue());
    return values;
}

bool sameValues (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! (std::abs (a[i] - b[i]) <= 1.0e-5f))
            return false;
    return true;
}

// No audio thread runs beside the target: the processor is suspended while it restores, as a host that stops
// processing to restore does, so the restore does not wait for a fade that only audio blocks would bring (with
// the blocks played loud it waited out its stalled-audio limits, about a second per input).
void restore (const void* data, size_t size)
{
    processor->suspendProcessing (true);
    processor->setStateInformation (data, (int) size);
    settle();
    processor->suspendProcessing (false);
}

void playBlocks()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (7);
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        fuzz::require (fuzz::allFinite (buffer), "every audio block after a restore is finite");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::start();
    owner.reset (createPluginFilter());
    processor = dynamic_cast<InternalPlugin*> (owner.get());
    fuzz::require (processor != nullptr, "the factory makes our processor");
    processor->prepareToPlay (sampleRate, blockSize);
    settle();

    // The seeds: the fresh processor's state, and its state with every parameter at each end.
    juce::MemoryBlock fresh, state;
    processor->getStateInformation (fresh);
    fuzz::writeSeed ("fresh", fresh);
    for (const float end : { 0.0f, 1.0f })
    {
        for (auto* parameter : processor->getParameters())
            parameter->setValueNotifyingHost (end);
        processor->getStateInformation (state);
        fuzz::writeSeed (end == 0.0f ? "minimum" : "maximum", state);
    }
    restore (fresh.getData(), fresh.getSize());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    const auto before = parameterValues();
    restore (data, size);
    const auto after = parameterValues();

    if (! InternalPlugin::isWellFormedTreeStream (data, size))
        fuzz::require (sameValues (before, after), "a blob that is not a tree changes no parameter");

    playBlocks();

    // What the processor saves now restores to the same values.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    fuzz::require (InternalPlugin::isWellFormedTreeStream (saved.getData(), saved.getSize()),
                   "the saved state is a tree");
    restore (saved.getData(), saved.getSize());
    fuzz::require (sameValues (after, parameterValues()), "the saved state restores to the same values");
    return 0;
}
