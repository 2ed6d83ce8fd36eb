#pragma once

#include "core/InternalPlugin.h"

/*  The equaliser that shapes the compressor's detector signal. Until the ten-band EQ processor is
    in the build, this pass-through processor stands in for it with the same surface that the
    compressor uses: the built-in "intPlugEnabled" (the compressor's "Enable EQ"), a parameter array
    headed by "Mix" and "Post Gain", the extra-state hooks and the play-head forwarding.
*/
class DetectorEQStandIn : public InternalPlugin
{
public:
    DetectorEQStandIn()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        processorTypeId = 6;
        enabledParam.setNormalisedValue (1.0f, false);
        params.add (createProxy (mixParam, "Mix"));
        postGain.setRange (-12.0f, 12.0f);
        postGain.setDefaultValue (0.0f, false);
        postGain.setCurrentValue (0.0f);
        params.add (&postGain);
        registerParameters();
    }

    const juce::String getName() const override { return "Tovarel EQ"; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createUIComponent() override { return new juce::Component(); }

    MidiParam postGain { "Post Gain", juce::NormalisableRange<float> (0.0f, 1.0f) };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetectorEQStandIn)
};

using DetectorEQ = DetectorEQStandIn;
