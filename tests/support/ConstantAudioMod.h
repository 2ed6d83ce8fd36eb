#pragma once

#include "core/modulation/AutoMod.h"
#include "core/parameters/ParameterValueObject.h"

/** An audio-input modulator that adds a constant times each link's depth into its targets' per-sample
    arrays, and notes that it ran: the smallest audio-rate modulator, for tests of the engine and the chain. */
class ConstantAudioMod : public AutoMod
{
public:
    explicit ConstantAudioMod (float v) : value (v) { type.store (audioType); }

    void processAudio (juce::AudioBuffer<float>& buffer, double, double) override
    {
        const int n = juce::jmin (buffer.getNumSamples(), ParameterValueObject::maxAudioRateSamples);
        tryForEachLink (
            [&] (const ModLink& link)
            {
                auto* target = link.target.get();
                auto* store = target != nullptr ? target->getValueObject() : nullptr;
                if (store == nullptr || store->getAudioRateBuffer() == nullptr || link.depth == 0.0f)
                    return;
                juce::FloatVectorOperations::add (store->getAudioRateBuffer(), value * link.depth, n);
                store->dataPresent = true;
            });
        processed.store (true);
    }

    const float value;
};
