/*
 * Follows the input level in dB and turns it into a smoothed 0..1 signal. Each sample is converted
 * to dB, mapped onto the window between envRange_min and envRange_max, held for a while when it
 * drops, and then smoothed with separate attack and release coefficients. The envelope, held
 * target and hold counter are kept in the ModState between blocks, so smoothing and hold continue
 * across block boundaries.
 */
#include "core/modulation/EnvFollMod.h"

#include "core/modulation/ModOutputBuffer.h"
#include "core/shared/MySharedData.h"

#include <cmath>

namespace
{
// Property names used by both saveState and loadState; a renamed one would make existing states
// load the default instead.
const juce::Identifier rangeMinId ("envRange_min");
const juce::Identifier rangeMaxId ("envRange_max");

constexpr float defaultRangeMinDb = -60.0f;
constexpr float defaultRangeMaxDb = 0.0f;

/** One-pole coefficient for a time in ms; times of 0.01 ms or less follow at once. */
float coefficientFor (float timeMs, float sampleRate) noexcept
{
    // The negated test also sends a NaN time here, to the coefficient that jumps straight to the
    // target.
    if (! (timeMs > 0.01f))
        return 1.0f;

    // At 48 kHz, 500 ms is 24000 samples and the coefficient is about 0.0000417; after that time
    // about 63 percent of the gap to a steady target is closed. The sample rate must be above 0,
    // which process checks first.
    return 1.0f - std::exp (-1.0f / (timeMs * sampleRate * 0.001f));
}

/** Level in dB, at least -100; silence and NaN count as -100, an infinite input as infinitely loud. */
float levelDbOf (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (std::isnan (magnitude) || magnitude == 0.0f)
        return EnvFollMod::silenceDb;

    return juce::jmax (EnvFollMod::silenceDb, 20.0f * std::log10 (magnitude));
}

float readDb (const juce::ValueTree& node, const juce::Identifier& id, float fallback)
{
    const auto v = (float) (double) node.getProperty (id, (double) fallback);
    return std::isfinite (v) ? v : fallback;
}
} // namespace

//==============================================================================
EnvFollMod::EnvFollMod()
{
    type.store (typeId);

    const auto configure = [] (MidiParam& p, const char* shortName, float start, float end, float skew,
                               const char* units, float defaultProportion)
    {
        p.setName (shortName, true);
        p.setRange (start, end);
        if (skew != 1.0f)
            p.setSkew (skew);
        p.setUnits (units);
        p.setDefaultValue (defaultProportion, true);
    };

    // Starting values are set after configure, once range and skew are in place, and may differ
    // from the default passed in: attack gets 0.05 as default but starts at 0.3.
    configure (attack, "A", 0.1f, 6000.0f, 0.3f, "ms", 0.05f);
    attack.setNormalisedValue (0.3f, false);

    configure (release, "R", 1.0f, 5000.0f, 0.3f, "ms", 0.3f);
    release.setCurrentValue (500.0f);

    configure (attackSlope, "slope", -100.0f, 100.0f, 1.0f, "%", 0.3f);
    attackSlope.setNormalisedValue (0.5f, false);

    configure (releaseSlope, "slope", -100.0f, 100.0f, 1.0f, "%", 0.7f);
    releaseSlope.setNormalisedValue (0.5f, false);

    configure (hold, "hold", 0.1f, 100.0f, 0.3f, "ms", 0.05f);
    hold.setNormalisedValue (0.3f, false);

    setCurrentState (initialState);
}

EnvFollMod::~EnvFollMod()
{
    masterReference.clear();
}

float EnvFollMod::mapLevel (float levelDb, float minDb, float maxDb) noexcept
{
    const float span = maxDb - minDb;

    // An empty window acts as a switch at maxDb instead of dividing by zero: with both ends at
    // -20, a level of -20 gives 1 and -21 gives 0.
    if (! (span > 0.0f))
        return levelDb >= maxDb ? 1.0f : 0.0f;

    // In a window from -60 to 0 dB, -30 dB maps to 0.5. An infinitely loud input makes n infinite
    // and is resolved to 1 by the comparison below.
    const float n = (levelDb - minDb) / span;
    return std::isfinite (n) ? juce::jlimit (0.0f, 1.0f, n) : (levelDb >= maxDb ? 1.0f : 0.0f);
}

//==============================================================================
void EnvFollMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getModType() == blankType)
        return;

    auto& s = *state;
    float envelope = s.followerLevel;
    float previousTarget = s.followerPeak;
    int holdCounter = s.holdCounter;

    const float sampleRate = sharedData->getSampleRate();
    // Returns before anything is written, so the state keeps its previous envelope and output.
    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate))
        return;

    const float attackCoef = coefficientFor (attack.getCurrentValue(), sampleRate);
    const float releaseCoef = coefficientFor (release.getCurrentValue(), sampleRate);
    // A hold of 10 ms at 48 kHz is 480 samples.
    const int holdSamples = (int) (hold.getCurrentValue() * sampleRate * 0.001f);
    const float minDb = envRange_min.load();
    const float maxDb = envRange_max.load();

    const int numSamples = juce::jmax (0, s.numSamples);
    const int stored = ModOutputBuffer::storedLength (numSamples);
    // If fewer samples are stored than the block has, the earliest ones still drive the envelope
    // but are not written, so the output holds the end of the block.
    const int skipped = numSamples - stored;
    float* out = ModOutputBuffer::prepareBlock (s, stored);

    // The modulator pass fills only the input level, so a block is one step the follower smooths.
    const float blockTarget = mapLevel (levelDbOf (s.inputLevel), minDb, maxDb);
    const int perSampleInputs = s.inputBuffer.size();

    for (int i = 0; i < numSamples; ++i)
    {
        // Samples beyond the end of the input buffer use the block's single level.
        const float n = i < perSampleInputs ? mapLevel (levelDbOf (s.inputBuffer.getUnchecked (i)), minDb, maxDb)
                                            : blockTarget;

        float target = n;
        // A level that rises or stays equal refills the hold; a drop uses it up before the target
        // follows. With a hold of 2 samples, the levels 0.8, 0.2, 0.2, 0.2 give the targets 0.8,
        // 0.8, 0.8, 0.2.
        if (n >= previousTarget)
        {
            holdCounter = holdSamples;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
            target = previousTarget;
        }

        // Moves a fraction of the remaining distance, using the attack coefficient while the
        // target is above the envelope and the release coefficient otherwise. A coefficient of 1
        // lands on the target at once.
        envelope += (target - envelope) * (target > envelope ? attackCoef : releaseCoef);
        envelope = juce::jlimit (0.0f, 1.0f, envelope);

        if (i >= skipped)
            out[i - skipped] = envelope;

        // Stores the target after the hold, not the raw level, so the next sample is compared with
        // the value being held.
        previousTarget = target;
    }

    s.followerLevel = envelope;
    s.followerPeak = previousTarget;
    s.holdCounter = holdCounter;
    publish (state);
}

//==============================================================================
void EnvFollMod::saveState (juce::ValueTree node)
{
    for (auto* p : { &attack, &release, &attackSlope, &releaseSlope, &hold, &rangeParam, &syncParam })
        p->saveState (node);

    node.setProperty (rangeMinId, (double) envRange_min.load(), nullptr);
    node.setProperty (rangeMaxId, (double) envRange_max.load(), nullptr);
}

void EnvFollMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    for (auto* p : { &attack, &release, &attackSlope, &releaseSlope, &hold, &rangeParam, &syncParam })
        p->loadState (node);

    // Each end is read in turn and pushes the other along, so the window never inverts.
    envRange_min = readDb (node, rangeMinId, defaultRangeMinDb);
    if (envRange_min.load() > envRange_max.load())
        envRange_max = envRange_min.load();

    // Read last, so the maximum wins when the two conflict: a stored minimum of -20 with a maximum
    // of -40 leaves both at -40, which mapLevel treats as a switch. A missing or non-finite end
    // falls back to its default, not to the current value.
    envRange_max = readDb (node, rangeMaxId, defaultRangeMaxDb);
    if (envRange_max.load() < envRange_min.load())
        envRange_min = envRange_max.load();
}
