#include "core/InternalPlugin.h"

#include <cmath>

void InternalPlugin::reportLatency()
{
    // The dry signal is taken after the up-sampler, so the oversampler's delay applies to dry and wet
    // alike; the hook's own delay runs at the internal rate.
    const int factor = masterProcessor ? juce::jmax (1, oversamplingFactor) : 1;
    const double frame = factor > 1 ? (double) oversamplerLatency.load() : 0.0;
    const double effect = (double) dryDelay.getDelay() / factor;
    setLatencySamples ((int) std::lround (frame + effect));
}
