/*
 * Draws an envelope as three Bezier curves and a sustain line, marks the modulator's position on
 * it, and lets vertical drags reshape the part under the pointer. Changes and resizes just flag
 * the path as stale; the next paint or mouse move rebuilds it and caches the stage lengths,
 * slopes, fractions and fit transform. The position marker and the hover band are computed from
 * that cache, so the rebuild has to come first. A press records the parameter values from which
 * the drag then works out new ones.
 */
#include "editors/ADSR_GenGraph.h"

#include <cmath>

#include "core/modulation/ADSRMod.h"
#include "editors/AutoModUI.h"
#include "ui/StyleSheet.h"
#include "ui/WaveShapePainter.h"

namespace
{
juce::Point<float> quadraticAt (juce::Point<float> a, juce::Point<float> c, juce::Point<float> b, float t) noexcept
{
    const float u = 1.0f - t;
    return a * (u * u) + c * (2.0f * u * t) + b * (t * t);
}
} // namespace

ADSR_GenGraph::ADSR_GenGraph (ADSRMod& modulatorToShow) : modulator (modulatorToShow)
{
    setName ("Envelope");
    // Also repaints on entry, which brings the hover band back when the pointer returns to the
    // segment it left; mouseMove sees no change then.
    setRepaintsOnMouseActivity (true);
    AutoModUI::installEdgeMask (*this);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    modulator.addChangeListener (this);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    modulator.removeChangeListener (this);
}

// Attack, decay and release share 0.8 of the width in proportion to their lengths, and sustain
// gets a fixed 0.2: 100, 300 and 400 ms give 0.1, 0.3, 0.2 and 0.4. The negated test also catches
// a NaN total, which returns before valid is set.
ADSR_GenGraph::Fractions ADSR_GenGraph::computeFractions (float a, float d, float r) noexcept
{
    Fractions f;
    const float total = a + d + r;
    if (! (total > 0.0f) || ! std::isfinite (total))
        return f;

    f.attack = 0.8f * juce::jmax (0.0f, a) / total;
    f.decay = 0.8f * juce::jmax (0.0f, d) / total;
    f.sustain = 0.2f;
    f.release = 0.8f * juce::jmax (0.0f, r) / total;
    f.valid = true;
    return f;
}

// A stage without a usable length counts as finished, so the marker sits at its end; 50 ms of 200
// gives 0.25.
float ADSR_GenGraph::stageProgress (float timeMs, float lengthMs) noexcept
{
    if (! (lengthMs > 0.0f) || ! std::isfinite (lengthMs))
        return 1.0f;
    const float t = timeMs / lengthMs;
    return std::isfinite (t) ? juce::jlimit (0.0f, 1.0f, t) : 0.0f;
}

// The bounds are running sums of the shares: with 0.1, 0.3, 0.2 and 0.4 of 200 px the segments end
// at 20, 80, 120 and 200. Past the right edge the current segment is kept.
int ADSR_GenGraph::segmentAt (float x, float w, const Fractions& f, int current) noexcept
{
    if (x < w * f.attack)
        return attackSegment;
    if (x < w * (f.attack + f.decay))
        return decaySegment;
    if (x < w * (f.attack + f.decay + f.sustain))
        return sustainSegment;
    if (x < w * (f.attack + f.decay + f.sustain + f.release))
        return releaseSegment;
    return current;
}

void ADSR_GenGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    pathOutOfDate = true;
    repaint();
}

void ADSR_GenGraph::resized()
{
    pathOutOfDate = true;
}

void ADSR_GenGraph::rebuildPath()
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // The lengths the modulator runs with (beat-synced ones already in ms).
    attackMs = modulator.getAttackMs();
    decayMs = modulator.getDecayMs();
    releaseMs = modulator.getReleaseMs();
    attackSlope = modulator.attackSlope.getValue();
    decaySlope = modulator.decaySlope.getValue();
    releaseSlope = modulator.releaseSlope.getValue();
    sustainY = (1.0f - modulator.sustain.getValue()) * h;
    fractions = computeFractions (attackMs, decayMs, releaseMs);

    // Emptied before the validity test, so unusable lengths leave no old curve behind; the flag is
    // cleared too, so nothing is retried until the next change or resize.
    envelope.clear();
    fitted.clear();
    fit = {};
    pathOutOfDate = false;
    if (! fractions.valid)
        return;

    const float xa = w * fractions.attack;
    const float xd = w * (fractions.attack + fractions.decay);
    const float xs = w * (fractions.attack + fractions.decay + fractions.sustain);

    // Each curve's control point sits midway in x, and the slope sets its height between the
    // stage's top and bottom: 0.5 gives a straight line, less pulls the curve up, more pulls it
    // down.
    envelope.startNewSubPath (0.0f, h);
    envelope.quadraticTo (xa / 2.0f, h * attackSlope, xa, 0.0f);
    envelope.quadraticTo ((xa + xd) / 2.0f, sustainY * decaySlope, xd, sustainY);
    envelope.lineTo (xs, sustainY);
    envelope.quadraticTo ((xs + w) / 2.0f, (h - sustainY) * releaseSlope + sustainY, w, h);

    const juce::Rectangle<float> area (4.0f, 8.0f, w - 8.0f, h - 16.0f);
    if (area.isEmpty() || envelope.getBounds().isEmpty())
        return;

    fit = envelope.getTransformToScaleToFit (area, false, juce::Justification::centred);
    fitted = envelope;
    fitted.applyTransform (fit);
}

// Has to use the same end and control points as rebuildPath, or the marker would leave the curve.
// The result is in coordinates before the fit, which the caller applies.
juce::Point<float> ADSR_GenGraph::pointOnStage (int stage, float t) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const float xa = w * fractions.attack;
    const float xd = w * (fractions.attack + fractions.decay);
    const float xs = w * (fractions.attack + fractions.decay + fractions.sustain);

    switch (stage)
    {
        case ADSRMod::attackStage: return quadraticAt ({ 0.0f, h }, { xa / 2.0f, h * attackSlope }, { xa, 0.0f }, t);
        case ADSRMod::decayStage:
            return quadraticAt ({ xa, 0.0f }, { (xa + xd) / 2.0f, sustainY * decaySlope }, { xd, sustainY }, t);
        case ADSRMod::releaseStage:
            return quadraticAt ({ xs, sustainY }, { (xs + w) / 2.0f, (h - sustainY) * releaseSlope + sustainY },
                                { w, h }, t);
        default: return { 0.0f, h };
    }
}

void ADSR_GenGraph::paintPosition (juce::Graphics& g)
{
    const auto shown = modulator.getDisplayValues();
    const auto accent = findColour (StyleSheet::accentColourId);

    // Sustain has no length to progress through, so its whole line is lit.
    if (shown.stage == ADSRMod::sustainStage)
    {
        const float xd = (float) getWidth() * (fractions.attack + fractions.decay);
        const float xs = xd + (float) getWidth() * fractions.sustain;
        const auto from = juce::Point<float> (xd, sustainY).transformedBy (fit);
        const auto to = juce::Point<float> (xs, sustainY).transformedBy (fit);
        g.setColour (accent);
        g.drawLine ({ from, to }, 1.0f);
        return;
    }

    float lengthMs = 0.0f;
    switch (shown.stage)
    {
        case ADSRMod::attackStage: lengthMs = attackMs; break;
        case ADSRMod::decayStage: lengthMs = decayMs; break;
        case ADSRMod::releaseStage: lengthMs = releaseMs; break;
        default: return;
    }

    const auto at = pointOnStage (shown.stage, stageProgress (shown.stageTimeMs, lengthMs)).transformedBy (fit);
    // An output of 0.5 gives a radius of 7.5, where the gradient reaches full transparency.
    const float radius = 7.0f * modulator.getLastOutput() + 4.0f;
    g.setGradientFill (juce::ColourGradient (accent, at, accent.withAlpha (0.0f), at.translated (0.0f, radius), true));
    g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (at));
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    shiftColours();
    if (pathOutOfDate)
        rebuildPath();
    if (! fractions.valid)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    paintWaveShape (g, *this, fitted, 0.9f * h);
    paintPosition (g);

    if (pointerInside && hovered != noSegment)
    {
        // Indexed by segment number, so the segments have to run from 1 to 4 in time order. With
        // shares 0.1, 0.3, 0.2 and 0.4, sustain spans 0.4 to 0.6; at w = 208 that is 84 to 124,
        // the same inset the fit gives the curve.
        const float shares[] = { 0.0f, fractions.attack, fractions.decay, fractions.sustain, fractions.release };
        float start = 0.0f;
        for (int i = 1; i < hovered; ++i)
            start += shares[i];
        const float end = start + shares[hovered];
        const float x0 = (w - 8.0f) * start + 4.0f, x1 = (w - 8.0f) * end + 4.0f;
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.13f));
        g.fillRect (juce::Rectangle<float> (x0, 4.0f, x1 - x0, h - 8.0f));
    }
    lastPaintedHover = hovered;

    AutoModUI::drawSheenOverlay (g, *this);
}

void ADSR_GenGraph::mouseEnter (const juce::MouseEvent& e)
{
    pointerInside = true;
    mouseMove (e);
}

void ADSR_GenGraph::mouseExit (const juce::MouseEvent&)
{
    pointerInside = false;
    repaint();
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    if (pathOutOfDate)
        rebuildPath();
    hovered = segmentAt (e.position.x, (float) getWidth(), fractions, hovered);
    if (hovered != lastPaintedHover)
        repaint();
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    pressAttackSlope = modulator.attackSlope.getValue();
    pressDecaySlope = modulator.decaySlope.getValue();
    pressSustain = modulator.sustain.getValue();
    pressReleaseSlope = modulator.releaseSlope.getValue();
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the press, not from the last event, so nothing accumulates; 100 px covers the
    // full range.
    const float d = (float) e.getDistanceFromDragStartY() / 100.0f;
    const auto set = [] (MidiParam& p, float v) { p.setNormalisedValue (juce::jlimit (0.0f, 1.0f, v), true, 0); };

    // JUCE sends no mouseMove while a button is held, so a drag stays with the segment it began
    // on. Sustain subtracts because upward distances are negative: 30 px up from 0.5 gives 0.8.
    switch (hovered)
    {
        case attackSegment: set (modulator.attackSlope, pressAttackSlope + d); break;
        case decaySegment: set (modulator.decaySlope, pressDecaySlope + d); break;
        case sustainSegment: set (modulator.sustain, pressSustain - d); break;
        case releaseSegment: set (modulator.releaseSlope, pressReleaseSlope + d); break;
        default: break;
    }
    repaint();
}
