/*
 * Builds and lays out the processor's panel: one slider per parameter, two level meters with
 * faders, and three live views fed from the processor's own objects. The constructor makes all the
 * children and then sets the size, which runs the layout. The layout goes from left to right, each
 * column starting 4 px after the one before it, so a changed width moves everything to its right.
 * Painting here adds the section heads in the strip left free above the views.
 */
#include "editors/FervaneUI.h"

#include "editors/TransferCurve.h"
#include "processors/FervaneProcessor.h"
#include "ui/StyleSheet.h"

FervaneUI::FervaneUI (FervaneProcessor& p)
    : processor (p), scope (&p), fftScope (&p.crossoverEQ.spectrumFeed), driveMeter (&p.in, "Drive"),
      postMeter (&p.out, "Post")
{
    // A slider's place in the array is its parameter's index, and the rest of the class looks
    // sliders up that way. Leaving a parameter out here would shift every later one.
    for (int i = 0; i < processor.getNumParams(); ++i)
    {
        auto* slider = sliders.add (new QM_Slider (processor.getParam (i)));
        slider->style = 7;
        addAndMakeVisible (slider);
    }

    // The meters' faders are Drive and Post Gain; both meters read on the same scale, so the output
    // shows the signal even though Post Gain only boosts (0..24 dB).
    addAndMakeVisible (driveMeter);
    driveMeter.setParameter (processor.getParam (FervaneProcessor::driveIndex), false);
    driveMeter.setMeterRange (meterMinDb, meterMaxDb);
    addAndMakeVisible (postMeter);
    postMeter.setParameter (processor.getParam (FervaneProcessor::postGainIndex), false);
    postMeter.setMeterRange (meterMinDb, meterMaxDb);

    for (int i :
         { (int) FervaneProcessor::mixIndex, (int) FervaneProcessor::fattenIndex, (int) FervaneProcessor::distBIndex,
           (int) FervaneProcessor::distCIndex, (int) FervaneProcessor::distDIndex, (int) FervaneProcessor::distEIndex })
        sliders[i]->forceKnob = true;

    sliders[FervaneProcessor::attackIndex]->setNameIfChanged ("A");
    sliders[FervaneProcessor::releaseIndex]->setNameIfChanged ("R");
    sliders[FervaneProcessor::thresholdIndex]->setNameIfChanged ("Level");

    addAndMakeVisible (scope);
    addAndMakeVisible (fftScope);
    transferCurve.reset (new TransferCurve (processor.compressor));
    addAndMakeVisible (*transferCurve);

    // Must stay last: the size change calls resized() at once, and that dereferences transferCurve
    // and the sliders.
    setSize (defaultWidth, defaultHeight);
}

FervaneUI::~FervaneUI() = default;

void FervaneUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const double wd = (double) w;

    driveMeter.setBounds (0, 0, meterWidth, h);

    const int left = driveMeter.getRight() + 4;
    const int viewHeight = (int) (h * 0.6);
    scope.setBounds (left, 12, (int) (wd * 0.4), viewHeight);

    const int y1 = scope.getBottom() + 4;
    // Five knobs share the scope's width: one, a gap of 0.2 knob, then four in a row, 5.2 widths
    // in all. At 600 px the scope is 240 wide and k is about 46.15, so the first knob is at 39 and
    // the others start at 94, 140, 186 and 232.
    const double k = wd * 0.4 / 5.2;
    sliders[FervaneProcessor::fattenIndex]->setBounds (left, y1, (int) k, h - y1);
    for (int j = 0; j < 4; ++j)
        sliders[FervaneProcessor::distBIndex + j]->setBounds ((int) (left + k * (1.2 + j)), y1, (int) k, h - y1);

    const int e = scope.getRight() + 4;
    fftScope.setBounds (e, 12, (int) (wd * 0.15), viewHeight);
    const int y2 = fftScope.getBottom() + 4;
    const int q = fftScope.getWidth() / 4;
    // Relies on four consecutive parameter indices from loIndex, as the loops from distBIndex and
    // thresholdIndex do from theirs. Reordering the parameters would put other knobs here.
    for (int j = 0; j < 4; ++j)
        sliders[FervaneProcessor::loIndex + j]->setBounds (e + j * q, y2, q, h - y2 - 4);

    const int c = fftScope.getRight() + 4;
    // Takes the width that is left once the output meter's column and its gap are set aside: at
    // 600 px, 600 - 377 - 35 - 4 = 184, so the meter ends exactly at the right edge.
    transferCurve->setBounds (c, 12, w - c - meterWidth - 4, viewHeight);
    const int y3 = transferCurve->getBottom() + 4;
    const int r = transferCurve->getWidth() / 4;
    for (int j = 0; j < 4; ++j)
        sliders[FervaneProcessor::thresholdIndex + j]->setBounds (c + j * r, y3, r, h - y3);

    const int post = transferCurve->getRight() + 4;
    postMeter.setBounds (post, 0, meterWidth, y3);
    const int y4 = postMeter.getBottom() + 4;
    sliders[FervaneProcessor::mixIndex]->setBounds (post, y4, meterWidth, h - y4 - 4);
}

void FervaneUI::paint (juce::Graphics& g)
{
    shiftColours();
    // The views start at y = 12, so a head 10 px high fills y = 2 to 12.
    const auto headOver = [] (const juce::Component& view) {
        return juce::Rectangle<float> ((float) view.getX(), (float) view.getY() - 10.0f, (float) view.getWidth(),
                                       10.0f);
    };
    drawSectionHead (g, *this, "Distortion", headOver (scope), false);
    drawSectionHead (g, *this, "Equalizer", headOver (fftScope), false);
    drawSectionHead (g, *this, "Compressor", headOver (*transferCurve), false);
}

void FervaneUI::drawSectionHead (juce::Graphics& g, juce::Component& panel, const juce::String& text,
                                 juce::Rectangle<float> area, bool)
{
    g.setColour (panel.findColour (StyleSheet::highlightColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setFont (makeFont (10.0f, juce::Font::italic));
    g.setColour (panel.findColour (StyleSheet::tintColourId));
    g.drawText (text, area.withTrimmedLeft (10.0f).withWidth (juce::jmax (0.0f, area.getWidth() - 20.0f)),
                juce::Justification::centred, false);
}
