#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class QM_Slider;

/** The label of a parameter knob: the parameter's name, its value as text for a moment after each change
    (1000 ms) or on hover (500 ms, started by the knob), and the editor for a typed value (which the knob
    applies). Mouse clicks pass through to the knob. Message thread.
*/
class NameAndValueLabel : public juce::Label, public juce::Timer, public juce::ChangeListener
{
public:
    /** A label for owner showing name; it listens to the owner's parameter. */
    NameAndValueLabel (QM_Slider& owner, const juce::String& name);
    ~NameAndValueLabel() override;

    /** Stores the name shown when no value is on display and sets the component name and text. */
    void setName (const juce::String& newName) override;
    const juce::String& getNameText() const noexcept { return nameText; }

    /** Moves the change-listener registration to p (may be null). */
    void listenTo (MidiParam* p);
    MidiParam* getListenedParameter() const;

    /** The parameter's value as display text (units, fractions, ratios, choices, note names); empty
        without a parameter. */
    juce::String formatValueText();

    /** The value text of a parameter, without the label's bookkeeping. */
    static juce::String formatValueText (const MidiParam& p);

    /** Shows the value text for durationMs, then the name again. */
    void showValueFor (int durationMs);
    /** The parameter's normalised value the label last put on display as text (-1 before the first). */
    float getLastShownValue() const noexcept { return lastValue; }

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    /** Name and value side by side, for a text-only knob. */
    void drawNameAndValue (juce::Graphics& g, juce::Colour colour);

    QM_Slider& slider;
    juce::String nameText;
    float lastValue = -1.0f;
    juce::WeakReference<MidiParam> parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
