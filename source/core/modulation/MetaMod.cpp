/*
 * Fills the state's output buffer with one constant: the knob is read once per block and divided
 * by 100, so 50 % stores 0.5 in each sample, and the state is then published.
 */
#include "core/modulation/MetaMod.h"

#include "core/modulation/ModOutputBuffer.h"

MetaMod::MetaMod()
{
    type.store (typeId);

    meta.setRange (-100.0f, 100.0f);
    meta.setUnits ("%");
    meta.setDefaultValue (0.0f, false);
    meta.perSampleModulation = true;
}

MetaMod::~MetaMod()
{
    masterReference.clear();
}

void MetaMod::process (ModState* state)
{
    if (state == nullptr)
        return;

    const float value = meta.getCurrentValue() / 100.0f;
    const int length = ModOutputBuffer::storedLength (state->numSamples);

    juce::FloatVectorOperations::fill (ModOutputBuffer::prepareBlock (*state, length), value, length);
    publish (state);
}
