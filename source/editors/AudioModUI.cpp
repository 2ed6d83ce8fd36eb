/*
 * Edits an audio modulator and shows its live levels. The constructor wires the knobs to the
 * modulator's parameters, fills the source chooser and attaches its handler, which passes the
 * chosen position back as the source index. The shape control reads and writes its parameter
 * directly, while the two meters repaint themselves on timers and read the modulator's published
 * values in paint. The static functions nearestPreset, nextPresetValue and both barFor variants
 * hold the arithmetic and touch no component state.
 */
#include "editors/AudioModUI.h"

#include <cmath>

#include "core/modulation/AudioMod.h"
#include "editors/ModMeterScale.h"
#include "ui/StyleSheet.h"

namespace
{
// A left-right cursor for the horizontal drag: the framework draws its dragging hand from an embedded GIF
// whose reader indexes out of bounds (the sanitizer stops there).
const auto dragCursor = juce::MouseCursor::LeftRightResizeCursor;
} // namespace

//==============================================================================
AudioModUI::ShapeControl::ShapeControl (AudioMod& modulatorToEdit) : modulator (modulatorToEdit)
{
    setName ("Shape");
    setTooltip ("Shape\nDrag left/right to adjust attack/release balance.");
    setMouseCursor (dragCursor);
}

const char* AudioModUI::ShapeControl::getPresetName (int preset) noexcept
{
    static const char* const names[numPresets] = { "Punch", "Smooth", "Bloom" };
    return names[juce::jlimit (0, numPresets - 1, preset)];
}

int AudioModUI::ShapeControl::nearestPreset (float shape) noexcept
{
    // The strict comparison below is what keeps the earlier preset on a tie: -50 is 50 away from
    // both -100 and 0 and stays at Punch.
    int nearest = 0;
    for (int i = 1; i < numPresets; ++i)
        if (std::abs (shape - presetValues[i]) < std::abs (shape - presetValues[nearest]))
            nearest = i;
    return nearest;
}

float AudioModUI::ShapeControl::nextPresetValue (float shape) noexcept
{
    // Steps from the nearest preset, not from the exact value: 40 counts as Smooth and gives 100,
    // while 60 counts as Bloom and wraps round to -100.
    return presetValues[(nearestPreset (shape) + 1) % numPresets];
}

void AudioModUI::ShapeControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w < 10.0f || h < 10.0f)
        return;

    const float shape = modulator.shape.getCurrentValue();
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (makeFont (11.0f, juce::Font::italic, 0.075f));
    g.drawText (getPresetName (nearestPreset (shape)), juce::Rectangle<float> (0.0f, 0.0f, w, 20.0f),
                juce::Justification::centred, true);

    // The outline keeps 4 px free at the left, right and bottom and starts 24 px down, below the
    // name; it is left out when less than 4 px remain either way.
    const float d = w - 8.0f, l = h - 28.0f;
    if (d >= 4.0f && l >= 4.0f)
    {
        // Attack and release share the width by the balance: shape 0 gives 0.5 each and puts the
        // peak u in the middle, shape 100 gives 1 and 0.001 and puts it almost at the right edge.
        // The floor of 0.001 keeps both divisions below away from zero at the two ends of the
        // range.
        const float f = shape / 100.0f;
        const float a = juce::jmax ((1.0f + f) / 2.0f, 0.001f);
        const float r = juce::jmax ((1.0f - f) / 2.0f, 0.001f);
        const float u = a / (a + r);

        juce::Path outline;
        for (int i = 0; i <= 40; ++i)
        {
            const float x = (float) i / 40.0f;
            // Rises from 0 to 1 up to u, then falls back to 0 at x = 1. With u = 0.5, x = 0.25 and
            // x = 0.75 both give 0.5.
            const float level = juce::jlimit (0.0f, 1.0f, x <= u ? x / u : 1.0f - (x - u) / (r / (a + r)));
            const juce::Point<float> p (4.0f + x * d, 24.0f + l - level * l);
            if (i == 0)
                outline.startNewSubPath (p);
            else
                outline.lineTo (p);
        }
        g.strokePath (outline, juce::PathStrokeType (1.25f));

        // A faint vertical line marks the peak, where attack hands over to release.
        g.setColour (text.withAlpha (0.25f));
        g.fillRect (juce::Rectangle<float> (u * d + 4.0f - 0.5f, 24.0f, 1.0f, l));
    }

    AutoModUI::drawSheenOverlay (g, *this);
}

void AudioModUI::ShapeControl::mouseDown (const juce::MouseEvent& e)
{
    // A press on the name leaves dragging false, so moving the mouse afterwards does not change
    // the preset just chosen.
    if (e.position.y <= 20.0f)
    {
        modulator.shape.setCurrentValue (nextPresetValue (modulator.shape.getCurrentValue()));
        repaint();
        return;
    }

    // The drag works on the normalised 0..1 value, unlike the preset step above, which uses the
    // -100..100 scale.
    pressValue = modulator.shape.getValue();
    dragging = true;
    setMouseCursor (juce::MouseCursor::NoCursor);
    mouseDrag (e);
}

void AudioModUI::ShapeControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || getWidth() < 10 || getHeight() < 10)
        return;

    // The distance counts from the press, so the steps of one drag do not add up rounding errors:
    // from 0.5, moving 30 px in a control 120 px wide gives 0.75, and returning to the start gives
    // 0.5 again.
    const float moved = (float) e.getDistanceFromDragStartX() / (float) getWidth();
    modulator.shape.setNormalisedValue (juce::jlimit (0.0f, 1.0f, pressValue + moved), true, 0);
    repaint();
}

void AudioModUI::ShapeControl::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    setMouseCursor (dragCursor);
}

//==============================================================================
AudioModUI::InputLevelMeter::InputLevelMeter (AudioMod& modulatorToShow) : modulator (modulatorToShow)
{
    setName ("Input Level");
    setTooltip ("Input Level\nCurrent audio level from the selected source.");
    // Twenty repaints a second; the timer's base class stops it on destruction.
    startTimer (50);
}

AudioModUI::InputLevelMeter::~InputLevelMeter() = default;

float AudioModUI::InputLevelMeter::barFor (float peak, bool logMode) noexcept
{
    // Clamping would let a NaN through to the rectangle in paint, so a peak that is not finite
    // shows as an empty bar.
    if (! std::isfinite (peak))
        return 0.0f;
    if (logMode)
        return juce::jlimit (0.0f, 1.0f, peak);
    // The offset keeps silence off zero before the dB conversion: 0.0001 is about -80 dB, below
    // the meter's lower end.
    return modMeterProportion (peak + 0.0001f);
}

void AudioModUI::InputLevelMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::deepShadeColourId));

    const float bar = barFor (modulator.getInputPeak(), modulator.logMode.getCurrentValue() > 0.5f);
    g.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.66f));
    // The bar grows upwards from the bottom: 0.25 in a meter 100 px high fills y = 75 to 100.
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - bar) * h, w, bar * h));
}

//==============================================================================
AudioModUI::OutputRangeIndicator::OutputRangeIndicator (AudioMod& modulatorToShow) : modulator (modulatorToShow)
{
    setName ("Output Range");
    setTooltip ("Output Range\nMin/max of the modulated signal sent to the linked parameter.");
    startTimer (50);
}

AudioModUI::OutputRangeIndicator::~OutputRangeIndicator() = default;

AudioModUI::OutputRangeIndicator::Bar AudioModUI::OutputRangeIndicator::barFor (float lo, float hi, bool bipolar,
                                                                                float h) noexcept
{
    // Each end is repaired on its own, so one bad value does not hide the other.
    if (! std::isfinite (lo))
        lo = 0.0f;
    if (! std::isfinite (hi))
        hi = 0.0f;

    Bar bar;
    if (! bipolar)
    {
        // Only the larger magnitude counts here: 0.2 and 0.7 at a height of 100 fill y = 30 to
        // 100.
        bar.top = juce::jlimit (0.0f, h, h - juce::jmax (std::abs (lo), std::abs (hi)) * h);
        bar.bottom = h;
        bar.reference = h;
    }
    else
    {
        // The bar always touches the middle line. At a height of 100, -0.25 to 0.5 fills y = 25 to
        // 62.5, while 0.2 to 0.6 starts at the middle and fills y = 20 to 50.
        const float m = h / 2.0f;
        bar.reference = m;
        bar.top = juce::jmax (0.0f, (hi <= 0.0f && lo < 0.0f) ? m : juce::jmin (h, m - m * hi));
        bar.bottom = lo >= 0.0f ? m : juce::jlimit (0.0f, h, m - m * lo);
    }
    // A range of 0 to 0 leaves both edges on the reference, and paint then draws just the line.
    bar.filled = bar.bottom > bar.top;
    return bar;
}

void AudioModUI::OutputRangeIndicator::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::deepShadeColourId));

    const auto bar = barFor (modulator.getOutputMin(), modulator.getOutputMax(),
                             modulator.getRangeParam().getCurrentValue() >= 0.5f, h);
    if (bar.filled)
    {
        g.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.66f));
        g.fillRect (juce::Rectangle<float> (0.0f, bar.top, w, bar.bottom - bar.top));
    }

    g.setColour (findColour (StyleSheet::textColourId));
    // In unipolar mode the reference equals the height, one row below the component, so the line
    // is pulled up into the last visible row.
    g.fillRect (juce::Rectangle<float> (0.0f, juce::jmin (bar.reference, h - 1.0f), w, 1.0f));
}

//==============================================================================
AudioModUI::AudioModUI (AudioMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), audioMod (*modulatorToEdit), depthKnob (&modulatorToEdit->depth),
      rangeKnob (&modulatorToEdit->getRangeParam()), skewKnob (&modulatorToEdit->skew),
      timeKnob (&modulatorToEdit->time), stepKnob (&modulatorToEdit->step), logModeKnob (&modulatorToEdit->logMode),
      shapeControl (*modulatorToEdit), inputMeter (*modulatorToEdit), outputIndicator (*modulatorToEdit)
{
    // The pointer must not be null, since the initialisers above already dereference it. The base
    // class holds a counted reference and is destroyed after the members, so the references kept
    // by the child components stay valid for their whole life.
    setName ("AudioModUI");

    for (juce::Component* c : std::initializer_list<juce::Component*> { &depthKnob, &rangeKnob, &skewKnob, &timeKnob,
                                                                        &stepKnob, &logModeKnob, &shapeControl,
                                                                        &sourceChooser, &inputMeter, &outputIndicator })
        addAndMakeVisible (*c);
    stepKnob.textOnly = true;
    logModeKnob.textOnly = true;

    // The modulator's own list wins; the defaults stand in while it is empty.
    const auto sources = audioMod.getSources();
    createControls (sources.isEmpty() ? getDefaultSources() : sources);
    sourceChooser.onChange = [this] { onSourceChanged(); };

    depthKnob.setTooltip ("Depth\nAmount of audio-rate modulation.");
    sourceChooser.setTooltip ("Source\nAudio source for modulation: main input or sidechain.");
    skewKnob.setTooltip (
        "Skew\nBend the modulation curve: negative pulls toward zero, positive pushes toward extremes.");
    timeKnob.setTooltip ("Time\nSmoothing time in milliseconds. Smoothes the audio-rate modulation signal.");
    rangeKnob.setTooltip ("Range\nFull-range (0, bipolar) or positive-only (1) modulation.");
    stepKnob.setTooltip ("Hold\nSample-and-hold interval. Holds the modulation value for the selected beat division.");
    logModeKnob.setTooltip ("Transfer\nLinear or log(dB) magnitude. Log mode applies a dB perceptual compression "
                            "before modulation.");
}

AudioModUI::~AudioModUI() = default;

juce::Array<AutoMod::AudioSource> AudioModUI::getDefaultSources()
{
    juce::Array<AutoMod::AudioSource> sources;
    sources.add ({ "input", "Input", 0 });
    sources.add ({ "sidechain", "Sidechain", 2 });
    return sources;
}

void AudioModUI::createControls (const juce::Array<AutoMod::AudioSource>& sources)
{
    sourceChooser.clear();

    // The audio type's icon, outlined in light green.
    juce::DrawablePath icon;
    icon.setPath (AutoMod::getTypeIcon (AutoMod::audioType));
    icon.setFill (juce::Colours::transparentBlack);
    icon.setStrokeFill (juce::Colour (0xff90ee90));
    icon.setStrokeType (juce::PathStrokeType (1.0f));

    // The item id is the position in the list, starting at 0, and not a field of the source.
    // onSourceChanged relies on this when it passes the id on as the source index.
    for (int i = 0; i < sources.size(); ++i)
        sourceChooser.addItem (icon, i, sources.getReference (i).displayName);

    // With two sources an index of 5 selects item 1. The inner jmax keeps the upper limit from
    // dropping to -1 for an empty list, where the loop then finds nothing to select.
    const int chosen = juce::jlimit (0, juce::jmax (0, sources.size() - 1), audioMod.getSourceIndex());
    for (int i = 0; i < sourceChooser.getNumItems(); ++i)
        if (sourceChooser.getItemId (i) == chosen)
            sourceChooser.setSelectedIndex (i);
}

void AudioModUI::onSourceChanged()
{
    audioMod.setSourceIndex (sourceChooser.getSelectedId());
}

void AudioModUI::paint (juce::Graphics&)
{
    // Children are painted after their parent, so the colours shifted here reach the chooser, the
    // meters and the shape control in the same pass.
    shiftColours();
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &sourceChooser, &inputMeter, &outputIndicator, &shapeControl })
        copyAllExplicitColoursTo (*c);
}

void AudioModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Too small for the grid: keep the last layout.
    if (w < 60 || h < 60)
        return;

    // The width is cut into eighths: one for the source column, two for each of the three knob
    // columns and one for the output column. At 480 x 240, c is 60 and s is 112, so the knob
    // columns start at x = 64, 184 and 304 and the output column at 420.
    const int c = w / 8;
    const int s = 2 * c - 8;
    sourceChooser.setBounds (4, 4, c - 8, 24);
    inputMeter.setBounds (4, 28, c - 8, h - 32);
    skewKnob.setBounds (c + 4, 4, s, s);
    logModeKnob.setBounds (c + 4, h - s - 4, s, s);
    shapeControl.setBounds (3 * c + 4, 4, s, s);
    timeKnob.setBounds (3 * c + 4, h - 30, s, 20);
    depthKnob.setBounds (5 * c + 4, 4, s, s);
    stepKnob.setBounds (5 * c + 4, h - s - 4, s, s);
    // The indicator stops 4 px above the square range knob that fills the bottom of this column.
    outputIndicator.setBounds (7 * c, 4, c - 8, h - 8 - (c - 8));
    rangeKnob.setBounds (7 * c, h - (c - 8), c - 8, c - 8);
}
