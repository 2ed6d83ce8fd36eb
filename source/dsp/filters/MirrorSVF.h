#pragma once

#include "dsp/filters/MirrorModel.h"

/**
    Mirror model, type 16: two state-variable cascades on one input, one at the cutoff and one at the cutoff
    mirrored about the "Center" point on the mel scale (a low-pass paired with a high-pass, a low shelf with a high
    shelf), summed with a mode-dependent compensation. Parameters: cutoff (Hz), resonance (or "Boost" in dB in the
    shelf modes), centre (25..75 %), slope (12..96 dB per octave). The drawn response is the audio path's own.
*/
class MirrorSVF final : public MirrorModel
{
public:
    MirrorSVF() : MirrorModel (16, true) {}

    void computeCoefficients() override;
};
