#pragma once

#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

/*  A fixed stretch of music-like programme for level checks of whole presets, and a loudness measure.
    Header-only, so the preset tool (tools/presets) uses the very same signal and measure as the tests.

    The programme is two bars at 120 bpm in stereo: a kick on every beat, a snare on two and four,
    eighth-note hats, a bass line and a held chord, the same samples on every run (seeded noise).
*/
namespace ProgrammeSignal
{
/** The programme at a sample rate, scaled so its RMS over both channels is rmsDb dBFS. */
inline juce::AudioBuffer<float> make (double rate, float rmsDb)
{
    const double beat = 0.5; // seconds
    const int numSamples = (int) (8 * beat * rate);
    juce::AudioBuffer<float> out (2, numSamples);
    juce::Random random (20261214);
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double bassNotes[] = { 55.0, 55.0, 65.41, 73.42, 55.0, 55.0, 82.41, 73.42 };
    double kickPhase = 0.0, bassPhase = 0.0, hatState = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / rate;
        const int beatIndex = (int) (t / beat);
        const double inBeat = t - beatIndex * beat;
        const double inEighth = std::fmod (t, beat / 2.0);

        // Kick: a falling sine with a fast decay.
        const double kickHz = 48.0 + 110.0 * std::exp (-inBeat * 40.0);
        kickPhase += twoPi * kickHz / rate;
        const double kick = 0.9 * std::sin (kickPhase) * std::exp (-inBeat * 9.0);

        // Snare on two and four: a noise burst over a short tone.
        const double noise = random.nextDouble() * 2.0 - 1.0;
        const double snare = (beatIndex % 2 == 1)
                                 ? (0.45 * noise + 0.3 * std::sin (twoPi * 185.0 * inBeat)) * std::exp (-inBeat * 22.0)
                                 : 0.0;

        // Hats: high-passed noise, short.
        const double hatNoise = noise - hatState;
        hatState = noise;
        const double hat = 0.12 * hatNoise * std::exp (-inEighth * 60.0);

        // Bass: a few harmonics of a saw, one note a beat, gently enveloped.
        bassPhase += twoPi * bassNotes[beatIndex % 8] / rate;
        double bass = 0.0;
        for (int h = 1; h <= 6; ++h)
            bass += std::sin (h * bassPhase) / h;
        bass *= 0.28 * (1.0 - 0.5 * std::exp (-inBeat * 6.0)) * std::exp (-inBeat * 1.5);

        // A held chord, spread across the channels.
        const double chordL = 0.06
                              * (std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 277.18 * t)
                                 + std::sin (twoPi * 329.63 * t));
        const double chordR = 0.06
                              * (std::sin (twoPi * 220.4 * t) + std::sin (twoPi * 277.6 * t)
                                 + std::sin (twoPi * 440.0 * t));

        const double centre = kick + snare + bass;
        out.setSample (0, i, (float) (centre + 0.8 * hat + chordL));
        out.setSample (1, i, (float) (centre + 1.2 * hat + chordR));
    }

    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            sum += (double) out.getSample (ch, i) * out.getSample (ch, i);
    const double rms = std::sqrt (sum / (2.0 * numSamples));
    out.applyGain ((float) (std::pow (10.0, rmsDb / 20.0) / rms));
    return out;
}

/** Loudness (LUFS-like, no gating) of a stereo buffer at 48 kHz from sample start on: the K-weighting
    filters, the mean square of each channel, summed. */
inline double loudness (const juce::AudioBuffer<float>& buffer, int start)
{
    // K-weighting at 48 kHz: a high shelf of about +4 dB above 1.5 kHz, then a high-pass at 38 Hz.
    const double shelfB[] = { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const double shelfA[] = { -1.69065929318241, 0.73248077421585 };
    const double highB[] = { 1.0, -2.0, 1.0 };
    const double highA[] = { -1.99004745483398, 0.99007225036621 };
    double total = 0.0;

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        double s1[2] = {}, s2[2] = {}, sum = 0.0;
        int counted = 0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double x = buffer.getSample (ch, i);
            const double y1 = shelfB[0] * x + s1[0];
            s1[0] = shelfB[1] * x - shelfA[0] * y1 + s1[1];
            s1[1] = shelfB[2] * x - shelfA[1] * y1;
            const double y2 = highB[0] * y1 + s2[0];
            s2[0] = highB[1] * y1 - highA[0] * y2 + s2[1];
            s2[1] = highB[2] * y1 - highA[1] * y2;
            if (i >= start)
            {
                sum += y2 * y2;
                ++counted;
            }
        }
        total += counted > 0 ? sum / counted : 0.0;
    }

    return total > 0.0 ? -0.691 + 10.0 * std::log10 (total) : -200.0;
}
} // namespace ProgrammeSignal
