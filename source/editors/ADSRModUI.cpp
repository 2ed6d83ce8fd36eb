/*
 * Lays out the controls that edit one ADSRMod and draws a meter whose slider serves to catch the
 * mouse. The trigger level lives in the modulator: a press or drag lets juce::Slider move its
 * value, which is converted to a linear level and stored, while a timer copies the level back into
 * the slider between presses. Painting the meter reads the modulator directly. Editor and meter
 * keep references into the modulator, so it has to outlive them.
 */
#include "editors/ADSRModUI.h"

#include <cmath>

#include "core/modulation/ADSRMod.h"
#include "editors/ModMeterScale.h"
#include "ui/StyleSheet.h"

//==============================================================================
ADSRModUI::TriggerLevel::TriggerLevel (ADSRMod& modulatorToShow)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox), modulator (modulatorToShow)
{
    setName ("Trigger");
    setTooltip ("Input Trigger Threshold: Adjust the level required to trigger the envelope.");
    followTriggerLevel();
    startTimer (50);
}

ADSRModUI::TriggerLevel::~TriggerLevel() = default;

// Linear in decibels: 0.5 gives -30 dB, about 0.0316, and 0 gives 0.001 rather than silence. It
// has to stay the inverse of modMeterProportion, or the trigger line would not land under the
// pointer.
float ADSRModUI::TriggerLevel::triggerLevelForProportion (float proportion) noexcept
{
    const float db = 60.0f * juce::jlimit (0.0f, 1.0f, proportion) - 60.0f;
    return std::pow (10.0f, db / 20.0f);
}

void ADSRModUI::TriggerLevel::followTriggerLevel()
{
    // Skipped while the button is down, or the timer would pull the value away from the drag.
    if (! isMouseButtonDown())
        setValue (proportionOfLengthToValue (modMeterProportion (modulator.getTriggerLevel())),
                  juce::dontSendNotification);
}

void ADSRModUI::TriggerLevel::mouseDown (const juce::MouseEvent& e)
{
    // The base class goes first: it moves the value to the pointer, and storeTriggerLevel reads
    // that value.
    juce::Slider::mouseDown (e);
    storeTriggerLevel();
}

void ADSRModUI::TriggerLevel::mouseDrag (const juce::MouseEvent& e)
{
    juce::Slider::mouseDrag (e);
    storeTriggerLevel();
}

void ADSRModUI::TriggerLevel::storeTriggerLevel()
{
    modulator.setTriggerLevel (triggerLevelForProportion ((float) valueToProportionOfLength (getValue())));
    repaint();
}

void ADSRModUI::TriggerLevel::timerCallback()
{
    followTriggerLevel();
    repaint();
}

void ADSRModUI::TriggerLevel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (StyleSheet::deepShadeColourId));

    const float level = modMeterProportion (modulator.getLastInputLevel());
    g.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.66f));
    // y grows downwards, so a level of 0.25 in a height of 100 fills from 75 to 100.
    g.fillRect (juce::Rectangle<float> (0.0f, (1.0f - level) * h, w, level * h));

    const float y = (1.0f - modMeterProportion (modulator.getTriggerLevel())) * h;
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawLine (2.0f, y, w - 2.0f, y, 4.5f);

    AutoModUI::drawSheenOverlay (g, *this);
}

//==============================================================================
ADSRModUI::ADSRModUI (ADSRMod* modulatorToEdit)
    : AutoModUI (modulatorToEdit), graph (*modulatorToEdit), attackKnob (&modulatorToEdit->attack),
      decayKnob (&modulatorToEdit->decay), sustainKnob (&modulatorToEdit->sustain),
      releaseKnob (&modulatorToEdit->release), syncKnob (&modulatorToEdit->getSyncParam()),
      triggerMeter (*modulatorToEdit)
{
    setName ("ADSRModUI");

    struct Row
    {
        QM_Slider& knob;
        const char* name;
        const char* tooltip;
    };
    for (const auto& row : { Row { attackKnob, "A", "Attack Time\nhow quickly the sound builds" },
                             Row { decayKnob, "D", "Decay Time\nhow quickly the sound falls back" },
                             Row { sustainKnob, "S", "Sustain Level\nhow loud this is when held" },
                             Row { releaseKnob, "R", "Release Time\nhow quickly the sound fades away" } })
    {
        row.knob.setNameIfChanged (row.name);
        row.knob.setTooltip (row.tooltip);
    }
    syncKnob.setTooltip ("Sync: Lock the envelope to the host tempo.");

    addAndMakeVisible (graph);
    for (auto* knob : { &attackKnob, &decayKnob, &sustainKnob, &releaseKnob, &syncKnob })
        addAndMakeVisible (*knob);
    addAndMakeVisible (triggerMeter);
}

ADSRModUI::~ADSRModUI() = default;

void ADSRModUI::paint (juce::Graphics& g)
{
    shiftColours();
    // findColour does not ask the parent by default, so the meter gets the shifted colours copied
    // in; this has to follow shiftColours.
    copyAllExplicitColoursTo (triggerMeter);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeFont (11.0f, juce::Font::italic));
    // Centred over the meter, in a box wide enough for the word (the meter is only 12 px wide).
    g.drawText ("Hit", juce::Rectangle<int> (24, 20).withCentre ({ triggerMeter.getBounds().getCentreX(), 10 }),
                juce::Justification::centred, false);
}

void ADSRModUI::resized()
{
    // At 300 by 200 the meter is 12 wide (20 - 8) and ends at 14, the graph starts at 22 and is
    // 278 by 120, and the four knobs are 69 wide from y 124.
    const int w = getWidth(), h = getHeight();
    triggerMeter.setBounds (2, 22, juce::jmax (0, juce::jmin (w / 10, 20) - 8), juce::jmax (0, h - 26));

    const int c = triggerMeter.getRight() + 8;
    graph.setBounds (c, 0, juce::jmax (0, w - c), (int) (0.6f * (float) h));

    const int y = graph.getBottom() + 4;
    const int knobWidth = graph.getWidth() / 4;
    int x = c;
    for (auto* knob : { &attackKnob, &decayKnob, &sustainKnob, &releaseKnob })
    {
        knob->setBounds (x, y, knobWidth, juce::jmax (0, h - y));
        x += knobWidth;
    }
}
