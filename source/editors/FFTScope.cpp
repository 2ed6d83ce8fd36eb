#include "editors/FFTScope.h"

#include "ui/StyleSheet.h"

FFTScope::FFTScope (FFTProcessor* processor) : view (processor) {}

FFTScope::~FFTScope() = default;

void FFTScope::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::deepShadeColourId).withAlpha (0.66f));
    view.drawSpectrum (g);
}

void FFTScope::resized()
{
    view.setAnalysisSize (getWidth(), getHeight());
}
