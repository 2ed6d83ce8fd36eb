/*
 * Paints a backdrop and the view's current picture. The frame count is noted before drawing, so a
 * picture handed over meanwhile causes another repaint.
 */
#include "editors/FFTScope.h"

#include "ui/StyleSheet.h"

FFTScope::FFTScope (FFTProcessor* processor) : view (processor) {}

FFTScope::~FFTScope() = default;

void FFTScope::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::deepShadeColourId).withAlpha (0.66f));
    paintedFrames = view.getFramesRendered();
    view.drawSpectrum (g);
}

bool FFTScope::hasNewPicture()
{
    return view.getFramesRendered() != paintedFrames;
}

void FFTScope::resized()
{
    view.setAnalysisSize (getWidth(), getHeight());
}
