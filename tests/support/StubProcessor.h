#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A framework processor (Base: juce::AudioProcessor or juce::AudioPluginInstance) with every hook a
    do-nothing stub; tests override what they observe. */
template <typename Base>
class StubProcessorOf : public Base
{
public:
    using Base::Base;

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

using StubProcessor = StubProcessorOf<juce::AudioProcessor>;

/** A stub plug-in instance, for what takes one (the editor shell). */
class StubPluginInstance : public StubProcessorOf<juce::AudioPluginInstance>
{
public:
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }
};
