#pragma once

#include "dsp/filters/FilterTopology.h"

/**
    What every state-variable cascade family (SpreadSvfModel, SaturatedCascade, MorphingCascade) shares: the
    sample rate with its inverse and cutoff ceiling (0.49 x rate), the Butterworth table, preparation (rate, the
    stored mode again, reset) and the layout clock, which lets setFilter re-derive the cascade layout only on
    every 64th call (and on the next one after forceStageUpdate). Audio thread after preparation.
*/
class CascadeModel : public FilterTopology
{
public:
    /** Takes a positive, finite sample rate (keeps the previous one otherwise), sets the stored mode again and resets. */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void forceStageUpdate() override;

protected:
    explicit CascadeModel (int typeId);

    /** True on the setFilter calls that re-derive the layout. */
    bool isLayoutDue() const noexcept { return layoutCountdown == 0; }
    /** Counts one setFilter call. */
    void advanceLayoutClock() noexcept;

    float sampleRate = 44100.0f, inverseSampleRate = 1.0f / 44100.0f, cutoffCeiling = 0.49f * 44100.0f;
    ButterworthTable butterworth {};

private:
    int layoutCountdown = 0, layoutInterval = 64;
};
