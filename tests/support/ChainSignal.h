#pragma once

#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

/** The programme the chain's reference renders and the benchmark feed it: two tones a channel (the
    low one a hertz apart between channels) and a little seeded noise, so every run sees the same
    samples. Header-only, so the benchmark can use it without the test support library. */
inline juce::AudioBuffer<float> makeChainSignal (double rate, int numSamples)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    juce::Random random (1234);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / rate;
            const double tones = 0.4 * std::sin (juce::MathConstants<double>::twoPi * (110.0 + ch) * t)
                                 + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 1375.0 * t);
            signal.setSample (ch, i, (float) tones + 0.05f * (random.nextFloat() - 0.5f));
        }
    return signal;
}
