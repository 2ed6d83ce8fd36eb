// The processors' panels that have no file of their own. The processors live a layer below the
// editors, so their createUIComponent is defined in the editors layer, next to the panel it returns
// (the main processor's in FervaneUI.cpp).

#include "processors/CompressorProcessor.h"
#include "processors/FFTProcessor.h"

namespace
{
/** A panel that shows only a title on the panel colour: the processor's name. */
class PlainPanel : public juce::Component
{
public:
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

juce::Component* CompressorProcessor::createUIComponent()
{
    return new PlainPanel ("Compressor");
}

// The spectrum feed is shown inside other panels.
juce::Component* FFTProcessor::createUIComponent()
{
    return nullptr;
}
