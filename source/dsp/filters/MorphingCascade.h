#pragma once

#include "dsp/filters/CascadeModel.h"

/**
    Drawn response of the morphing cascades: the product over the stages (share 0.001 or more) of each stage's
    magnitude raised to its share, with the morph weights of morphPosition (0..1) in modes 9..11.
    Returns 1 for a sample rate of 0 or less, or when a stage's denominator vanishes.
*/
float morphCascadeMagnitude (int mode, float morphPosition, float frequencyHz, float sampleRate,
                             const std::array<float, 8>& g, const std::array<float, 8>& R,
                             const std::array<float, 8>& A, const std::array<float, 8>& share) noexcept;

/**
    What the two morphing SVF cascades (MorphFilter and MetamorphFilter) share: the morph modes 9..11 weighted by
    a morph position, the course of a setFilter (the model reads the controls, then the weights
    follow the morph position, the layout is re-derived on every 64th call and the coefficients on each) and the
    stage damping laws. Audio thread after preparation.
*/
class MorphingCascade : public CascadeModel
{
public:
    void setFilter (float cutoffHz, float second, float third, float fourth) override;
    /** Stores the mode and its weights at the present morph position. */
    void setFilterMode (int mode) override;
    bool isMorphing() const override { return true; }

protected:
    explicit MorphingCascade (int typeId) : CascadeModel (typeId) {}

    /** Stores what the four controls give: cutoffHz, resonance, gainDb, order, morphPosition and the model's own. */
    virtual void readControls (float cutoff, float second, float third, float fourth) noexcept = 0;

    /** The shelf modes' stage damping from their resonance / 10 (the "Shape"), 0.3 at the least. */
    static float shelfDamping (float rr) noexcept { return juce::jlimit (0.3f, 1.0e6f, 0.707f - rr * 0.4f); }

    /** The filter modes' stage-Q scale from resonance / 10: a resonance gain spread evenly over the order. */
    static float resonanceScale (float rr, float inverseOrder) noexcept
    {
        return std::exp2 (((rr * 24.0f) / 20.0f + 0.150515f) * inverseOrder * 3.321928f);
    }

    float cutoffHz = 1000.0f, resonance = 0.707f, order = 1.0f, morphPosition = 0.0f, gainDb = 0.0f;
};
