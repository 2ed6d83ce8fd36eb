/*
 * Plots a compressor's static curve together with the levels that recently passed through it. Each
 * paint recomputes the curve from the processor, ages the trail of old dots, then takes new level
 * pairs from the processor's two queues and draws them into one of two images that swap roles from
 * paint to paint. The same level pairs feed the density bars and the position of the newest dot,
 * so what the view shows advances with painting. On the mouse side, a press opens parameter
 * gestures, a drag writes through the references that the press stored, and endGestures() closes
 * them on release, on another press or on destruction.
 */
#include "editors/TransferCurve.h"

#include <cmath>

#include "core/parameters/MidiParam.h"
#include "processors/CompressorProcessor.h"
#include "ui/StyleSheet.h"

namespace
{
/** The pixel scale the context draws at (1 on a plain screen, 2 on a doubled one). */
float physicalScaleOf (juce::Graphics& g)
{
    // The upper limit bounds the memory of the trail images, which are allocated at this scale: a
    // 400 x 300 view at scale 2 needs 800 x 600 pixels.
    return juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}
} // namespace

// The trail images start with a real size because resized() rescales what is there and
// drawTrails() divides by the previous image's size, even if the view has never reached 30 x 30
// px.
TransferCurve::TransferCurve (CompressorProcessor& p)
    : processor (p), trails { juce::Image (juce::Image::ARGB, 400, 400, true),
                              juce::Image (juce::Image::ARGB, 400, 400, true) }
{
    // Both rings get their full length here, as they are addressed by slot and not grown later.
    inputRing.insertMultiple (0, 0.0f, ringSize);
    outputRing.insertMultiple (0, 0.0f, ringSize);
#if JUCE_LINUX
    // The framework's Linux build decodes its dragging-hand image with undefined shifts: the plain hand.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
#else
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
#endif
}

TransferCurve::~TransferCurve()
{
    // A view deleted mid-drag still ends the gestures its press began.
    endGestures();
}

//==============================================================================
float TransferCurve::positionToLevel (float fraction) noexcept
{
    // The power gives more room to the loud end: halfway down is 0.5^1.5 = 0.354, so -21.2 dB, and
    // the lower half of the view holds the remaining 39 dB or so.
    return std::pow (juce::jlimit (0.0f, 1.0f, fraction), curvePower) * levelRange;
}

// Dividing by the negative range turns a level into a fraction from the top: -30 dB gives 0.5,
// then 0.5^(1/1.5) = 0.63. Levels above 0 dB give a negative fraction, which the clamp brings to 0
// before the power is taken.
float TransferCurve::levelToPosition (float db) noexcept
{
    // Continuous at both ends: 0 dB and above on the top (right) edge, -60 dB and below on the other.
    return std::pow (juce::jlimit (0.0f, 1.0f, db / levelRange), 1.0f / curvePower);
}

float TransferCurve::levelToY (float db) const noexcept
{
    return (float) getHeight() * levelToPosition (db);
}

//==============================================================================
void TransferCurve::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;

    // Rescaling keeps the dots already drawn, so the trail survives a resize.
    for (auto& image : trails)
        image = image.rescaled (juce::roundToInt ((float) w * trailScale), juce::roundToInt ((float) h * trailScale));

    // The gradient runs from the bottom edge (stop 0) to the top (stop 1). With the 59 stops added
    // below it has 61 colours; these are placeholders that drawDensityBars() overwrites by index,
    // so only the number and positions of the stops matter here.
    inputDensityColours = juce::ColourGradient (juce::Colour (0xff808080), 0.0f, (float) h, juce::Colour (0xff808080),
                                                0.0f, 0.0f, false);
    for (int i = 1; i < densitySize; ++i)
        inputDensityColours.addColour ((double) i / (double) densitySize, juce::Colour (0xff008000));
    outputDensityColours = inputDensityColours;
}

void TransferCurve::rebuildCurve()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    curvePath.clear();
    // Empty sub-paths fix the bounds to the component.
    curvePath.startNewSubPath (0.0f, 0.0f);
    curvePath.startNewSubPath (w, h);
    // This last sub-path is also where the curve starts, at the bottom left corner.
    curvePath.startNewSubPath (0.0f, h);
    for (int c = 0; c < getWidth(); ++c)
    {
        // Column 0 stands for -60 dB, and the level rises towards 0 dB at the right edge.
        const float d = positionToLevel (1.0f - (float) c / w);
        const float gain = d > -100.0f ? processor.getLevelForInput (juce::Decibels::decibelsToGain (d, -100.0f))
                                       : 0.0f;
        // The processor's answer is subtracted in dB, so a positive value pulls the curve below
        // the unity diagonal. levelToY() clamps the result to the view.
        curvePath.lineTo ((float) c, levelToY (d - gain));
    }
}

void TransferCurve::paint (juce::Graphics& g)
{
    shiftColours();
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 1.0f || h < 1.0f)
        return;
    rebuildCurve();

    g.fillAll (findColour (StyleSheet::deepShadeColourId).withAlpha (0.66f));
    {
        juce::Path below;
        below.addTriangle (0.0f, h, w, 0.0f, w, h);
        const auto fill = findColour (StyleSheet::widgetFillColourId);
        // The gradient's second point is offset by 0.05 x (h, w), which is at right angles to the
        // diagonal's direction (w, -h) since h x w - w x h = 0. The fill therefore fades evenly
        // away from the diagonal at any aspect ratio.
        g.setGradientFill (juce::ColourGradient (fill.withAlpha (0.15f), w / 2.0f, h / 2.0f, fill.withAlpha (0.0f),
                                                 w / 2.0f + 0.05f * h, h / 2.0f + 0.05f * w, false));
        g.fillPath (below);
    }

    // Has to run before the dots are drawn: it may replace both images, and it clears the current
    // one.
    drawTrails (g, physicalScaleOf (g));

    // This paint's dots and bars go into the current trail image: they show from the next paint on.
    {
        auto& current = trails[(size_t) (whichTrail ? 1 : 0)];
        juce::Graphics tg (current);
        // Lets drawDots() and drawDensityBars() work in component units whatever the pixel size of
        // the image.
        tg.addTransform (
            juce::AffineTransform::scale ((float) current.getWidth() / w, (float) current.getHeight() / h));
        drawDots (tg);
        drawDensityBars (tg);
    }

    g.setColour (findColour (StyleSheet::widgetFillColourId));
    g.strokePath (curvePath, juce::PathStrokeType (1.75f));

    // The newest level, and its gain change as a line from the unity diagonal.
    const auto accent = findColour (StyleSheet::accentColourId);
    // Read after drawDots(), which has just updated both fractions. If no new levels arrived, they
    // still hold the last dot.
    const float x = currentInputX * w, y = (1.0f - currentOutputY) * h;
    const auto dot = juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ x, y });
    g.setColour (accent.withAlpha (0.5f).withRotatedHue (0.1f * currentInputX));
    g.fillEllipse (dot);
    g.setColour (accent.withAlpha (1.0f).withRotatedHue (0.12f * currentInputX));
    g.drawEllipse (dot, 1.0f);
    // Equal input and output would put the dot on the diagonal, at (1 - currentInputX) x h, so the
    // length of this line shows the gain change.
    g.drawLine (x, (1.0f - currentInputX) * h, x, y, 2.0f);

    const float thresholdY = levelToY (processor.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue());
    g.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.4f));
    g.drawLine (4.0f, thresholdY, w - 4.0f, thresholdY, 1.75f);

    // Flipped last, because drawTrails() and the dot drawing above must agree on which image is
    // current. The image just filled is the previous one in the next paint.
    whichTrail = ! whichTrail;
}

void TransferCurve::drawTrails (juce::Graphics& g, float physicalScale)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    // Trails follow the screen's pixel density, so dots stay sharp on a doubled display.
    if (physicalScale != trailScale && w >= 30.0f && h >= 30.0f)
    {
        // The new images start transparent, so a change of scale drops the old trail.
        trailScale = physicalScale;
        for (auto& image : trails)
            image = juce::Image (juce::Image::ARGB, juce::roundToInt (w * trailScale),
                                 juce::roundToInt (h * trailScale), true);
    }

    auto& current = trails[(size_t) (whichTrail ? 1 : 0)];
    auto& previous = trails[(size_t) (whichTrail ? 0 : 1)];
    // The faded image is copied into the current one below, so the loss adds up over paints: after
    // ten of them a dot keeps 0.9^10, about 35 %, of its alpha.
    previous.multiplyAllAlphas (0.9f);

    // The older dots drift towards the bottom centre as they fade (the current image is cleared first,
    // so only the previous one needs fading).
    current.clear (current.getBounds());
    {
        juce::Graphics cg (current);
        const float iw = (float) current.getWidth(), ih = (float) current.getHeight();
        // The first scale only matches the image sizes. The second shrinks by 0.5 % around a point
        // 90 % down the middle, so a dot 200 pixels from it moves 1 pixel per paint.
        cg.drawImageTransformed (
            previous, juce::AffineTransform::scale ((float) current.getWidth() / (float) previous.getWidth(),
                                                    (float) current.getHeight() / (float) previous.getHeight())
                          .scaled (0.995f, 0.995f, iw / 2.0f, ih * 0.9f));
    }
    g.drawImage (previous, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void TransferCurve::drawDots (juce::Graphics& g)
{
    // Reset first, so that the early returns below report no dots.
    lastDotCount = 0;
    LockFreeQueue::Ptr inQueue = processor.inputLevelQueue, outQueue = processor.outputLevelQueue;
    if (inQueue == nullptr || outQueue == nullptr)
        return;
    // Fewer than five ready pairs are left in the queues for a later paint.
    if (juce::jmin (inQueue->getNumReady(), outQueue->getNumReady()) <= 4)
        return;

    // Both rings take every ready value (the oldest beyond the ring's size dropped), so a long pause
    // never asks for more points than a ring holds.
    const int count = juce::jmin (inQueue->readIntoRing (inputRing, ringPosition),
                                  outQueue->readIntoRing (outputRing, ringPosition));
    if (count <= 0)
        return;

    const float w = (float) getWidth();
    const float thresholdY = levelToY (processor.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue());
    const auto accent = findColour (StyleSheet::accentColourId);

    // Runs from oldest to newest, so newer dots cover older ones and the last pass leaves the
    // newest position in currentInputX and currentOutputY.
    for (int i = 0; i < count; ++i)
    {
        // The decay is per level pair and not per paint: a bin that is not hit again falls to
        // about half after 23 pairs.
        for (int j = 0; j < densitySize; ++j)
        {
            inputDensity[(size_t) j] *= 0.97f;
            outputDensity[(size_t) j] *= 0.97f;
        }

        // Wraps at the ring's end: with ringPosition 510, the value at i = 3 is in slot 1.
        const int index = (ringPosition + i) % ringSize;
        const float x = 1.0f - levelToPosition (juce::Decibels::gainToDecibels (inputRing[index], -100.0f));
        const float outDb = juce::Decibels::gainToDecibels (outputRing[index], -100.0f);
        const float y = 1.0f - levelToPosition (outDb);
        // x lies in 0..1, so the bin lies in 0..59. An input of -30 dB gives x = 0.37 and bin 21.
        inputDensity[(size_t) (int) (59.0f * x)] = 1.0f;
        outputDensity[(size_t) (int) (59.0f * y)] = 1.0f;

        const float dotY = levelToY (outDb);
        // Alpha rises from 0.297 for the oldest dot to 0.33 for the newest; a single dot counts as
        // newest, which avoids dividing by zero.
        const float alpha = ((count > 1 ? (float) i / (float) (count - 1) : 1.0f) * 0.1f + 0.9f) * 0.33f;
        g.setColour (accent.withAlpha (alpha).withRotatedHue (std::abs (dotY - thresholdY) / 40.0f * 0.03f));
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ x * w, dotY }));

        currentInputX = x;
        currentOutputY = y;
    }

    ringPosition = (ringPosition + count) % ringSize;
    lastDotCount = count;
}

void TransferCurve::drawDensityBars (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto accent = findColour (StyleSheet::accentColourId);

    const auto colourFor = [&accent] (const std::array<float, densitySize>& density, int i)
    {
        // The gradients have one stop more than there are bins, so the last stop, at the top edge,
        // reads as density 0 and stays transparent.
        const float d = i < densitySize ? density[(size_t) i] : 0.0f;
        return accent.withAlpha (d).withRotatedHue (0.2f * d);
    };
    for (int i = 0; i < inputDensityColours.getNumColours(); ++i)
        inputDensityColours.setColour (i, colourFor (inputDensity, i));
    for (int i = 0; i < outputDensityColours.getNumColours(); ++i)
        outputDensityColours.setColour (i, colourFor (outputDensity, i));

    g.setGradientFill (inputDensityColours);
    g.fillRect (0.0f, 0.0f, 4.0f, h);
    g.setGradientFill (outputDensityColours);
    g.fillRect (w - 4.0f, 0.0f, 4.0f, h);
}

//==============================================================================
void TransferCurve::mouseDown (const juce::MouseEvent& e)
{
    // Closes a gesture still open from an earlier press before the references to it are
    // overwritten.
    endGestures();
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    // The press places the threshold through the view's level axis; the drag that follows moves it
    // linearly over the parameter's range, so the first drag step may jump.
    if (auto* threshold = processor.getParam (CompressorProcessor::thresholdIndex))
    {
        threshold->beginGesture();
        thresholdGesture = threshold;
        // Halfway down the view sets about -21.2 dB here, matching where the threshold line is
        // drawn.
        threshold->setCurrentValue (positionToLevel ((float) e.y / h));
    }
    if (auto* ratio = processor.getParam (CompressorProcessor::ratioIndex))
    {
        ratio->beginGesture();
        ratioGesture = ratio;
        ratio->setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) e.x / w), true);
    }
}

void TransferCurve::mouseDrag (const juce::MouseEvent& e)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    // The weak reference yields null if the parameter has been deleted since the press. The clamp
    // is needed because a drag can leave the view: y = -20 in a 200 px view gives 1.1, which
    // becomes 1.
    if (auto* threshold = thresholdGesture.get())
        threshold->setNormalisedValue (juce::jlimit (0.0f, 1.0f, 1.0f - (float) e.y / h), true);
    if (auto* ratio = ratioGesture.get())
        ratio->setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) e.x / w), true);
}

void TransferCurve::mouseUp (const juce::MouseEvent&)
{
    endGestures();
}

void TransferCurve::endGestures()
{
    if (auto* p = thresholdGesture.get())
        p->endGesture();
    if (auto* p = ratioGesture.get())
        p->endGesture();
    // Clearing the references makes a repeated call do nothing, so each gesture begun is ended
    // once.
    thresholdGesture = nullptr;
    ratioGesture = nullptr;
}
