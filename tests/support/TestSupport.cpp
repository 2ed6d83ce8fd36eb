#include "TestSupport.h"

#include <atomic>
#include <cmath>

void pumpMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return predicate();
        pumpMessageLoop (5);
    }
    return true;
}

void fillSine (juce::AudioBuffer<float>& buffer, double sampleRate, double frequencyHz, float amplitude)
{
    const double w = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* d = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            d[i] = amplitude * (float) std::sin (w * i);
    }
}

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequencyHz,
                                   float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    fillSine (buffer, sampleRate, frequencyHz, amplitude);
    return buffer;
}

juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

static int spanOf (const juce::AudioBuffer<float>& buffer, int start, int num)
{
    return num < 0 ? buffer.getNumSamples() - start : num;
}

double rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int num)
{
    num = spanOf (buffer, start, num);
    if (num <= 0)
        return 0.0;
    double sum = 0.0;
    const auto* d = buffer.getReadPointer (channel, start);
    for (int i = 0; i < num; ++i)
        sum += (double) d[i] * d[i];
    return std::sqrt (sum / num);
}

float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int num)
{
    num = spanOf (buffer, start, num);
    return num <= 0 ? 0.0f : buffer.getMagnitude (channel, start, num);
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

double toDb (double gain, double floorDb)
{
    return gain > 0.0 ? std::max (floorDb, 20.0 * std::log10 (gain)) : floorDb;
}

//==============================================================================
struct MessageStallProbe::State
{
    std::atomic<double> postedAt { 0.0 }; // 0: nothing waiting
    std::atomic<double> longest { 0.0 };

    void note (double waited)
    {
        auto seen = longest.load();
        while (waited > seen && ! longest.compare_exchange_weak (seen, waited))
        {
        }
    }
};

namespace
{
class StallPoster : public juce::Thread
{
public:
    explicit StallPoster (std::shared_ptr<MessageStallProbe::State> s) : juce::Thread ("Stall probe"), state (s) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto posted = state->postedAt.load();

            if (posted == 0.0)
            {
                state->postedAt = now;
                juce::MessageManager::callAsync (
                    [s = state]
                    {
                        const auto at = s->postedAt.exchange (0.0);
                        if (at > 0.0)
                            s->note (juce::Time::getMillisecondCounterHiRes() - at);
                    });
            }
            else
            {
                state->note (now - posted);
            }
            wait (2);
        }
    }

    std::shared_ptr<MessageStallProbe::State> state;
};
} // namespace

MessageStallProbe::MessageStallProbe() : state (std::make_shared<State>())
{
    poster = std::make_unique<StallPoster> (state);
    poster->startThread();
}

MessageStallProbe::~MessageStallProbe()
{
    poster->stopThread (1000);
}

void MessageStallProbe::reset()
{
    pumpMessageLoop (5);
    state->longest = 0.0;
}

double MessageStallProbe::longestStallMs() const
{
    return state->longest.load();
}
