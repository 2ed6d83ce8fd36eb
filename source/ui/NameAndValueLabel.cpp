#include "ui/NameAndValueLabel.h"

#include <cmath>

#include "core/parameters/MidiParam.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
double nearest (double v)
{
    return std::round (v);
}

bool isPowerOfTwoAboveOne (double v)
{
    if (! (v > 1.0) || v > 1.0e9)
        return false;
    const auto n = (juce::int64) v;
    return (n & (n - 1)) == 0;
}

/** The whole part of b as text (b is finite). */
juce::String wholeText (double b)
{
    const auto t = std::trunc (juce::jlimit (-1.0e15, 1.0e15, b));
    return juce::String ((juce::int64) t);
}

/** The number of the value text: whole values and |b| > 10 as whole numbers, above 1 with one decimal,
    below with two; a fractional part too small for those decimals shows the whole part. The fractional
    part is judged by its magnitude, so negative values format like positive ones. */
juce::String numberText (double b)
{
    const auto fraction = std::abs (std::fmod (b, 1.0));
    const auto whole = fraction == 0.0;

    if (whole || std::abs (b) > 10.0)
        return wholeText (b);
    if (std::abs (b) > 1.0)
        return fraction < 0.1 ? wholeText (b) : juce::String (b, 1);
    return fraction < 0.01 ? wholeText (b) : juce::String (b, 2);
}
} // namespace

NameAndValueLabel::NameAndValueLabel (QM_Slider& owner, const juce::String& name)
    : juce::Label (name, name), slider (owner), nameText (name)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setFont (makeFont (12.0f));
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
    nameText = newName;
    juce::Label::setName (newName);
    setText (newName, juce::sendNotification);
}

void NameAndValueLabel::listenTo (MidiParam* p)
{
    if (auto* old = parameter.get(); old != p)
    {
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

void NameAndValueLabel::showValueFor (int durationMs)
{
    setText (formatValueText(), juce::dontSendNotification);
    startTimer (durationMs);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* p = slider.getParameter();
    if (p == nullptr || p->getValue() == lastValue)
        return;

    showValueFor (1000);
}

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

    lastValue = p->getValue();
    return formatValueText (*p);
}

juce::String NameAndValueLabel::formatValueText (const MidiParam& p)
{
    const auto* store = p.getValueObject();
    const auto beatMode = store != nullptr ? store->getBeatMode() : 0;

    double b = p.getCurrentValue();
    juce::String prefix = store != nullptr ? p.prefixText : juce::String();
    juce::String units = p.getUnits();

    if (! std::isfinite (b))
        return {};

    if (beatMode == 6)
        b = nearest (b);

    if (! p.choices.isEmpty() && ! p.choicesAreValues)
    {
        const auto& range = p.getNormalisableRange();
        const auto proportion = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) b));
        const auto last = p.choices.size() - 1;
        return p.choices[juce::jlimit (0, last, juce::roundToInt ((float) last * proportion))];
    }

    if (units == "meas")
        prefix = beatMode != 0 ? "1/" : "";

    bool ratioDone = false;

    if (prefix == "1/" || prefix == "1:")
    {
        const auto negative = b < 0.0;
        if (negative)
        {
            prefix = "-" + prefix;
            b = -b;
        }

        if (b < 0.0001 || b + 0.0001 > 1.0)
        {
            // Shown as a plain number, with its sign.
            prefix = negative ? "-" : "";
        }
        else
        {
            b = 1.0 / b;
            units = {};

            if (isPowerOfTwoAboveOne (nearest (b / 3.0)))
            {
                b = nearest (2.0 * b / 3.0);
                units = "trip";
            }

            if (isPowerOfTwoAboveOne (nearest (3.0 * b)))
            {
                b = nearest (3.0 * b / 2.0);
                units = "dot";
            }
        }
    }
    else if (prefix == ":1")
    {
        const auto r = 1.0 / (1.0 - b);
        prefix = (std::isfinite (r) ? juce::String (r, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")))
                 + ":";
        b = 1.0;
        ratioDone = true;
    }

    if (! ratioDone && b >= 1000.0)
    {
        units = units == "ms" ? juce::String ("s") : "k" + units;
        b /= 1000.0;
    }

    if (units == "ms" && b <= 0.01)
    {
        b *= 1000.0;
        units = juce::CharPointer_UTF8 ("\xc2\xb5s");
    }

    // Just below a whole number: show the whole number (judged by magnitude, so negatives round too).
    if (std::abs (1.0 - std::fmod (std::abs (b), 1.0)) < 0.001)
        b = nearest (b);

    if (units == "semis")
    {
        const auto range = p.getMaxRange();
        if (range.start >= 0.0f && range.end > 24.0f)
            return juce::MidiMessage::getMidiNoteName ((int) std::trunc (juce::jlimit (0.0, 127.0, b)), false, true, 4);
    }

    return prefix + numberText (b) + " " + units;
}

//==============================================================================
void NameAndValueLabel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    auto colour = findColour (juce::Label::textColourId);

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
    value = value.upToFirstOccurrenceOf (" ", false, false);

    const auto box = wide ? juce::Rectangle<int> (nameWidth + 2, 0, w - nameWidth - 4, h)
                          : juce::Rectangle<int> (0, h / 2 + 2, w, h / 2 - 2);
    g.setColour (colour.withMultipliedAlpha (0.1f));
    g.fillRect (box);
    g.setColour (colour);
    g.setFont (makeFont (11.0f));
    g.drawText (value, box, juce::Justification::centred, true);
}
