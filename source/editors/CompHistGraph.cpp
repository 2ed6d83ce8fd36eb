/*
 * Draws a compressor's scrolling level and gain history, and lets the threshold and the divider
 * between the two zones be dragged. Each paint calls updateHistory, which moves points from the
 * processor's three queues into rings that share one write position; drawNewColumns then scrolls
 * the cached image and draws only the columns asked for. The backdrop goes under that image, the
 * overlay and the sheen over it. Drawing and mouse handling use the same scale functions, so
 * levelToY and yToLevel must stay inverses. Whatever invalidates the drawn columns sets
 * backgroundDirty, which makes the next update redraw them all from the rings.
 */
#include "editors/CompHistGraph.h"

#include <cmath>

#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "processors/CompressorProcessor.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

namespace
{
const juce::Identifier infoEnabledId { "infoEnabled" };
const juce::Identifier separatorId { "graph_separator_prop" };
const juce::Colour lightBlue { 0xffadd8e6 };

// Distances below 0 dB, written as positive numbers; drawGrids negates them before asking for a
// position.
constexpr float levelGrid[] = { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 };
constexpr float labelList[] = { 0, 1, 3, 6, 12, 24, 48, 60 };

// Exact comparison is enough because the callers pass the literals of levelGrid. Of those, 9, 18,
// 36 and 60 count as minor and get the fainter line.
bool isMajor (float a) noexcept
{
    for (float m : { 0.0f, 1.0f, 3.0f, 6.0f, 12.0f, 24.0f, 48.0f })
        if (a == m)
            return true;
    return false;
}

/** A vertical gradient from y0 to y1 through five colours at 0, s - 0.03, s, s + 0.03 and 1. */
juce::ColourGradient fiveStops (float y0, float y1, float s, const juce::Colour (&c)[5])
{
    // s needs more than 0.03 of room on both sides to keep the stops in order and inside 0..1;
    // drawNewColumns clamps it to 0.1..0.9 for this.
    juce::ColourGradient gradient (c[0], 0.0f, y0, c[4], 0.0f, y1, false);
    gradient.addColour ((double) (s - 0.03f), c[1]);
    gradient.addColour ((double) s, c[2]);
    gradient.addColour ((double) (s + 0.03f), c[3]);
    return gradient;
}
} // namespace

//==============================================================================
CompHistGraph::ZoomButton::ZoomButton (CompressorProcessor& p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
}

void CompHistGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // The drag is measured from this rate, so going back to the press position restores it.
    rateAtMouseDown = processor.historyRate.load();
}

void CompHistGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto d = e.getOffsetFromDragStart();
    // Right and up raise the rate by 200 per pixel, as y grows downwards: from 100, moving 3 px
    // right and 2 px up gives 1100.
    processor.historyRate.store (
        juce::jlimit (20.0f, 2000.0f, rateAtMouseDown + 200.0f * (float) d.x - 200.0f * (float) d.y));
    repaint();
}

void CompHistGraph::ZoomButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    // The icon's size shows the rate: its radius is a quarter of the width at 100 and about 0.47
    // of it at 2000, so it stays inside the square button.
    const float r = (processor.historyRate.load() - 100.0f) / 2000.0f * 0.23f * w + 0.25f * w;
    // Under a look-and-feel that is not a StyleSheet there is no icon to draw, and the button
    // stays blank but usable.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->zoomInIcon.drawWithin (g, { w / 2.0f - r, w / 2.0f - r, 2.0f * r, 2.0f * r },
                                      juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==============================================================================
CompHistGraph::CompHistGraph (CompressorProcessor& p) : zoomButton (p), processor (p)
{
    inputHistory.insertMultiple (0, floorLevel, historyLength);
    outputHistory.insertMultiple (0, floorLevel, historyLength);
    gainHistory.insertMultiple (0, 1.0f, historyLength);

    const auto settings = processor.getSettingsTree();
    // A stored position outside the limits is pulled back in, and 0.33 applies when nothing is
    // stored.
    separator = juce::jlimit (minSeparator, maxSeparator, (float) settings.getProperty (separatorId, 0.33f));

    infoButton.setClickingTogglesState (true);
    // Restoring the state is not a click, so no notification is sent.
    infoButton.setToggleState ((bool) settings.getProperty (infoEnabledId, true), juce::dontSendNotification);
    infoButton.setColour (juce::TextButton::buttonColourId, lightBlue);
    infoButton.setColour (juce::TextButton::buttonOnColourId, lightBlue);
    infoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    infoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    infoButton.onClick = [this] { repaint(); };
    addAndMakeVisible (infoButton);
    addAndMakeVisible (zoomButton);
}

CompHistGraph::~CompHistGraph()
{
    // The editor can be closed in the middle of a drag; the gesture begun in mouseDown must still
    // be ended.
    if (auto* p = thresholdGrab.get())
        p->endGesture();

    // Info state and divider position are stored when the graph goes away. Passing no undo manager
    // keeps this out of the undo history.
    auto settings = processor.getSettingsTree();
    settings.setProperty (infoEnabledId, infoButton.getToggleState(), nullptr);
    settings.setProperty (separatorId, separator, nullptr);
}

MidiParam& CompHistGraph::thresholdParam() const
{
    return *processor.getParam (CompressorProcessor::thresholdIndex);
}

float CompHistGraph::thresholdDb() const
{
    return thresholdParam().getCurrentValue();
}

//==============================================================================
float CompHistGraph::levelToY (float db) const noexcept
{
    // 0 dB sits 10 px below the divider and the floor 4 px above the bottom edge. The exponent 2/3
    // gives loud levels more room: an eighth of the way to the floor is already a quarter of the
    // way down. With a height of 300 and the divider at 0.3, top is 100, the span is 196 and that
    // level lands at y = 149. Levels above 0 dB stay at the top.
    const float h = (float) getHeight();
    const float top = h * separator + 10.0f;
    return top + (h - top - 4.0f) * std::pow (juce::jlimit (0.0f, 1.0f, db / floorLevel), 2.0f / 3.0f);
}

float CompHistGraph::yToLevel (float y) const noexcept
{
    // Undoes levelToY with the reciprocal exponent: y = 149 in the same layout is a quarter of the
    // span, and 0.25 to the power 1.5 is an eighth of the floor level.
    const float h = (float) getHeight();
    const float top = h * separator + 10.0f;
    const float span = h - top - 4.0f;
    // With the divider so low that no level zone is left, the division below would fail, so 0 dB
    // is returned.
    if (span <= 0.0f)
        return 0.0f;
    // Whole rows only, so a level changes in steps of one pixel. Cutting off the fraction can land
    // just above top, which the clamp in the next line catches.
    const float row = (float) (int) juce::jlimit (top, top + span, y);
    return std::pow (juce::jlimit (0.0f, 1.0f, (row - top) / span), 1.5f) * floorLevel;
}

float CompHistGraph::gainToY (float gainDb) const noexcept
{
    // The scale follows the threshold: at -20 dB it ends at -30 dB, and with a zone 120 px high, 0
    // dB is at y = 4, -3.75 dB at y = 29 and -30 dB or less at y = 104. The limit of -3 keeps the
    // divisor away from zero when the threshold is at 0 dB.
    const float zone = (float) getHeight() * separator;
    const float c = juce::jmin (1.5f * thresholdDb(), -3.0f);
    const float y = (zone - 16.0f - 4.0f)
                        * std::pow (juce::jlimit (0.0f, 1.0f, juce::jlimit (c, 0.0f, gainDb) / c), 2.0f / 3.0f)
                    + 4.0f;
    // In a very low zone the span above turns negative, and this keeps the result inside the zone.
    return juce::jlimit (0.0f, juce::jmax (0.0f, zone), y);
}

// With 400 points, -3 becomes 397 and 405 becomes 5.
int CompHistGraph::wrap (int index) const noexcept
{
    // Non-negative for any offset: a write position behind the points asked for wraps to the end.
    return ((index % historyLength) + historyLength) % historyLength;
}

// Offsets are relative to the next slot to be written, so -1 is the newest point and
// -historyLength the oldest.
float CompHistGraph::inputAt (int offset) const noexcept
{
    return inputHistory[wrap (writePosition + offset)];
}
float CompHistGraph::outputAt (int offset) const noexcept
{
    return outputHistory[wrap (writePosition + offset)];
}
float CompHistGraph::gainAt (int offset) const noexcept
{
    return gainHistory[wrap (writePosition + offset)];
}

int CompHistGraph::offsetForColumn (int x) const noexcept
{
    // The newest point is drawn in the last column; one column per point to the left of it.
    const int w = juce::jmax (1, getWidth());
    // For a width of 400, column 399 gives -1 and column 0 gives -400; columns outside the graph
    // use the nearest edge.
    return juce::jlimit (0, w - 1, x) - w;
}

bool CompHistGraph::isHovered() const
{
    // The framework asks the system pointer; the events' own record covers pointers it does not see.
    return pointerInside || isMouseOver (true);
}

// Hovering freezes the history so that the values under the pointer can be read; a stopped
// transport freezes it too.
bool CompHistGraph::isPaused() const
{
    return isHovered() || ! sharedData->playHead.getPositionInfo().getIsPlaying();
}

//==============================================================================
void CompHistGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    // Returns before anything is touched, so the image and the rings keep their last usable sizes.
    if (w < 30 || h < 30)
        return;

    if (historyImage.getWidth() != w * pixelScale || historyImage.getHeight() != h * pixelScale)
        historyImage = juce::Image (juce::Image::ARGB, w * pixelScale, h * pixelScale, true);

    // There is one point per pixel column, so a new width changes the rings' length and the old
    // indices lose their meaning. All three rings restart filled, and the write position goes back
    // to 0 because it could lie beyond a shorter ring.
    historyLength = w;
    inputHistory.clearQuick();
    outputHistory.clearQuick();
    gainHistory.clearQuick();
    inputHistory.insertMultiple (0, floorLevel, historyLength);
    outputHistory.insertMultiple (0, floorLevel, historyLength);
    gainHistory.insertMultiple (0, 0.0f, historyLength);
    writePosition = 0;
    backgroundDirty = true;

    zoomButton.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}

void CompHistGraph::lookAndFeelChanged()
{
    // Colours are baked into the history image, so the columns already drawn have to be drawn
    // again.
    backgroundDirty = true;
}

void CompHistGraph::updateHistory()
{
    if (! isReadyToPaint())
        return;

    // A paused graph leaves the queues alone but still redraws when it is dirty, for instance
    // after the divider has moved, using the points it already holds.
    const bool paused = isPaused();
    if (paused && ! backgroundDirty)
        return;

    // Waits for at least four new input points unless a full redraw is due.
    if (processor.inputLevelDbQueue->getNumReady() <= 3 && ! backgroundDirty)
        return;

    int n = 0;
    if (! paused)
    {
        // Each queue hands over at most the history's length (its oldest surplus is dropped).
        const int a = processor.inputLevelDbQueue->readIntoRing (inputHistory, writePosition);
        const int b = processor.gainHistoryQueue->readIntoRing (gainHistory, writePosition);
        const int c = processor.outputLevelDbQueue->readIntoRing (outputHistory, writePosition);
        // The three queues can hand over different counts. Advancing by the smallest, 6 for 7, 6
        // and 7, keeps the shared position from passing a slot that one of the rings has not
        // filled.
        n = juce::jmin (a, b, c);
        writePosition = wrap (writePosition + n);
    }

    // Columns are logical pixels, while the image is pixelScale times as wide. Before an image
    // exists its width is 0, so k ends at 0 and nothing is drawn.
    const int columns = historyImage.getWidth() / pixelScale;
    int k = backgroundDirty ? columns : n;
    backgroundDirty = false;
    k = juce::jmin (k, columns, historyLength);
    if (k > 0)
        drawNewColumns (k, n);
}

void CompHistGraph::drawNewColumns (int k, int)
{
    const int columns = historyImage.getWidth() / pixelScale;
    const int imageW = historyImage.getWidth(), imageH = historyImage.getHeight();
    // Shifts what is already drawn to the left and clears the strip on the right. With 400 columns
    // at scale 2 and k = 5, 790 px move by 10 and the last 10 are cleared. When all columns are
    // new there is nothing worth moving.
    const int shift = k * pixelScale;
    if (k < columns)
        historyImage.moveImageSection (0, 0, shift, 0, imageW - shift, imageH);
    historyImage.clear ({ imageW - shift, 0, shift, imageH });

    const float w = (float) columns, h = (float) getHeight();
    juce::Path input, output, gain;
    // Each curve starts one column before the new ones, at the height where the last call ended,
    // so the pieces join without a gap. The last heights are updated in the loop for the next
    // call.
    input.startNewSubPath (w - (float) k - 1.0f, lastInputY);
    output.startNewSubPath (w - (float) k - 1.0f, lastOutputY);
    gain.startNewSubPath (w - (float) k - 1.0f, lastGainY);
    for (int i = 0; i < k; ++i)
    {
        // The k newest points, oldest first, end in the last column.
        const int offset = i - k;
        // For w = 400 and k = 5, offsets -5 to -1 go to x = 395 to 399.
        const float x = w - (float) k + (float) i;
        lastInputY = levelToY (inputAt (offset));
        lastOutputY = levelToY (outputAt (offset));
        lastGainY = gainToY (gainAt (offset));
        input.lineTo (x, lastInputY);
        output.lineTo (x, lastOutputY);
        gain.lineTo (x, lastGainY);
    }

    juce::Graphics g (historyImage);
    // From here on coordinates are logical pixels, whatever the image's density.
    g.addTransform (juce::AffineTransform::scale ((float) pixelScale));
    // Only the new columns and the one they join are open to drawing; the width of a stroke could
    // otherwise spill onto older columns and darken them a second time.
    g.reduceClipRegion (juce::Rectangle<int> ((int) w - k - 1, 0, k + 1, (int) h));

    // The threshold's height as a share of the graph: the middle stops of the fill gradients sit
    // there, so the colours change where a curve crosses the threshold.
    const float s = juce::jlimit (0.1f, 0.9f, levelToY (thresholdDb()) / juce::jmax (1.0f, h));
    const auto deep = findColour (StyleSheet::deepShadeColourId);
    const auto b = findColour (StyleSheet::panelColourId).withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    const auto o = findColour (StyleSheet::widgetFillColourId).withRotatedHue (0.02f);
    const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    // Works on a copy, because the open curve is still needed for its outline. x0 and x1 must be
    // the curve's first and last x, or the sides of the area would slant.
    const auto closedDown = [h] (const juce::Path& p, float x0, float x1)
    {
        juce::Path area (p);
        area.lineTo (x1, h);
        area.lineTo (x0, h);
        area.closeSubPath();
        return area;
    };
    const float x0 = w - (float) k - 1.0f, x1 = w - 1.0f;

    const juce::Colour inputFill[5] = { b.withMultipliedBrightness (0.4f), b.withMultipliedBrightness (0.3f),
                                        b.withMultipliedBrightness (0.1f), b.withMultipliedBrightness (0.0f),
                                        deep.withAlpha (0.0f) };
    // Painting order matters: the input goes first, the output covers it and the gain curve comes
    // last.
    g.setGradientFill (fiveStops (0.0f, h, s, inputFill));
    g.fillPath (closedDown (input, x0, x1));
    const juce::Colour inputLine[5] = { b.withMultipliedBrightness (0.5f), b.withMultipliedBrightness (0.9f),
                                        b.withMultipliedBrightness (1.2f), b, b.withMultipliedBrightness (0.0f) };
    g.setGradientFill (fiveStops (0.0f, h, s, inputLine));
    g.strokePath (input, line);

    // In the upward modes all stops of the output fill are translucent, so the input drawn beneath
    // stays visible through it.
    if (isUpwardMode (processor.compressorMode.load()))
    {
        const juce::Colour fill[5] = { o.interpolatedWith (juce::Colours::white, 0.75f).withAlpha (0.6f),
                                       o.withMultipliedBrightness (1.1f).withAlpha (0.5f),
                                       o.withMultipliedBrightness (0.9f).withAlpha (0.3f),
                                       findColour (StyleSheet::panelColourId).withAlpha (0.4f), deep.withAlpha (0.0f) };
        g.setGradientFill (fiveStops (0.0f, h, s, fill));
    }
    else
    {
        const juce::Colour fill[5] = { o.withRotatedHue (-0.02f),
                                       o.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), o,
                                       o.withRotatedHue (0.07f).withMultipliedBrightness (0.33f).withAlpha (0.5f),
                                       deep.withAlpha (0.5f) };
        g.setGradientFill (fiveStops (0.0f, h, s, fill));
    }
    g.fillPath (closedDown (output, x0, x1));
    const juce::Colour outputLine[5] = { o.withMultipliedBrightness (0.8f).withRotatedHue (0.07f),
                                         o.withMultipliedBrightness (0.8f).withRotatedHue (0.03f), o,
                                         o.withMultipliedBrightness (0.5f).withRotatedHue (-0.1f),
                                         deep.withAlpha (0.0f) };
    g.setGradientFill (fiveStops (0.0f, h, s, outputLine));
    g.strokePath (output, line);

    const auto accent = findColour (StyleSheet::accentColourId);
    // The gradient spans the gain zone above the divider; the jmax keeps its length from becoming
    // zero.
    g.setGradientFill (juce::ColourGradient (accent, 0.0f, 0.0f,
                                             accent.withRotatedHue (0.1f).withMultipliedLightness (1.5f), 0.0f,
                                             juce::jmax (1.0f, h * separator), false));
    g.strokePath (gain, juce::PathStrokeType (0.7f));
}

//==============================================================================
void CompHistGraph::paint (juce::Graphics& g)
{
    shiftColours();

    // The history image follows the screen's pixel density, so lines stay sharp on a doubled display.
    const int scale = juce::jlimit (1, 4, juce::roundToInt (g.getInternalContext().getPhysicalPixelScaleFactor()));
    // A change of density needs a new, empty image, so all columns are redrawn from the rings.
    // This has to come before updateHistory, which fills the image in the same paint. Below 30 px
    // the existing image is kept, as in resized.
    if (scale != pixelScale && getWidth() >= 30 && getHeight() >= 30)
    {
        pixelScale = scale;
        historyImage = juce::Image (juce::Image::ARGB, getWidth() * pixelScale, getHeight() * pixelScale, true);
        backgroundDirty = true;
    }

    updateHistory();
    g.fillAll (findColour (StyleSheet::deepShadeColourId));
    drawBackdrop (g);
    // Dividing by pixelScale brings the image back to its logical size, one image pixel per screen
    // pixel at whole-number scales.
    g.drawImage (historyImage, juce::Rectangle<float> (0.0f, 0.0f, (float) historyImage.getWidth() / (float) pixelScale,
                                                       (float) historyImage.getHeight() / (float) pixelScale));
    if (isInfoOn() || isHovered())
        drawOverlay (g);
    drawSheen (g, *this);
}

void CompHistGraph::drawBackdrop (juce::Graphics& g)
{
    const float h = (float) getHeight(), zone = h * separator;
    if (h - zone <= 0.0f)
        return;

    const auto deep = findColour (StyleSheet::deepShadeColourId);
    const auto c = findColour (StyleSheet::accentColourId);
    const auto mode = processor.compressorMode.load();
    const float t = thresholdDb();
    // The processor's own curve supplies the reference values: here its result at the threshold,
    // below its result at -60 dB for upward modes or at 0 dB for the others. Both are used as
    // divisors, and the lower limit of 1 keeps them off zero.
    const float knee = juce::jlimit (
        1.0f, 6.0f, std::abs (processor.getLevelForInput (juce::Decibels::decibelsToGain (t, -100.0f))));
    const float most = juce::jlimit (1.0f, 60.0f,
                                     std::abs (processor.getLevelForInput (isUpwardMode (mode) ? 0.001f : 1.0f)));

    // Both ends are transparent. The area above the divider takes the first colour, so the fillAll
    // below leaves the gain zone untouched.
    juce::ColourGradient gradient (deep.withAlpha (0.0f), 0.0f, zone, deep.withAlpha (0.0f), 0.0f, h, false);
    // One colour stop every 5 px: a level zone of 180 px gets 36.
    for (float y = zone; y < h; y += 5.0f)
    {
        const float level = yToLevel (y);
        const float d = level > -100.0f ? processor.getLevelForInput (juce::Decibels::decibelsToGain (level, -100.0f))
                                        : 0.0f;
        // The result relative to the threshold, 0.25 for -6 at a threshold of -24. A threshold of
        // 0 dB would divide by zero and gets a small fixed value.
        const float e = t != 0.0f ? juce::jlimit (0.0f, 1.0f, std::abs (d / t)) : 0.001f;
        const float gNorm = juce::jlimit (0.0f, 1.0f, std::abs (d / most));
        const float f = 1.0f - juce::jlimit (0.0f, 1.0f, std::abs (d - knee) / knee);
        // Upward modes give the first colouring to levels above the threshold, the others to
        // levels below it.
        const bool quietSide = isUpwardMode (mode) ? level > t : level < t;
        const auto colour =
            quietSide ? c.withRotatedHue (-0.2f * gNorm).withMultipliedAlpha (f).withMultipliedBrightness (0.8f)
                      : c.withRotatedHue (-0.5f * e)
                            .withMultipliedAlpha (1.0f - gNorm)
                            .withMultipliedAlpha (1.0f - juce::jmin (2.0f * e, 1.0f));
        // A stop at 0 would replace the transparent first colour, so the stops stay strictly
        // between the ends.
        gradient.addColour ((double) juce::jlimit (0.01f, 0.99f, (y - zone) / (h - zone)), colour);
    }
    g.setGradientFill (gradient);
    g.fillAll();
}

void CompHistGraph::drawOverlay (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight(), zone = h * separator;

    // The pointer's last position outlives its exit, so with the transport stopped the readouts
    // stay where it was. At x = 0.1 or less they are left out.
    if ((isHovered() || ! sharedData->playHead.getPositionInfo().getIsPlaying()) && mousePosition.x > 0.1f)
        drawReadouts (g);

    const float thresholdY = levelToY (thresholdDb());
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.drawHorizontalLine ((int) thresholdY, 4.0f, w - 4.0f);

    // Dims the strip behind the scale labels, which are drawn later by drawGrids and therefore
    // stay on top.
    g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha (0.8f));
    g.fillRect (0.0f, 0.0f, 22.0f, h);

    // The separator with its grip.
    g.setColour (findColour (StyleSheet::deepShadeColourId));
    g.drawLine (0.0f, zone, w, zone, 6.0f);
    g.setColour (lightBlue.withAlpha (0.7f));
    g.drawLine (2.0f, zone - 2.0f, 10.0f, zone - 3.0f, 1.0f);
    g.drawLine (2.0f, zone + 2.0f, 10.0f, zone + 3.0f, 1.0f);
    g.drawLine (2.0f, zone, 18.0f, zone, 1.0f);
    g.drawLine (10.0f, zone - 3.0f, 18.0f, zone - 2.0f, 1.0f);
    g.drawLine (10.0f, zone + 3.0f, 18.0f, zone + 2.0f, 1.0f);

    drawGrids (g);

    if (isHovered())
    {
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (10.0f));
        g.drawText (juce::String (juce::roundToInt (std::abs (thresholdDb()))), 0, (int) thresholdY, 20, 20,
                    juce::Justification::centred, false);
    }
}

void CompHistGraph::drawReadouts (juce::Graphics& g)
{
    // A drag can carry the pointer outside the graph, so the column is clamped before it is used.
    const int x = juce::jlimit (0, getWidth() - 1, (int) mousePosition.x);
    const int offset = offsetForColumn (x);
    const auto text = findColour (StyleSheet::textColourId);
    const auto accent = findColour (StyleSheet::accentColourId);

    struct Readout
    {
        const char* prefix;
        float value;
        int y;
        juce::Colour dot;
    };
    // The dots use the same scale functions as the curves and so sit on them; input and output are
    // read on the level scale, gain on its own.
    const Readout readouts[] = {
        { "IN ", inputAt (offset), (int) levelToY (inputAt (offset)), text.withMultipliedBrightness (1.2f) },
        { "OUT ", outputAt (offset), (int) levelToY (outputAt (offset)), text.withMultipliedBrightness (1.2f) },
        { "GR ", gainAt (offset), (int) gainToY (gainAt (offset)), accent },
    };

    g.setFont (makeFont (12.0f));
    for (const auto& r : readouts)
    {
        const juce::Rectangle<float> box ((float) x + 3.0f, (float) r.y, 80.0f, 20.0f);
        g.setColour (findColour (StyleSheet::backgroundColourId).withAlpha (0.6f));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (r.dot);
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ (float) x, (float) r.y }));
        g.setColour (text);
        g.drawText (juce::String (r.prefix) + juce::String (r.value, 1) + " dB", box, juce::Justification::centred,
                    false);
    }
}

void CompHistGraph::drawGrids (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const auto gridColour = findColour (StyleSheet::widgetFillColourId);
    const auto line = [&] (float y, float value)
    {
        g.setColour (gridColour.withAlpha (isMajor (value) ? 0.2f : 0.1f));
        g.drawHorizontalLine ((int) y, 4.0f, w - 4.0f);
    };

    for (float a : levelGrid)
        line (levelToY (-a), a);

    g.setFont (makeFont (10.0f));
    g.setColour (findColour (StyleSheet::textColourId));
    // Starts far above the graph so that the first label always passes the distance test. After
    // that a label is drawn only if it is more than 10 px below the last one drawn, which thins
    // them out in a low graph.
    float lastLabel = -1000.0f;
    for (float l : labelList)
    {
        const float y = levelToY (-l) - 10.0f;
        if (y - lastLabel > 10.0f)
        {
            g.drawText (juce::String ((int) l), 0, (int) y, 20, 20, juce::Justification::centred, false);
            lastLabel = y;
        }
    }

    // Follows the range of gainToY: a threshold of -20 dB gives 30, so the lines go up to 24.
    // Values beyond the range would all pile up on its last row.
    const float most = juce::jlimit (6.0f, 60.0f, -1.5f * thresholdDb());
    for (float d : levelGrid)
        if (d <= most)
            line (gainToY (-d), d);

    g.setColour (findColour (StyleSheet::accentColourId).withMultipliedBrightness (1.2f));
    lastLabel = -1000.0f;
    // Starts at 1 to leave out the label for 0 dB, and stops at the first label that reaches the
    // end of the scale.
    for (size_t i = 1; i < std::size (labelList) && labelList[i] < most; ++i)
    {
        const float y = gainToY (-labelList[i]) - 10.0f;
        if (y - lastLabel > 10.0f)
        {
            g.drawText (juce::String ((int) labelList[i]), 0, (int) y, 20, 20, juce::Justification::centred, false);
            lastLabel = y;
        }
    }
}

//==============================================================================
bool CompHistGraph::isNearThreshold (float y) const
{
    return std::abs (y - levelToY (thresholdDb())) <= 10.0f;
}

bool CompHistGraph::isNearSeparator (juce::Point<float> p) const
{
    // The divider can be grabbed only near its grip at the left edge and while the info display is
    // on.
    return isInfoOn() && std::abs (p.y - (float) getHeight() * separator) <= 10.0f && p.x < 30.0f;
}

void CompHistGraph::mouseEnter (const juce::MouseEvent& e)
{
    pointerInside = true;
    mousePosition = e.position;
}

void CompHistGraph::mouseMove (const juce::MouseEvent& e)
{
    // Set here as well as on entry, so a move alone is enough to mark the pointer as inside.
    pointerInside = true;
    mousePosition = e.position;
    setMouseCursor (isNearThreshold (e.position.y) || isNearSeparator (e.position)
                        ? juce::MouseCursor::UpDownResizeCursor
                        : juce::MouseCursor::NormalCursor);
}

void CompHistGraph::mouseExit (const juce::MouseEvent&)
{
    pointerInside = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void CompHistGraph::mouseDown (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    // The threshold is tested first and wins where both handles are within reach.
    if (isNearThreshold (e.position.y))
    {
        // One host gesture from press to release.
        auto& threshold = thresholdParam();
        threshold.beginGesture();
        // Remembers which parameter the gesture was begun on, so that mouseUp or the destructor
        // ends it on the same one.
        thresholdGrab = &threshold;
    }
    else if (isNearSeparator (e.position))
    {
        separatorDrag = true;
    }
}

void CompHistGraph::mouseDrag (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    if (separatorDrag)
    {
        // At a height of 300, y = 90 asks for 0.3, which is then held within the limits.
        separator = juce::jlimit (minSeparator, maxSeparator, e.position.y / (float) juce::jmax (1, getHeight()));
        // Both zones change their scale with the divider, so the columns already drawn no longer
        // fit.
        backgroundDirty = true;
        if (auto* parent = getParentComponent())
            parent->resized();
        repaint();
    }
    else if (auto* threshold = thresholdGrab.get())
    {
        // The pointer's height is converted with the scale of the level curves, so the threshold
        // line follows the pointer; beyond the zone the level stops at either end of the scale.
        threshold->setCurrentValue (yToLevel (e.position.y));
    }
}

void CompHistGraph::mouseUp (const juce::MouseEvent&)
{
    separatorDrag = false;
    if (auto* threshold = thresholdGrab.get())
        threshold->endGesture();
    // Clearing the grab keeps the destructor from ending the same gesture twice.
    thresholdGrab = nullptr;
}
