/*
 * Supplies waveform samples from wavetables, or from plain formulas while no usable table is at
 * hand. Changing the type or tone goes through waveTypeChanged, which asks the manager for a table
 * and notifies listeners; getWavetable picks the table up once it is published and caches it for
 * the caller to pass to getSample. The display methods look tables up by name and leave that cache
 * alone. The settings are atomics read one by one, so a change may land between two samples of a
 * block.
 */
#include "core/modulation/WaveGenerator.h"

#include "core/modulation/BandLimitedStepSet.h"
#include "core/modulation/WavetableManager.h"
#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;

int wrapIndex (int index, int size) noexcept
{
    index %= size;
    return index < 0 ? index + size : index;
}

float readFinite (const juce::ValueTree& node, const juce::Identifier& key, float fallback)
{
    const auto value = (double) node.getProperty (key, fallback);
    return std::isfinite (value) ? (float) value : fallback;
}

// Clamped as a double before the cast, so a huge stored number cannot overflow int: for 0..5, 7
// becomes 5 and 2.9 becomes 2.
int readClampedInt (const juce::ValueTree& node, const juce::Identifier& key, int fallback, int low, int high)
{
    const auto value = (double) node.getProperty (key, fallback);
    return std::isfinite (value) ? (int) juce::jlimit ((double) low, (double) high, value) : fallback;
}

juce::String tableName (int type)
{
    return "ALG_" + juce::String (type);
}

constexpr float maxToneOffset = 48.0f;
} // namespace

WaveGenerator::WaveGenerator() : manager (WavetableManager::getInstance())
{
    if (manager != nullptr)
        manager->startWhenSafe();
}

WaveGenerator::~WaveGenerator()
{
    masterReference.clear();
}

void WaveGenerator::waveTypeChanged()
{
    if (manager != nullptr)
        manager->requestAlgorithmTable (waveType.load());
    sendChangeMessage();
}

void WaveGenerator::setWaveType (int newType)
{
    waveType = newType;
    waveTypeChanged();
}

void WaveGenerator::setToneOffset (float semitones)
{
    toneOffset = semitones;
    pitchRatio = std::exp2 (semitones / 12.0f);
    waveTypeChanged();
}

void WaveGenerator::setFrequency (float radiansPerSample) noexcept
{
    frequency = radiansPerSample;
    phaseIncrement = radiansPerSample;
}

std::shared_ptr<const WavetableGrid> WaveGenerator::getWavetable() noexcept
{
    if (manager == nullptr)
        return table;

    const int type = waveType.load();
    // The count is read before the lookup: a table published in between leaves the older count
    // stored, so the next call looks again.
    const auto published = manager->getPublishCount();
    if (type != tableType || published != tablePublishCount || table == nullptr)
    {
        // The manager keeps every table it ever handed out, so replacing ours never frees memory here.
        std::shared_ptr<const WavetableGrid> fresh;
        // On failure the cached table, if there is one, stays in use and the cache fields keep
        // their old values, so the next call tries again.
        if (manager->tryFindAlgorithmTable (type, fresh))
        {
            table.swap (fresh);
            tableType = type;
            tablePublishCount = published;
        }
    }
    return table;
}

int WaveGenerator::getTableLevel (float overtoneDepth, float ratio) noexcept
{
    // Depth 50 gives level 5 at ratio 1 and level 3 at ratio 2, two levels fewer per octave.
    // Ratios below 1 count as 1.
    const float level = overtoneDepth * 10.0f / 100.0f - 2.0f * std::log2 (std::max (ratio, 1.0f));
    return std::isfinite (level) ? juce::jlimit (0, 10, (int) level) : 0;
}

int WaveGenerator::getTableFrame (float skewAmount, int frames) noexcept
{
    const float frame = (skewAmount + 1.0f) * 0.5f * (float) (frames - 1);
    return std::isfinite (frame) ? juce::jlimit (0, juce::jmax (0, frames - 1), (int) frame) : 0;
}

float WaveGenerator::getSample (const WavetableGrid* grid, float phase, float ratio) const noexcept
{
    const float skewAmount = skew.load (std::memory_order_relaxed);

    if (grid != nullptr && grid->isUsable())
    {
        float p = phase;
        // The bend is left out at other ratios, where skew acts through the choice of frame alone.
        if (ratio == 1.0f && skewAmount != 0.0f)
            p = phase + skewAmount * std::cos (phase);
        p = wrapPhase (p);

        const int samples = grid->samplesPerFrame;
        const int frame = getTableFrame (skewAmount, grid->numFrames);
        const int level = getTableLevel (blepOvertoneDepth.load (std::memory_order_relaxed), ratio);
        const float* data = grid->getFrame (level, frame);

        // A phase of pi in a frame of 2048 samples is position 1024. wrapIndex also covers
        // rounding that lands on 2048 itself, and lets the neighbours used for interpolation cross
        // the ends of the cycle.
        const float position = p / twoPi * (float) samples;
        const int i = wrapIndex ((int) position, samples);
        const float t = position - std::floor (position);
        return cubicInterpolate (data[wrapIndex (i - 1, samples)], data[i], data[wrapIndex (i + 1, samples)],
                                 data[wrapIndex (i + 2, samples)], t);
    }

    float q = phase;
    if (skewAmount != 0.0f)
        q += skewAmount * std::cos (phase);
    q = wrapPhase (q);
    const float r = q / pi - 1.0f;

    switch (waveType.load (std::memory_order_relaxed))
    {
        case 1: return -r;
        case 2: return r;
        case 3:
        {
            const float u = q / twoPi;
            // Triangle: -1 at u 0, 0 at 0.25, 1 at 0.5 and back towards -1 as u nears 1.
            return u < 0.5f ? (2.0f * u - 0.5f) * 2.0f : (1.0f - 2.0f * (u - 0.5f) - 0.5f) * 2.0f;
        }
        case 4: return q < pi ? 1.0f : -1.0f;
        default: return std::sin (q);
    }
}

float WaveGenerator::getDisplaySample (float phase, float ratio) const
{
    const auto grid = manager != nullptr ? manager->findTable (tableName (waveType.load())) : nullptr;
    return getSample (grid.get(), phase, ratio);
}

void WaveGenerator::renderWaveform (juce::AudioBuffer<float>& buffer, int numSamples, int type) const
{
    const int n = juce::jmax (0, numSamples);
    buffer.setSize (1, n, false, false, true);
    buffer.clear();
    if (n == 0)
        return;

    if (type == -1)
        type = waveType.load();

    const auto grid = manager != nullptr ? manager->findTable (tableName (type)) : nullptr;
    auto* out = buffer.getWritePointer (0);

    if (grid == nullptr || ! grid->isUsable())
    {
        // Without the requested table the current wave type is drawn instead, by table or formula,
        // since getSample reads waveType and not type.
        const auto current = manager != nullptr ? manager->findTable (tableName (waveType.load())) : nullptr;
        for (int k = 0; k < n; ++k)
            out[k] = getSample (current.get(), (float) k / (float) n * twoPi, 1.0f);
        return;
    }

    const int samples = grid->samplesPerFrame;
    const int frame = getTableFrame (skew.load(), grid->numFrames);
    // Here more depth means a lower level: 0 gives 6, 50 gives 3 and 100 gives 0.
    const int level = juce::jlimit (0, 10, (int) std::roundf (6.0f - blepOvertoneDepth.load() / 100.0f * 6.0f));
    const float* data = grid->getFrame (level, frame);

    float ratio = pitchRatio.load();
    if (std::log2 (ratio) * 12.0f == 0.0f)
        ratio = 1.0f;

    const auto& step = BandLimitedStepSet::getInstance().getLevel (juce::jmin (level, 9));
    const float stepLength = (float) step.length;
    const float stepRate = juce::jmax (ratio, 0.1f) * 100.0f;
    // The step is used only if it spans at least three output points; at ratio 2 stepRate is 200,
    // so it needs a length of 600.
    const bool useStep = stepLength / stepRate >= 3.0f;

    float previousE = -1.0f;
    float previousValue = 0.0f;
    bool havePrevious = false;
    float jump = 0.0f;
    float stepPosition = -1.0f;

    for (int k = 0; k < n; ++k)
    {
        // Draws one and a half cycles from a quarter before the start: k 0 gives 0.75, and e wraps
        // at a sixth and at five sixths of the width.
        float e = (float) k / (float) n * 1.5f - 0.25f;
        e -= std::floor (e);
        const int j = wrapIndex ((int) (e * ratio * (float) samples), samples);

        // Hard sync: the base cycle wrapped, so the fast cycle restarts; the step hides the jump.
        if (ratio > 1.0f && useStep && previousE >= 0.0f && previousE > e)
        {
            // Measures the drop from the last table value to the start of the cycle: 0.6 down to
            // 0.1 gives 0.5, which then scales the step added to data[j].
            jump = (havePrevious ? previousValue : 0.0f) - data[0];
            stepPosition = 0.0f;
        }

        float stepTerm = 0.0f;
        if (stepPosition >= 0.0f && stepPosition < stepLength)
        {
            stepTerm = jump * BandLimitedStepSet::interpolate (step, stepPosition);
            stepPosition += stepRate;
        }
        if (stepPosition >= stepLength)
            stepPosition = -1.0f;

        out[k] = data[j] + stepTerm;
        // Kept without stepTerm, so the next jump is measured on the table alone.
        previousValue = data[j];
        havePrevious = true;
        previousE = e;
    }
}

// A Catmull-Rom cubic: it passes through y1 at t 0 and y2 at t 1, and its slope at y1 is half of
// y2 - y0.
float WaveGenerator::cubicInterpolate (float y0, float y1, float y2, float y3, float t) noexcept
{
    return y1 + t * (y2 - y0) * 0.5f + t * t * (y0 - 2.5f * y1 + 2.0f * y2 - y3 * 0.5f)
           + t * t * t * (1.5f * y1 - y0 * 0.5f - 1.5f * y2 + y3 * 0.5f);
}

void WaveGenerator::loadState (const juce::ValueTree& node)
{
    waveType = readClampedInt (node, "waveType", 0, 0, 5);
    // A missing volume, pan or phase keeps its current value, while a missing skew, depth or tone
    // goes to a fixed default.
    volume = juce::jlimit (0.0f, 1.0f, readFinite (node, "volume", volume.load()));
    pan = juce::jlimit (0.0f, 1.0f, readFinite (node, "pan", pan.load()));
    skew = juce::jlimit (-1.0f, 1.0f, readFinite (node, "skew", 0.0f));
    blepOvertoneDepth = juce::jlimit (0.0f, 100.0f, readFinite (node, "blepOvertoneDepth", 50.0f));
    phaseAngleTarget = readFinite (node, "phaseAngleTarget", phaseAngleTarget.load());
    stereo = (bool) node.getProperty ("stereo", false);
    hardSync = true;

    const float semitones = juce::jlimit (-maxToneOffset, maxToneOffset, readFinite (node, "toneOffset", 0.0f));
    toneOffset = semitones;
    pitchRatio = std::exp2 (semitones / 12.0f);

    // Called last, because it requests the table for the type just loaded.
    waveTypeChanged();
}

void WaveGenerator::saveState (juce::ValueTree& node) const
{
    node.setProperty ("waveType", waveType.load(), nullptr);
    node.setProperty ("volume", (double) volume.load(), nullptr);
    node.setProperty ("pan", (double) pan.load(), nullptr);
    node.setProperty ("skew", (double) skew.load(), nullptr);
    node.setProperty ("blepOvertoneDepth", (double) blepOvertoneDepth.load(), nullptr);
    node.setProperty ("phaseAngleTarget", (double) phaseAngleTarget.load(), nullptr);
    node.setProperty ("stereo", stereo.load(), nullptr);
    node.setProperty ("hardSync", hardSync.load(), nullptr);
    // Worked back from the ratio, so a ratio of 2 is written as 12.
    node.setProperty ("toneOffset", (double) (std::log2 (pitchRatio.load()) * 12.0f), nullptr);
}
