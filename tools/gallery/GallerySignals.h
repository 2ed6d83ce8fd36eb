#pragma once

#include <cmath>
#include <initializer_list>

#include "support/GuiFixture.h"

/** Noise whose level swells and falls 1.5 times a second (3 % .. 73 % of full scale), so a compressor
    has something to do on the gallery's pages. Runs on the driver's thread. */
inline ProcessDriver::Signal pulsingNoise (double sampleRate, juce::int64 seed = 11)
{
    return [random = juce::Random (seed), sampleRate] (juce::AudioBuffer<float>& block, juce::int64 start) mutable
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const double t = (double) (start + i) / sampleRate;
            const float level = 0.03f
                                + 0.7f
                                      * (float) std::pow (
                                          0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 1.5 * t), 3.0);
            const float v = (random.nextFloat() * 2.0f - 1.0f) * level;
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample (c, i, v);
        }
    };
}

/** About 0.6 s of the driver's audio with a paint after every 0.1 s of it, so every live view has drained its
    feeds (and the trails have their dots): of the views given, or else of the whole page. Nothing runs on the
    message thread while the blocks run: a view's own repaints would come between, and each paint of an editor
    costs a good part of a second in a sanitized build, the more the busier the machine. */
inline void runAudioBriefly (ProcessDriver& driver, juce::Component& page,
                             std::initializer_list<juce::Component*> views = {})
{
    for (int i = 0; i < 6; ++i)
    {
        driver.waitForBlocksQuietly (10);
        if (views.size() == 0)
            page.repaint();
        for (auto* view : views)
            view->repaint();
        if (auto* peer = page.getPeer())
            peer->performAnyPendingRepaintsNow();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}
