/*
 * Edits a step sequence through a graph that is drawn on with the mouse and a row of knobs bound
 * directly to the sequencer's parameters. Graph and knobs refer to the same modulator, so the
 * curve, play head and hover bars are read from it afresh at each paint. A press or drag turns the
 * pixel position into a fraction of the width and a value from -1 to 1, then records that step;
 * recording stays on until the button is released. The graph takes the upper 60 % of the height,
 * and the knobs share what is left.
 */
#include "editors/SeqModUI.h"

#include <cmath>

#include "core/modulation/SeqMod.h"
#include "ui/StyleSheet.h"
#include "ui/WaveShapePainter.h"

//==============================================================================
SeqModUI::ModGraph::ModGraph (SeqMod& modulatorToShow) : modulator (modulatorToShow)
{
    setName ("Steps");
    AutoModUI::installEdgeMask (*this);
    startTimer (50);
}

SeqModUI::ModGraph::~ModGraph()
{
    stopTimer();
}

int SeqModUI::ModGraph::barCountFor (float steps) noexcept
{
    // The finite test comes first because rounding NaN or infinity to an int gives no usable
    // count. The result stays within 1 and StepCurve::maxSize, so callers can divide by it: 0.4
    // gives 1, 3.6 gives 4.
    if (! std::isfinite (steps) || steps < 1.0f)
        return 1;
    return juce::jmin (StepCurve::maxSize, juce::roundToInt (steps));
}

float SeqModUI::ModGraph::valueForY (float y, float h) noexcept
{
    // The top edge gives 1, the bottom -1, and y = h / 4 gives 0.75 * 2 - 1 = 0.5. Without a
    // height the result is 0, the middle. Positions outside the graph are clamped.
    const float up = h > 0.0f ? 1.0f - y / h : 0.5f;
    return juce::jlimit (0.0f, 1.0f, up) * 2.0f - 1.0f;
}

juce::Colour SeqModUI::ModGraph::playHeadColour (bool destinationBound, bool recording) noexcept
{
    // The destination is tested first, so an unbound modulator keeps its orange dot even while
    // recording.
    if (! destinationBound)
        return juce::Colour (0xffffa500).withAlpha (0.55f);
    return recording ? juce::Colour (0xffff0000).withAlpha (0.75f) : juce::Colour (0xffff4500).withAlpha (0.66f);
}

void SeqModUI::ModGraph::paintSteps (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The margins leave no area at a width of 8 or a height of 16 and below, where there is
    // nothing to scale the curve into.
    const juce::Rectangle<float> area (4.0f, 8.0f, w - 8.0f, h - 16.0f);
    if (area.isEmpty())
        return;

    juce::Path curve;
    for (int x = 0; (float) x < w; x += 2)
    {
        // Sampled every second pixel over the full width; the sign is flipped because y grows
        // downwards, so a step value of 1 ends up at the top.
        const juce::Point<float> p ((float) x, -modulator.getStepValueAt ((float) x / w));
        if (x == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    // Two empty sub-paths make the path span -1..1 whatever the steps hold.
    curve.startNewSubPath (0.0f, 1.0f);
    curve.startNewSubPath (0.0f, -1.0f);
    // Proportions are not kept: x and y stretch separately to fill the area. At a height of 116,
    // value 1 lands on y = 8, 0 on 58 and -1 on 108.
    curve.applyTransform (curve.getTransformToScaleToFit (area, false, juce::Justification::centred));

    paintWaveShape (g, *this, curve, h);
}

void SeqModUI::ModGraph::paintPlayHead (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto p = (float) modulator.getCurrentPosition();
    const float v = modulator.getStepValueAt (p);
    const auto colour = playHeadColour (modulator.getDestination() != nullptr, modulator.getSteps().isRecording());

    // Uses the same 4 and 8 pixel margins as the curve, less the dot's radius of 2, so the dot
    // sits on the line. With w = 208 and p = 0.5 its centre is x = 104.
    const juce::Rectangle<float> dot ((w - 8.0f) * p + 4.0f - 2.0f, (0.5f - 0.5f * v) * (h - 16.0f) + 8.0f - 2.0f, 4.0f,
                                      4.0f);
    g.setColour (colour);
    g.fillEllipse (dot);
    g.setColour (colour.withAlpha (1.0f));
    g.drawEllipse (dot, 1.0f);

    if (pointerInside)
    {
        const int n = barCountFor (modulator.stepsParam.getCurrentValue());
        const float barWidth = w / (float) n;
        for (int t = 0; t < n; ++t)
        {
            // Each bar takes the value at its step's start and reaches down to the bottom edge, so
            // a value of -1 has no height. Unlike the curve, the bars span the whole component
            // without margins.
            const float x = w * (float) t / (float) n;
            const float y = (0.5f - 0.5f * modulator.getStepValueAt ((float) t / (float) n)) * h;
            // The right edge is excluded, so a pointer on a boundary lights the bar to its right.
            const bool under = pointerX >= x && pointerX < x + barWidth;
            g.setColour (juce::Colours::white.withAlpha (under ? 0.3f : 0.15f));
            g.fillRect (juce::Rectangle<float> (x, y, barWidth, h - y));
        }
    }
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    shiftColours();
    paintSteps (g);

    // The hover bars are drawn by paintPlayHead too, so a disabled or blank-type modulator shows
    // its curve alone.
    if (modulator.isEnabled() && modulator.getModType() != AutoMod::blankType)
    {
        paintPlayHead (g);
        AutoModUI::drawSheenOverlay (g, *this);
    }
}

void SeqModUI::ModGraph::mouseEnter (const juce::MouseEvent& e)
{
    pointerInside = true;
    mouseMove (e);
}

void SeqModUI::ModGraph::mouseMove (const juce::MouseEvent& e)
{
    pointerX = e.position.x;
    repaint();
}

void SeqModUI::ModGraph::mouseExit (const juce::MouseEvent&)
{
    pointerInside = false;
    repaint();
}

void SeqModUI::ModGraph::recordAt (juce::Point<float> position)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    modulator.setRecording (true);
    // A drag can leave the component, so both coordinates are clamped: beyond the left edge it
    // keeps writing at 0, above the top it writes 1.
    modulator.recordStep (juce::jlimit (0.0f, 1.0f, position.x / w), valueForY (position.y, h));
    // JUCE sends no mouseMove while a button is held, so the hover position has to follow the drag
    // here.
    pointerX = position.x;
    repaint();
}

void SeqModUI::ModGraph::mouseDown (const juce::MouseEvent& e)
{
    recordAt (e.position);
}

void SeqModUI::ModGraph::mouseDrag (const juce::MouseEvent& e)
{
    recordAt (e.position);
}

void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    modulator.setRecording (false);
    repaint();
}

//==============================================================================
SeqModUI::SeqModUI (SeqMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), sequencer (*modulatorToEdit), graph (*modulatorToEdit)
{
    setName ("SeqModUI");

    struct Row
    {
        MidiParam* parameter;
        const char* tooltip;
    };
    // The row order must match the knob index constants, because knobs[i] is later reached through
    // names such as syncKnob and lengthKnob.
    const Row rows[numKnobs] = {
        { &sequencer.stepsParam, "Divisions: Adjust the number of steps per beat." },
        { &sequencer.shapeParam, "Slope Shape: Choose the curve shape between steps." },
        { &sequencer.amtParam, "Slope Amount: Adjust the intensity of the slope curves." },
        { &sequencer.destParam, "Slope Anchor: Adjust the timing of the slope inflection point." },
        { &sequencer.lengthParam, "Sequence Length: Adjust the number of bars or beats." },
        { &sequencer.skewParam, "Shape Control: Modulate the step sequence shape." },
        { &sequencer.getSyncParam(), "Sync: Lock the sequence to host tempo." },
        { &sequencer.getRangeParam(), "Range: Adjust the vertical range of the sequence." },
    };
    for (size_t i = 0; i < (size_t) numKnobs; ++i)
    {
        knobs[i] = std::make_unique<QM_Slider> (rows[i].parameter);
        knobs[i]->setTooltip (rows[i].tooltip);
        addAndMakeVisible (*knobs[i]);
    }
    // No name under the two small switches (an empty name would fall back to the parameter's).
    knobs[syncKnob]->setNameIfChanged (" ");
    knobs[rangeKnob]->setNameIfChanged (" ");

    clearButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    // Zero is the middle of the -1 to 1 range, so clearing leaves a line at half height, not at
    // the bottom.
    clearButton.onClick = [this] { sequencer.setAllSteps (0.0f); };

    // The graph is added before the button, which therefore lies in front of it and gets the
    // clicks where they overlap.
    addAndMakeVisible (graph);
    addAndMakeVisible (clearButton);
}

SeqModUI::~SeqModUI() = default;

void SeqModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void SeqModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (4, 0, juce::jmax (0, w - 8), (int) (0.6f * (float) h));
    // Over the graph's top right corner: the row below has no room left for it.
    clearButton.setBounds (graph.getRight() - 20, 4, 16, 16);

    const float unit = (float) w / 3.5f;
    // True from a width of 35 pixels. Below that the button is hidden and the knobs keep their
    // previous bounds.
    const bool placesRow = unit >= 10.0f;
    clearButton.setVisible (placesRow);
    if (! placesRow)
        return;

    // Value fields: the value as text over the whole widget, no knob (set before they lay out).
    for (const int i : { lengthKnob, destKnob, shapeKnob })
        knobs[(size_t) i]->textOnly = true;

    const int y = graph.getBottom() + 4;
    const float k = (float) w / 6.5f;
    // In a very low editor y can pass the bottom edge, and a negative height is avoided by
    // clamping to 0.
    const int rowHeight = juce::jmax (0, h - y);
    const int order[] = { lengthKnob, stepsKnob, destKnob, amtKnob, shapeKnob, skewKnob };
    for (int i = 0; i < 6; ++i)
    {
        auto& knob = *knobs[(size_t) order[i]];
        const juce::Rectangle<int> column ((int) ((float) i * k), y, (int) k, rowHeight);
        // A value field's box fills its widget: the margin keeps it clear of the knob names beside it.
        knob.setBounds (knob.textOnly ? column.reduced (valueFieldMargin, 0) : column);
    }

    // Six full columns and a half-width one make up the 6.5: at w = 650 the knobs start at 0 to
    // 500 and the two stacked switches at 600, each 50 wide.
    const int switchX = (int) (6.0f * k);
    knobs[syncKnob]->setBounds (switchX, y, (int) (k / 2.0f), rowHeight / 2);
    knobs[rangeKnob]->setBounds (switchX, y + rowHeight / 2, (int) (k / 2.0f), rowHeight / 2);
}
