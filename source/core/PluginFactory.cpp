/*
 * Gives the host a plug-in instance that leaves its audio and MIDI buffers untouched: the
 * processing callback is empty, so the input already in the host's buffer serves as the output. It
 * shows a generic editor and saves no state.
 */
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
/** Minimal pass-through processor with the plug-in's identity; the real processor base replaces it. */
class PassThroughProcessor final : public juce::AudioProcessor
{
public:
    PassThroughProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Fervane 5"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // Input and output must match because processBlock copies nothing between channels: mono
        // to mono and stereo to stereo pass, mono to stereo is refused. A disabled main bus
        // matches neither set, so it is refused as well.
        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();
        return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
    }

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership and deletes the processor.
    return new PassThroughProcessor();
}
