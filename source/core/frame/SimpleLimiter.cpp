#include "core/frame/SimpleLimiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{
constexpr float maxLengthSamples = 1.0e7f; // keeps the truncation to int defined
constexpr float silenceGain = 1.0e-5f;     // -100 dB

float clampLength (float samples, float fallback) noexcept
{
    return std::isfinite (samples) ? juce::jlimit (0.0f, maxLengthSamples, samples) : fallback;
}

float clampThreshold (float db, float fallback) noexcept
{
    return std::isfinite (db) ? juce::jlimit (-100.0f, 24.0f, db) : fallback;
}

bool differs (float a, float b) noexcept
{
    const auto diff = std::abs (a - b);
    return diff >= std::numeric_limits<float>::min()
           && diff > std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

/** Samples the limiter takes a step at a time (see process); a multiple of four. */
constexpr int chunkLength = 64;

/** The detector's level of each sample (the loudest channel's magnitude, at least -100 dB) into levels
    and the loudest magnitude into peaks. Filled up to padded, past count with silence. */
void findLevels (float* const* channels, int numChannels, int start, int count, int padded, float* peaks,
                 float* levels) noexcept
{
    if (numChannels == 0)
        std::fill (peaks, peaks + count, 0.0f);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = channels[ch] + start;
        if (ch == 0)
            for (int k = 0; k < count; ++k)
                peaks[k] = juce::jmax (0.0f, std::abs (samples[k]));
        else
            for (int k = 0; k < count; ++k)
                peaks[k] = juce::jmax (peaks[k], std::abs (samples[k]));
    }
    std::fill (peaks + count, peaks + padded, 0.0f);
    for (int k = 0; k < padded; ++k)
        levels[k] = peaks[k] > 1.0e-7f ? peaks[k] : silenceGain;
}

/** One sample of the hold stage: a level is kept for the hold length unless a louder one replaces it. */
inline void holdOne (float level, float& held, int& holdCount, int hold) noexcept
{
    ++holdCount;
    if (level > held || holdCount >= hold)
    {
        held = level;
        holdCount = 0;
    }
}

#if defined(__SSE2__) || defined(_M_X64)
/** The hold stage over count levels, in place (each level becomes the level held at its sample); returns
    the loudest held level. Four samples in which the hold cannot run out are a running maximum: the
    levels are positive, so the held level is the largest since the last reset, and the counter restarts
    at the last sample louder than all before it. */
float holdLevels (float* levels, int count, float& held, int& holdCount, int hold) noexcept
{
    __m128 loudest = _mm_setzero_ps();
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        if (holdCount + 4 >= hold)
        {
            for (int j = k; j < k + 4; ++j)
            {
                holdOne (levels[j], held, holdCount, hold);
                levels[j] = held;
            }
            loudest = _mm_max_ps (loudest, _mm_set1_ps (held));
            continue;
        }

        const __m128 x = _mm_loadu_ps (levels + k);
        // Running maximum of the four, then with the held level in front of them.
        const __m128 one = _mm_max_ps (x, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (x), 4)));
        const __m128 two = _mm_max_ps (one, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (one), 8)));
        const __m128 heldNow = _mm_max_ps (two, _mm_set1_ps (held));
        // What each sample is compared with: the held level before it.
        const __m128 before = _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (heldNow), 4)),
                                           _mm_set_ss (held));
        const int louder = _mm_movemask_ps (_mm_cmpgt_ps (x, before));

        _mm_storeu_ps (levels + k, heldNow);
        loudest = _mm_max_ps (loudest, heldNow);
        held = _mm_cvtss_f32 (_mm_shuffle_ps (heldNow, heldNow, _MM_SHUFFLE (3, 3, 3, 3)));
        // Samples since the last louder one (the highest bit of the mask), chosen without a branch.
        static constexpr int sinceLouder[16] = { 0, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 };
        const int none = -(int) (louder == 0);
        holdCount = ((holdCount + 4) & none) | (sinceLouder[louder] & ~none);
    }
    for (; k < count; ++k)
    {
        holdOne (levels[k], held, holdCount, hold);
        levels[k] = held;
        loudest = _mm_max_ps (loudest, _mm_set1_ps (held));
    }
    loudest = _mm_max_ps (loudest, _mm_movehl_ps (loudest, loudest));
    loudest = _mm_max_ps (loudest, _mm_shuffle_ps (loudest, loudest, _MM_SHUFFLE (1, 1, 1, 1)));
    return _mm_cvtss_f32 (loudest);
}

/** The gain each held level wants: the ceiling over it when it is above, else unity. */
void findWantedGains (const float* helds, float limit, int padded, float* wanted) noexcept
{
    const __m128 ceiling = _mm_set1_ps (limit), unity = _mm_set1_ps (1.0f);
    for (int k = 0; k < padded; k += 4)
    {
        const __m128 h = _mm_loadu_ps (helds + k);
        const __m128 above = _mm_cmpgt_ps (h, ceiling);
        _mm_storeu_ps (wanted + k,
                       _mm_or_ps (_mm_and_ps (above, _mm_div_ps (ceiling, h)), _mm_andnot_ps (above, unity)));
    }
}

/** A peak the ramp's gain would leave above the ceiling gets the ceiling over the peak instead. */
void applyCeiling (const float* peaks, float limit, int padded, float* gains) noexcept
{
    const __m128 ceiling = _mm_set1_ps (limit);
    for (int k = 0; k < padded; k += 4)
    {
        const __m128 p = _mm_loadu_ps (peaks + k), g = _mm_loadu_ps (gains + k);
        // A silent sample divides by zero here, but its product stays below the ceiling.
        const __m128 over = _mm_cmpgt_ps (_mm_mul_ps (p, g), ceiling);
        _mm_storeu_ps (gains + k, _mm_or_ps (_mm_and_ps (over, _mm_div_ps (ceiling, p)), _mm_andnot_ps (over, g)));
    }
}
#else
float holdLevels (float* levels, int count, float& held, int& holdCount, int hold) noexcept
{
    float loudest = 0.0f;
    for (int k = 0; k < count; ++k)
    {
        holdOne (levels[k], held, holdCount, hold);
        levels[k] = held;
        loudest = juce::jmax (loudest, held);
    }
    return loudest;
}

void findWantedGains (const float* helds, float limit, int padded, float* wanted) noexcept
{
    for (int k = 0; k < padded; ++k)
        wanted[k] = helds[k] > limit ? limit / helds[k] : 1.0f;
}

void applyCeiling (const float* peaks, float limit, int padded, float* gains) noexcept
{
    for (int k = 0; k < padded; ++k)
        gains[k] = peaks[k] * gains[k] > limit ? limit / peaks[k] : gains[k];
}
#endif

/** The gain ramp's state, kept in locals by runRamp. */
struct Ramp
{
    float value, target, step, from, gain;
    int stepsLeft, stepsTotal, length;
    bool falling;
};

/** The ramp through count samples, from the held levels and the gains they want; writes the ramp's gain
    of each sample. On its own, so that its few variables stay in registers; and GCC's straight-line
    vectoriser would pack pairs of them into vectors for the stores at the end and shuffle them on every
    sample, which costs more than all the chunk steps save. */
#if defined(__clang__)
__attribute__ ((noinline))
#elif defined(__GNUC__)
__attribute__ ((noinline, optimize ("no-tree-slp-vectorize")))
#endif
void runRamp (Ramp& ramp, const SimpleLimiter& settings, const float* helds, const float* wanted, float* gains,
              int count, float limit) noexcept
{
    float value = ramp.value, target = ramp.target, step = ramp.step, rampFrom = ramp.from, currentGain = ramp.gain;
    int stepsLeft = ramp.stepsLeft, stepsTotal = ramp.stepsTotal, length = ramp.length;
    bool falling = ramp.falling;

    for (int k = 0; k < count; ++k)
    {
#if defined(__SSE2__) || defined(_M_X64)
        // Four samples that neither turn the ramp nor give it a new target, while it stands still or is
        // more than four steps from its end: the gains the steps below would give, four at a time. Tried at
        // the start of each group of four; a group with a turn or a new target goes sample by sample.
        if ((k & 3) == 0 && k + 4 <= count && (stepsLeft > 4 || stepsLeft == 0))
        {
            const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            const __m128 wants = _mm_loadu_ps (wanted + k), to = _mm_set1_ps (target);

            // differs (wants, target) for each of the four.
            const __m128 diff = _mm_and_ps (_mm_sub_ps (wants, to), magnitude);
            const __m128 scale = _mm_max_ps (_mm_and_ps (wants, magnitude), _mm_and_ps (to, magnitude));
            const __m128 newTarget = _mm_and_ps (
                _mm_cmpge_ps (diff, _mm_set1_ps (std::numeric_limits<float>::min())),
                _mm_cmpgt_ps (diff, _mm_mul_ps (_mm_set1_ps (std::numeric_limits<float>::epsilon()), scale)));

            __m128 values = to;
            if (stepsLeft > 0)
            {
                const __m128i done = _mm_add_epi32 (_mm_set1_epi32 (stepsTotal - stepsLeft),
                                                    _mm_setr_epi32 (1, 2, 3, 4));
                values = _mm_add_ps (_mm_set1_ps (rampFrom), _mm_mul_ps (_mm_set1_ps (step), _mm_cvtepi32_ps (done)));
            }

            // Each sample's direction is judged against the gain of the sample before it.
            const __m128 before = _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (values), 4)),
                                               _mm_set_ss (currentGain));
            const int fallingMask = _mm_movemask_ps (_mm_cmplt_ps (wants, before));

            if (_mm_movemask_ps (newTarget) == 0 && fallingMask == (falling ? 15 : 0))
            {
                _mm_storeu_ps (gains + k, values);
                currentGain = _mm_cvtss_f32 (_mm_shuffle_ps (values, values, _MM_SHUFFLE (3, 3, 3, 3)));
                if (stepsLeft > 0)
                {
                    stepsLeft -= 4;
                    value = currentGain;
                }
                k += 3;
                continue;
            }
        }
#endif
        if (helds[k] <= limit && currentGain == 1.0f && target == 1.0f && stepsLeft == 0 && ! falling)
        {
            gains[k] = 1.0f;
            continue;
        }

        const float wants = wanted[k];

        // Direction: a change between falling and rising restarts the ramp from the current gain with the
        // attack or release length.
        const bool mustFall = wants < currentGain;

        if (mustFall != falling)
        {
            falling = mustFall;
            value = target = currentGain;
            stepsLeft = 0;
            length = (int) (mustFall ? settings.getAttack() : settings.getRelease());
        }

        // A new target restarts a full-length ramp from where the ramp stands.
        if (differs (wants, target))
        {
            target = wants;

            if (length > 0)
            {
                rampFrom = value;
                stepsLeft = stepsTotal = length;
                step = (wants - value) / (float) length;
            }
            else
            {
                value = wants;
                stepsLeft = 0;
            }
        }

        if (stepsLeft > 0)
        {
            // Counted from the ramp's start rather than summed step by step: over thousands of steps a
            // running sum drifts past the target and would lift the gain above 1.
            --stepsLeft;
            value = stepsLeft > 0 ? rampFrom + step * (float) (stepsTotal - stepsLeft) : target;
            currentGain = value;
        }
        else
        {
            currentGain = target;
        }

        gains[k] = currentGain;
    }

    ramp = { value, target, step, rampFrom, currentGain, stepsLeft, stepsTotal, length, falling };
}
} // namespace

void SimpleLimiter::setThreshold (float newThresholdDb) noexcept
{
    thresholdDb.store (clampThreshold (newThresholdDb, getThreshold()), std::memory_order_relaxed);
}

void SimpleLimiter::setAttack (float newAttackSamples) noexcept
{
    const auto attack = clampLength (newAttackSamples, getAttack());
    attackSamples.store (attack, std::memory_order_relaxed);
    holdLength.store ((int) (attack * 0.5f), std::memory_order_relaxed);
}

void SimpleLimiter::setRelease (float newReleaseSamples) noexcept
{
    releaseSamples.store (clampLength (newReleaseSamples, getRelease()), std::memory_order_relaxed);
}

void SimpleLimiter::saveState (juce::ValueTree& tree) const
{
    tree.setProperty ("useLimiter", isEnabled(), nullptr);
    tree.setProperty ("limThreshold", getThreshold(), nullptr);
    tree.setProperty ("limAtt", getAttack(), nullptr);
    tree.setProperty ("limRel", getRelease(), nullptr);
}

void SimpleLimiter::loadState (const juce::ValueTree& tree)
{
    setEnabled ((bool) tree.getProperty ("useLimiter", true));
    thresholdDb.store (clampThreshold ((float) tree.getProperty ("limThreshold", -6.0f), -6.0f),
                       std::memory_order_relaxed);
    // The hold length stays what the last setAttack made it.
    attackSamples.store (clampLength ((float) tree.getProperty ("limAtt", 250.0f), 250.0f), std::memory_order_relaxed);
    releaseSamples.store (clampLength ((float) tree.getProperty ("limRel", 10000.0f), 10000.0f),
                          std::memory_order_relaxed);
    sendChangeMessage();
}

void SimpleLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! isEnabled())
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // The ramp and hold state in locals for the loop: the sample writes cannot then force them back to
    // memory on every sample.
    Ramp ramp { rampValue,     rampTarget,     rampStep,   rampStart, getGain(),
                rampStepsLeft, rampStepsTotal, rampLength, attacking };
    float held = heldLevel, limitDb = ceilingDb, limit = ceiling; // limit: the ceiling, linear
    int holdCount = holdCounter;

    // A chunk at a time, in steps that each run over the whole chunk: the detector and the hold stage,
    // the gains the held levels want, the ramp (the one step that goes sample by sample through its
    // decisions, now with every input at hand), then the ceiling and the gains on the channels. Each
    // sample gets exactly the arithmetic of a sample-by-sample loop.
    alignas (16) float peaks[chunkLength];
    alignas (16) float helds[chunkLength];
    alignas (16) float wanted[chunkLength];
    alignas (16) float gains[chunkLength];

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int count = juce::jmin (chunkLength, numSamples - start);
        const int padded = (count + 3) & ~3; // the four-wide steps' groups

        const float threshold = getThreshold();
        if (threshold != limitDb)
        {
            limitDb = threshold;
            limit = std::pow (10.0f, threshold / 20.0f);
        }

        // Detector: the loudest channel; anything at or below 1e-7 counts as -100 dB. Hold: a peak is
        // kept for the hold length unless a louder one replaces it.
        findLevels (channels, numChannels, start, count, padded, peaks, helds);
        const float loudestHeld = holdLevels (helds, count, held, holdCount, getHoldLength());

        // Settled at unity with nothing held above the ceiling: the ramp stays where it stands and the
        // samples pass as they are (what the steps below would give), so they are skipped.
        if (loudestHeld <= limit && ramp.gain == 1.0f && ramp.target == 1.0f && ramp.stepsLeft == 0 && ! ramp.falling)
            continue;

        // The levels are compared as linear gains, which orders them as their decibels do: the
        // threshold is converted only when it changes, and the wanted gain is a quotient.
        findWantedGains (helds, limit, padded, wanted);

        runRamp (ramp, *this, helds, wanted, gains, count, limit);

        std::fill (gains + count, gains + padded, 1.0f);

        // The ramp lets a sudden peak through while it falls; the ceiling takes off what it has not yet.
        applyCeiling (peaks, limit, padded, gains);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = channels[ch] + start;
            for (int k = 0; k < count; ++k)
                samples[k] *= gains[k];
        }
    }

    rampValue = ramp.value;
    rampTarget = ramp.target;
    rampStep = ramp.step;
    rampStart = ramp.from;
    rampStepsLeft = ramp.stepsLeft;
    rampStepsTotal = ramp.stepsTotal;
    rampLength = ramp.length;
    attacking = ramp.falling;
    heldLevel = held;
    ceilingDb = limitDb;
    ceiling = limit;
    holdCounter = holdCount;
    gain.store (ramp.gain, std::memory_order_relaxed);

    if (numSamples > 0)
        buffer.setNotClear();
}
