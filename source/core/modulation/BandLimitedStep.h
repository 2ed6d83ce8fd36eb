#pragma once

#include <vector>

/*  A minimum-phase band-limited step (minBLEP): starts at 1 and settles at almost 0, so adding
    jump x step after a hard reset lets a waveform glide from its old value to the new one without
    aliasing. The prototype (161 points: 10 zero crossings, oversampled 8 times) is built once per
    process; each BandLimitedStep is that prototype resampled for one cutoff.
*/
class BandLimitedStep
{
public:
    static constexpr int prototypeLength = 161;

    /** Starts as a copy of the prototype. Any thread. */
    BandLimitedStep();

    /** Resamples the prototype for a cutoff (fraction of Nyquist, clamped to 0.001..1) and an oversampling
        factor: int (161 / (cutoff x 0.5 x oversampling)) points, at least 1. Not the audio thread. */
    void setCutoff (float cutoff, float oversampling);

    int getLength() const noexcept { return (int) values.size(); }
    const float* getData() const noexcept { return values.data(); }
    std::vector<float>& getValues() noexcept { return values; }

    /** The shared prototype; built (thread-safe) on first use. Any thread. */
    static const std::vector<float>& getPrototype();

private:
    static std::vector<float> buildPrototype();

    std::vector<float> values;
};
