/*
 * Shows an envelope follower at work and edits its settings. The history graph and the range meter
 * each read the modulator's published display values when they paint, while the knobs are bound
 * directly to its parameters. Data flows back from the meter through its mouse handlers, which
 * turn the thumb positions into a non-empty dB window and store it in the modulator. The outer
 * component passes its colours on to the meter and arranges everything, with a second knob layout
 * for low heights.
 */
#include "editors/EnvFollModUI.h"

#include "core/modulation/EnvFollMod.h"
#include "editors/ModMeterScale.h"
#include "ui/StyleSheet.h"

//==============================================================================
EnvFollModUI::HistGraph::HistGraph (EnvFollMod& modulatorToShow) : modulator (modulatorToShow)
{
    setName ("History");
    AutoModUI::installEdgeMask (*this);
}

void EnvFollModUI::HistGraph::resized()
{
    // Smaller than the first image: keep what is drawn.
    if (getWidth() < 100 || getHeight() < 50)
        return;

    // A new size starts an empty history. Beyond 1280 x 720 the image stops growing and paint
    // stretches it over the component.
    history = juce::Image (juce::Image::RGB, juce::jmin (getWidth(), 1280), juce::jmin (getHeight(), 720), false);
    history.clear (history.getBounds(), findColour (StyleSheet::deepShadeColourId));
}

// The history advances here and not in a timer, so its scroll speed follows the repaint rate.
void EnvFollModUI::HistGraph::paint (juce::Graphics& g)
{
    shiftColours();

    // The values the follower published for its last block.
    const auto shown = modulator.getDisplayValues();
    const float output = juce::jlimit (0.0f, 1.0f, shown.followerLevel);
    const float input = juce::jlimit (0.0f, 1.0f, shown.followerInput);

    const int w = history.getWidth(), h = history.getHeight();
    // Maps 1 to 4 px from the top and 0 to 4 px from the bottom, leaving room for the line's
    // thickness: with h = 100, 1 gives 4, 0.5 gives 50 and 0 gives 96.
    const auto yOf = [h] (float u) { return (1.0f - u) * (float) (h - 8) + 4.0f; };

    history.moveImageSection (0, 0, 2, 0, w - 2, h);
    // The shift vacates two columns, but the new segments begin one column earlier, so three are
    // cleared: with w = 100, columns 97 to 99.
    const int cleared = juce::jmin (w, 3);
    history.clear ({ w - cleared, 0, cleared, h }, findColour (StyleSheet::deepShadeColourId));
    {
        // The inner block ends this context before the image itself is drawn to the screen.
        juce::Graphics ig (history);
        ig.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.6f));
        ig.drawLine ((float) (w - 3), yOf (previousInput), (float) (w - 1), yOf (input));
        ig.setColour (findColour (StyleSheet::accentColourId));
        ig.drawLine ((float) (w - 3), yOf (previousOutput), (float) (w - 1), yOf (output), 1.6f);
    }
    // This segment's end at w - 1 will have moved to w - 3 by the next paint, which starts there
    // from these values, so the lines join up.
    previousInput = input;
    previousOutput = output;

    g.drawImage (history, getLocalBounds().toFloat());
    AutoModUI::drawSheenOverlay (g, *this);
}

//==============================================================================
EnvFollModUI::RangeTrigger::RangeTrigger (EnvFollMod& modulatorToShow)
    : juce::Slider (juce::Slider::TwoValueVertical, juce::Slider::NoTextBox), modulator (modulatorToShow)
{
    setName ("Range");
    setRange (-60.0, 0.0, 0.0);
    setMinAndMaxValues (modulator.envRange_min.load(), modulator.envRange_max.load(), juce::dontSendNotification);
    startTimer (50);
}

EnvFollModUI::RangeTrigger::~RangeTrigger() = default;

// Distinct thumbs pass through after clamping: -40 and -10 give -40..-10. Thumbs that meet are
// widened upwards, so -20 and -20 give -20..-19; at 0 there is no room above, so the window
// becomes -1..0. The top is capped at 0, hence -0.5 and -0.5 give -0.5..0.
juce::Range<float> EnvFollModUI::RangeTrigger::windowFor (float lo, float hi) noexcept
{
    lo = juce::jlimit (-60.0f, 0.0f, lo);
    // Needs lo clamped first, as it is the lower limit here; a hi below lo is raised to lo and
    // then treated as thumbs that meet.
    hi = juce::jlimit (lo, 0.0f, hi);
    if (lo < hi)
        return { lo, hi };
    if (lo >= 0.0f)
        return { -1.0f, 0.0f };
    if (lo <= -60.0f)
        return { -60.0f, -59.0f };
    return { lo, juce::jmin (0.0f, lo + 1.0f) };
}

void EnvFollModUI::RangeTrigger::mouseDown (const juce::MouseEvent& e)
{
    juce::Slider::mouseDown (e);
    storeWindow();
}

void EnvFollModUI::RangeTrigger::mouseDrag (const juce::MouseEvent& e)
{
    juce::Slider::mouseDrag (e);
    storeWindow();
}

// The thumbs are not moved to match a widened window: with both at -20 the modulator gets -20..-19
// while the slider still shows them together.
void EnvFollModUI::RangeTrigger::storeWindow()
{
    const auto window = windowFor ((float) getMinValue(), (float) getMaxValue());
    modulator.envRange_min = window.getStart();
    modulator.envRange_max = window.getEnd();
    repaint();
}

void EnvFollModUI::RangeTrigger::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::deepShadeColourId));

    // The level is drawn as a bar from the bottom: a proportion of 0.25 at height 200 fills y 150
    // to 200.
    const float level = modMeterProportion (std::abs (modulator.getDisplayValues().inputLevel));
    g.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.66f));
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - level) * h, w, level * h));

    g.setColour (findColour (StyleSheet::textColourId));
    for (const double value : { getMinValue(), getMaxValue() })
    {
        // The 2 px inset keeps the end positions visible: at height 104, 0 dB lies at y = 2, -30
        // at 52 and -60 at 102.
        const float y = (1.0f - (float) valueToProportionOfLength (value)) * (h - 4.0f) + 2.0f;
        g.drawLine (2.0f, y, w - 2.0f, y, 2.5f);
    }

    AutoModUI::drawSheenOverlay (g, *this);
}

//==============================================================================
EnvFollModUI::EnvFollModUI (EnvFollMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), attackKnob (&modulatorToEdit->attack), releaseKnob (&modulatorToEdit->release),
      attackSlopeKnob (&modulatorToEdit->attackSlope), releaseSlopeKnob (&modulatorToEdit->releaseSlope),
      syncKnob (&modulatorToEdit->getSyncParam()), holdKnob (&modulatorToEdit->hold), historyGraph (*modulatorToEdit),
      rangeMeter (*modulatorToEdit)
{
    setName ("EnvFollModUI");

    attackKnob.setTooltip ("Attack Time\nHow quickly the envelope follower responds to increasing volume");
    releaseKnob.setTooltip ("Release Time\nHow quickly the envelope follower responds to decreasing volume");
    holdKnob.setTooltip ("Smooth\nAdditional smoothing for the envelope follower output");
    syncKnob.setTooltip ("Sync\nLock timing to host tempo");

    addAndMakeVisible (historyGraph);
    for (auto* knob : { &attackKnob, &releaseKnob, &attackSlopeKnob, &releaseSlopeKnob, &holdKnob })
        addAndMakeVisible (*knob);
    addAndMakeVisible (rangeMeter);
    // Added without being made visible, though resized still gives it bounds.
    addChildComponent (syncKnob);
}

EnvFollModUI::~EnvFollModUI() = default;

void EnvFollModUI::paint (juce::Graphics& g)
{
    shiftColours();
    // The meter is a plain slider whose findColour calls don't look at its parent, so the current
    // colours have to be copied into it.
    copyAllExplicitColoursTo (rangeMeter);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeFont (10.0f, juce::Font::italic));
    g.drawText ("Range", rangeMeter.getX() - 5, 0, rangeMeter.getWidth() + 10, 20, juce::Justification::centred, false);
}

void EnvFollModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    rangeMeter.setBounds (5, 22, 20, juce::jmax (0, h - 40));

    const int x = rangeMeter.getRight() + 10;
    historyGraph.setBounds (x + 10, 0, juce::jmax (0, w - x - 10), h / 2);

    // Each 24 px slope knob sits 13 px in, which centres it under its 50 px time knob.
    const int y = h / 2 + 4;
    attackKnob.setBounds (x, y, 50, 50);
    releaseKnob.setBounds (attackKnob.getRight() + 4, y, 50, 50);
    holdKnob.setBounds (releaseKnob.getRight() + 4, y, 50, 50);
    attackSlopeKnob.setBounds (attackKnob.getX() + 13, attackKnob.getBottom() + 4, 24, 24);
    releaseSlopeKnob.setBounds (releaseKnob.getX() + 13, releaseKnob.getBottom() + 4, 24, 24);

    // The rack's containers are lower than the slope row needs, and a knob under 26 px draws no knob:
    // there the five knobs share one row, each slope beside its time.
    if (attackSlopeKnob.getBottom() > h)
    {
        // The slope knobs would end at h / 2 + 82, so heights of 162 or less come here. With w =
        // 335 and x = 35 each slot is 60 px wide; at h = 100 the knobs are 46 px high, and the
        // limits keep tiny sizes from going negative.
        const int slot = juce::jmax (0, w - x) / 5;
        const int knobHeight = juce::jlimit (0, 50, h - y);
        int left = x;
        for (auto* knob : { &attackKnob, &attackSlopeKnob, &releaseKnob, &releaseSlopeKnob, &holdKnob })
        {
            knob->setBounds (left, y, slot, knobHeight);
            left += slot;
        }
    }
    syncKnob.setBounds (3 * w / 4, 3 * h / 4 - 20, 40, 40);
}
