#include "ui/QM_ComboBox.h"

#include "core/parameters/MidiParam.h"
#include "ui/StyleSheet.h"

void paintComboBackground (juce::Graphics& g, juce::Component& component)
{
    const auto w = (float) component.getWidth();
    const auto h = (float) component.getHeight();
    const auto fill = component.findColour (StyleSheet::widgetFillColourId);

    g.setColour (component.findColour (StyleSheet::deepShadeColourId).withAlpha (0.25f));
    g.fillRect (component.getLocalBounds());
    g.setGradientFill (juce::ColourGradient (fill.withAlpha (0.0f), 0.0f, 0.0f, fill.withAlpha (0.9f), 0.0f, h, false));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);
}

QM_ComboBox::QM_ComboBox (const juce::String& name, MidiParam* parameterToBind) : juce::ComboBox (name)
{
    nameLabel.setName ("namelabel");
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));
    nameLabel.setSize (getWidth(), 10);
    nameLabel.setVisible (false);
    nameLabel.setWantsKeyboardFocus (false);

    setName ("QM combobox");

    if (parameterToBind != nullptr)
        bindParameter (parameterToBind);
}

QM_ComboBox::~QM_ComboBox()
{
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
    parameter = nullptr;
}

void QM_ComboBox::bindParameter (MidiParam* newParameter)
{
    if (newParameter != parameter.get())
    {
        if (auto* old = parameter.get())
            old->removeChangeListener (this);

        parameter = newParameter;

        if (newParameter != nullptr)
            newParameter->addChangeListener (this);
    }

    changeListenerCallback (newParameter);
}

void QM_ComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (getWidth() > 0 && getHeight() > 0 && getPeer() != nullptr && parameter != nullptr)
        repaint();
}

void QM_ComboBox::colourChanged()
{
    // Replaces the framework's reaction: children take the colours set here.
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}
