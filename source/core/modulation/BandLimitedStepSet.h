#pragma once

#include <vector>

/*  Eleven band-limited steps, from the widest band (level 0, 89 points) down to the narrowest, each
    with its last tenth faded out so the step ends at (almost) 0. Built once per process on first use
    and read-only afterwards, so any thread may read it.
*/
class BandLimitedStepSet
{
public:
    static constexpr int numLevels = 11;

    struct Entry
    {
        std::vector<float> values;
        int length = 0;
    };

    /** The process-wide set, built (thread-safe) on first use. Any thread; not the audio thread the first time. */
    static const BandLimitedStepSet& getInstance();

    /** Cutoff of a level, as a fraction of Nyquist (0.9 halving per level). */
    static float getLevelCutoff (int level) noexcept;

    /** One level; the index is clamped to 0..10. */
    const Entry& getLevel (int level) const noexcept;

    /** Linear interpolation of a level at a fractional position (clamped into the entry). */
    static float interpolate (const Entry& entry, float position) noexcept;

private:
    BandLimitedStepSet();

    Entry levels[numLevels];
};
