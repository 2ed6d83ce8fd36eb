#pragma once

#include "dsp/filters/MirrorModel.h"

/**
    Skewed mirror model, type 17: the two cascades of the mirror model (cutoff and mel-mirrored cutoff), cross-faded
    by where the cutoff sits in the frequency range (a low cutoff favours the cutoff side). Parameters as MirrorSVF:
    cutoff (Hz), resonance (or "Boost" in dB in the shelf modes), centre (25..75 %), slope (12..96 dB per octave).
*/
class SkewedMirror final : public MirrorModel
{
public:
    SkewedMirror() : MirrorModel (17, false) { side2Weight = 0.0f; }

    void computeCoefficients() override;
    /** Stores the mode and both sides' weights, and the dry level they give. */
    void setFilterMode (int mode) override;
};
