/*
 * Creates the plug-in's processor through its factory function and feeds it audio in host-sized
 * blocks. Chain applies its fixed settings, then the caller's setup, then prepares and runs
 * silence, so run() starts on a processor that is already going.
 */
#include "support/FervaneChain.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

void inBlocks (juce::AudioBuffer<float>& buffer, int blockSize, const BlockProcess& process)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        juce::MidiBuffer midi;
        process (view, midi);
    }
}

void runSilence (double rate, int blockSize, const BlockProcess& process)
{
    juce::AudioBuffer<float> silence (2, blockSize);
    // The added one rounds up past a tenth of a second: 4800 samples in blocks of 512 give 9 + 1
    // blocks.
    for (int i = 0; i < (int) (0.1 * rate / blockSize) + 1; ++i)
    {
        // Cleared every round because process may have written its output into the buffer.
        silence.clear();
        juce::MidiBuffer midi;
        process (silence, midi);
    }
}

Chain::Chain (double sampleRate, int blockSize, const std::function<void (FervaneProcessor&)>& setup)
    : rate (sampleRate), block (blockSize)
{
    owner.reset (createPluginFilter());
    // p only borrows what owner holds. On a failed cast it stays null and nothing is prepared, so
    // check it before calling run() or set().
    p = dynamic_cast<FervaneProcessor*> (owner.get());
    if (p == nullptr)
        return;
    p->limiter->setEnabled (false);
    p->params[FervaneProcessor::enabledIndex]->setCurrentValue (1.0f);
    p->compressor.params[CompressorProcessor::enabledIndex]->setCurrentValue (0.0f);
    if (setup)
        setup (*p);
    p->prepareToPlay (rate, block);
    runSilence (rate, block, [this] (auto& b, auto& m) { p->processBlock (b, m); });
}

void Chain::run (juce::AudioBuffer<float>& buffer)
{
    inBlocks (buffer, block, [this] (auto& b, auto& m) { p->processBlock (b, m); });
}
