#pragma once

#include <array>

#include "core/InternalPlugin.h"
#include "processors/FFTProcessor.h"

/*  Four-band crossover EQ ("MultiBand EQ"): fourth-order Linkwitz-Riley splits at "Freq Lo", at "Freq Hi"
    and at their geometric middle, each band with its own gain. The two sides of the middle split are not
    phase-compensated against each other, so at unity gains the output is LR4-low(mid) A(lo) +
    LR4-high(mid) A(hi), A being the all-pass sum of an LR4 pair: close to flat, not exactly flat.

    Gains glide linearly in amplitude and the crossover frequencies exponentially, both over 20 ms. The
    processed block goes on to a spectrum feed. Owned by value by the main processor, which runs its full
    frame on the audio thread; everything else runs on the message thread.
*/
class MultiBandEQProcessor : public InternalPlugin
{
public:
    /** Stereo "In"/"Out", type 5, parameters "Mix" (proxy), "Low", "Mid", "Mid Hi", "Hi" (-80..6 dB, 0 dB),
        "Freq Lo" (200 Hz) and "Freq Hi" (8000 Hz). Message thread. */
    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    /** Stores the play head and forwards it to the spectrum feed. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    /** Snaps the glides to the current values, clears the filters and prepares the spectrum feed. */
    void prepare (double sampleRate, int blockSize) override;
    /** Filters channels 0 and 1 in place; a buffer of fewer than two channels passes untouched. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Linear gain of a band level in dB: 10^(dB / 20), 0 at -100 dB or below. */
    static float gainForDb (float db) noexcept;

    /** One trapezoidal (topology-preserving) state-variable section, stereo. */
    struct SVFSection
    {
        double sampleRate = 44100.0;
        float g = 0.0f;
        float R = 0.70710677f;
        /** 2R + g and 1 / (1 + 2Rg + g^2), made with g and R so a step needs no division. */
        float k = 2.0f * 0.70710677f, h = 1.0f;
        float s1L = 0.0f, s1R = 0.0f, s2L = 0.0f, s2R = 0.0f;

        /** g = tan(pi f / sampleRate) with f clamped to 20..max(20, 0.45 sampleRate); R = 1 / (2 max(Q, 0.05)). */
        void setFrequency (float frequencyHz, float q) noexcept;
        /** Takes g, R and what follows from them from another section. */
        void copyCoefficients (const SVFSection& other) noexcept
        {
            g = other.g;
            R = other.R;
            k = other.k;
            h = other.h;
        }
        void reset() noexcept { s1L = s1R = s2L = s2R = 0.0f; }

        struct Outputs
        {
            float hp, lp;
        };
        /** One step on channel 0 (left) or 1 (right). */
        inline Outputs step (float x, int channel) noexcept
        {
            float& s1 = channel == 0 ? s1L : s1R;
            float& s2 = channel == 0 ? s2L : s2R;

            const float hp = (x - k * s1 - s2) * h;
            const float u = g * hp;
            const float bp = s1 + u;
            s1 = bp + u;
            const float lp = s2 + g * bp;
            s2 = lp + g * bp;
            return { hp, lp };
        }
    };

    static constexpr int typeId = 5;
    static constexpr float crossoverQ = 0.70710677f;

    /** Receives every processed block for the spectrum views. */
    FFTProcessor spectrumFeed;
    /** Sections 0-2 at the middle crossover, 3-5 at "Freq Lo", 6-8 at "Freq Hi". */
    std::array<SVFSection, 9> sections;
    /** Linear gains of Low, Mid, Mid Hi, Hi. */
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 4> bandGainSmoothers;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> freqLoSmoother { 200.0f },
        freqHiSmoother { 8000.0f };

    MidiParam lowGain { "Low", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam midGain { "Mid", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam midHiGain { "Mid Hi", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam hiGain { "Hi", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam freqLo { "Freq Lo", SpectrumFrequencyRangeCopy() };
    MidiParam freqHi { "Freq Hi", SpectrumFrequencyRangeCopy() };

private:
    static juce::NormalisableRange<float> SpectrumFrequencyRangeCopy();
    void setSectionFrequencies (float f1, float f2) noexcept;
    std::array<MidiParam*, 4> gainParams() noexcept { return { &lowGain, &midGain, &midHiGain, &hiGain }; }

    /** Crossover frequencies the sections were last set from (so a steady block computes no tangents). */
    float sectionsLoHz = -1.0f, sectionsHiHz = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
