/*
 * Switches one label between a parameter's name and its current value. A change message from the
 * parameter leads through changeListenerCallback() to showValueFor(), which puts the value in the
 * text and starts the timer; timerCallback() later restores the name from nameText. Formatting a
 * value through the label also records it in lastValue, which is how repeated messages for the
 * same value are recognised. Painting picks its layout from the proportions of the knob, not of
 * the label.
 */
#include "ui/NameAndValueLabel.h"

#include <cmath>

#include "core/parameters/MidiParam.h"
#include "core/parameters/ParameterText.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

NameAndValueLabel::NameAndValueLabel (QM_Slider& owner, const juce::String& name)
    : juce::Label (name, name), slider (owner), nameText (name)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setFont (makeFont (12.0f));
    // juce::Label passes on its explicitly set colours to the editor it opens, so the colour found
    // now is fixed on the label for that editor.
    setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);
    setSize (50, 10);
    listenTo (owner.getParameter());
}

NameAndValueLabel::~NameAndValueLabel()
{
    listenTo (nullptr);
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    // The name needs its own copy because a value on display replaces the label's text.
    nameText = newName;
    juce::Label::setName (newName);
    setText (newName, juce::sendNotification);
}

void NameAndValueLabel::listenTo (MidiParam* p)
{
    if (auto* old = parameter.get(); old != p)
    {
        // The weak reference reads as null once the old parameter is deleted, so there is then
        // nothing to unregister from.
        if (old != nullptr)
            old->removeChangeListener (this);
        parameter = p;
        if (p != nullptr)
            p->addChangeListener (this);
    }
}

MidiParam* NameAndValueLabel::getListenedParameter() const
{
    return parameter.get();
}

// Starting a running timer begins its interval anew, so a stream of changes keeps the value on
// display until durationMs after the last one.
void NameAndValueLabel::showValueFor (int durationMs)
{
    setText (formatValueText(), juce::dontSendNotification);
    startTimer (durationMs);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* p = slider.getParameter();
    // lastValue is a copy of what getValue() returned, so the exact comparison holds; a message
    // that did not move the value does not bring the value text back.
    if (p == nullptr || p->getValue() == lastValue)
        return;

    showValueFor (1000);
}

// The timer repeats, so returning early without stopping it means another try one interval later:
// the name comes back at the first tick after the knob is released and the editor closed.
void NameAndValueLabel::timerCallback()
{
    // While the knob is held (dragged or not) its value stays on display.
    if (isBeingEdited() || slider.isMouseButtonDown())
        return;

    setText (nameText, juce::sendNotification);
    stopTimer();
}

//==============================================================================
juce::String NameAndValueLabel::formatValueText()
{
    auto* p = slider.getParameter();
    if (p == nullptr)
        return {};

    // drawNameAndValue() comes through here as well, so painting a text-only knob also counts its
    // value as shown.
    lastValue = p->getValue();
    return formatValueText (*p);
}

juce::String NameAndValueLabel::formatValueText (const MidiParam& p)
{
    return ParameterText::format (p, p.getCurrentValue());
}

//==============================================================================
void NameAndValueLabel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    auto colour = findColour (juce::Label::textColourId);

    // While the editor is open the text turns fully transparent, so it does not show behind the
    // typed text.
    if (! slider.isEnabled())
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);
    else if (isBeingEdited())
        colour = colour.withMultipliedAlpha (0.0f);

    g.setColour (colour);
    g.setFont (getFont());

    if (slider.textOnly)
    {
        drawNameAndValue (g, colour);
        return;
    }

    const auto sw = slider.getWidth(), sh = slider.getHeight();
    // A knob without height counts as square. A ratio of exactly 2, such as 100 x 50, already
    // takes the wide layout, and exactly 0.5 takes one of the narrow ones.
    const auto ratio = sh > 0 ? (float) sw / (float) sh : 1.0f;
    const auto text = getText();

    if (ratio > 0.5f && ratio < 2.0f)
    {
        g.drawText (text, 0, 0, w, h, juce::Justification::centredBottom, true);
    }
    else if (ratio >= 2.0f)
    {
        if (w < 20 || h < 10)
            return;
        g.drawFittedText (StyleSheet::getLabelDisplayText (*this), 3, 3, w - 6, h - 6, juce::Justification::centred,
                          juce::jmax (1, h - 6), getMinimumHorizontalScale());
    }
    else if (slider.style == 7)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        // The text is laid out in a lying h x w box and turned a quarter to read upwards. For a 20
        // x 100 label the box (0, 80, 100, 20) turns about (10, 90) and lands exactly on the
        // label's own area.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) w * 0.5f,
                                                         (float) h - (float) w * 0.5f));
        g.drawFittedText (text, 0, h - w, h, w, juce::Justification::centred, 1, getMinimumHorizontalScale());
    }
    else
    {
        g.setFont (makeFont ((float) juce::jmin (12, h)));
        g.drawText (text, 0, 0, w, h, juce::Justification::centred, false);
    }
}

void NameAndValueLabel::drawNameAndValue (juce::Graphics& g, juce::Colour colour)
{
    const auto w = getWidth(), h = getHeight();
    if (getText().isEmpty())
        return;

    g.setColour (colour.withMultipliedAlpha (0.7f));
    g.setFont (makeFont (9.0f));
    const auto nameWidth = (int) std::ceil (getFont().getStringWidthFloat (nameText));
    const auto wide = (float) w >= 1.5f * (float) h;

    if (wide)
        g.drawText (nameText, 0, 0, nameWidth, h, juce::Justification::centredLeft, true);
    else
        g.drawText (nameText, 0, 0, w, h / 2 - 2, juce::Justification::centredBottom, true);

    auto value = formatValueText();
    // Only the part before the first space is drawn, so "12 Hz" would become "12"; a text without
    // a space stays whole.
    value = value.upToFirstOccurrenceOf (" ", false, false);

    // Side by side, a 100 wide label with a 40 wide name gives a box from 42 to 98. Stacked, a
    // height of 40 gives the name rows 0 to 18 and the box 22 to 40.
    const auto box = wide ? juce::Rectangle<int> (nameWidth + 2, 0, w - nameWidth - 4, h)
                          : juce::Rectangle<int> (0, h / 2 + 2, w, h / 2 - 2);
    g.setColour (colour.withMultipliedAlpha (0.1f));
    g.fillRect (box);
    g.setColour (colour);
    g.setFont (makeFont (11.0f));
    g.drawText (value, box, juce::Justification::centred, true);
}
