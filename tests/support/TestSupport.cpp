#include "TestSupport.h"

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
