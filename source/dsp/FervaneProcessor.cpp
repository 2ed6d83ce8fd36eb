/*
 * Sets up the stereo buses and the parameters shown to the host, leaves every audio block as it
 * came, and hands out a panel that draws the processor's name.
 */
#include "dsp/FervaneProcessor.h"

namespace
{
/** The processor's panel until its knobs arrive: its name on the panel colour. */
class PlainPanel : public juce::Component
{
public:
    // The size is set here because paint centres the text in the component's own bounds, which
    // start out empty.
    explicit PlainPanel (const juce::String& title) : text (title) { setSize (640, 400); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        g.setColour (getLookAndFeel().findColour (juce::Label::textColourId));
        g.setFont (24.0f);
        g.drawText (text, getLocalBounds(), juce::Justification::centred);
    }

private:
    juce::String text;
};
} // namespace

FervaneProcessor::FervaneProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    params.add (createProxy (enabledParam));
    params.add (createProxy (mixParam));
    processorTypeId = typeId;
    enabledParam.setNormalisedValue (0.0f, false);
    registerParameters();
}

void FervaneProcessor::prepare (double, int) {}

void FervaneProcessor::process (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

juce::Component* FervaneProcessor::createUIComponent()
{
    // A new panel is made on each call and belongs to the caller. It keeps its own title string
    // and no reference to the processor.
    return new PlainPanel (getName());
}
