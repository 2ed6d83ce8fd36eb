#pragma once

#include <functional>
#include <memory>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

/** Runs the message loop of the calling (message) thread for about the given time. */
void pumpMessageLoop (int milliseconds);

/** Runs the message loop until the predicate holds or the time-out passes; returns the predicate's last value. */
bool pumpMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs = 5000);

/** Fills every channel with a sine of the given frequency and linear amplitude, starting at phase 0. */
void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequencyHz, float amplitude);

/** Makes a buffer of the given size holding a sine on every channel. */
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequencyHz,
                                   float amplitude = 1.0f);

/** Makes a buffer of uniform noise in [-amplitude, amplitude) from juce::Random (seed), filled channel by channel,
    so one seed always gives the same samples. */
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float amplitude, juce::int64 seed);

/** RMS of one channel over [start, start + num). */
double rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int num = -1);

/** Peak magnitude of one channel over [start, start + num). */
float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int num = -1);

/** True if every sample of the buffer is finite. */
bool allFinite (const juce::AudioBuffer<float>& buffer);

/** Linear gain to dB with a floor, for readable assertions. */
double toDb (double gain, double floorDb = -200.0);

/** Measures how long the message thread stays away from its queue: a thread of its own posts one stamped
    call at a time and keeps the longest time a call waited to run (a call still waiting counts too). Pump
    the message loop while it measures; reset() before the part to be measured. */
class MessageStallProbe
{
public:
    MessageStallProbe();
    ~MessageStallProbe();

    /** Forgets what was measured so far. Message thread. */
    void reset();
    /** The longest wait in milliseconds since the start or the last reset. */
    double longestStallMs() const;

    struct State;

private:
    std::shared_ptr<State> state;
    std::unique_ptr<juce::Thread> poster;
};
