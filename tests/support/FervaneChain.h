#pragma once

#include <functional>
#include <memory>

#include "processors/FervaneProcessor.h"

using BlockProcess = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

/** Runs process over the whole buffer in blocks of blockSize samples (the last one shorter). */
void inBlocks (juce::AudioBuffer<float>& buffer, int blockSize, const BlockProcess& process);

/** A tenth of a second of silence through process, so a processor's fade-in after prepare is over. */
void runSilence (double rate, int blockSize, const BlockProcess& process);

/** The factory's processor, switched on, limiter and compressor off (so levels above 0 dBFS pass and
    the tables see the drive stage alone; a setup may switch the compressor back on), prepared and with
    its output fade-in over (it ran on silence). */
struct Chain
{
    explicit Chain (double sampleRate, int blockSize, const std::function<void (FervaneProcessor&)>& setup = {});

    /** Processes the whole buffer in host blocks of the prepared size. */
    void run (juce::AudioBuffer<float>& buffer);

    void set (int index, float valueInUnits) { p->params[index]->setCurrentValue (valueInUnits); }

    double rate;
    int block;
    std::unique_ptr<juce::AudioProcessor> owner;
    FervaneProcessor* p = nullptr;
};
