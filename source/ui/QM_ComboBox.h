#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

/** The background of every own combo box: the component's deep shade at alpha 0.25 with a 1 px outline
    that fades in from the top (widget fill, alpha 0 at the top to 0.9 at the bottom). Colours are looked
    up on the component. */
void paintComboBackground (juce::Graphics& g, juce::Component& component);

/** The framework's text combo box with the program's defaults: a hidden name label that owners may show
    and place, explicit colours forwarded to its children, and an optional weakly held parameter whose
    change messages repaint it. Owners fill and read the items themselves. Message thread. */
class QM_ComboBox : public juce::ComboBox, public juce::ChangeListener
{
public:
    /** name becomes the label's text; the component itself is always named "QM combobox". */
    QM_ComboBox (const juce::String& name, MidiParam* parameter = nullptr);
    ~QM_ComboBox() override;

    /** Listens to parameter (null unbinds) instead of the bound one, then repaints. Items and selection
        stay as they are. */
    void bindParameter (MidiParam* parameter);
    MidiParam* getParameter() const { return parameter.get(); }

    /** Repaints while on screen and bound to a live parameter. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Copies the colours set on the combo box to every child. */
    void colourChanged() override;

    /** Not a child: an owner may add, show and place it. */
    juce::Label nameLabel;

private:
    juce::WeakReference<MidiParam> parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_ComboBox)
};
