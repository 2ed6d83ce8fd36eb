#include "editors/MetaModPanel.h"

#include "core/InternalPlugin.h"
#include "editors/ModRow.h"
#include "ui/StyleSheet.h"

void MetaModPanel::styleCollapseButton (juce::TextButton& button)
{
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void MetaModPanel::drawRotatedTitle (juce::Graphics& g, juce::Component& panel, const juce::String& title,
                                     juce::Colour colour)
{
    const auto w = (float) panel.getWidth(), h = (float) panel.getHeight();
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, w / 2.0f, h / 2.0f));
    g.setColour (colour);
    g.drawText (title, juce::Rectangle<float> (h, w).withCentre ({ w / 2.0f, h / 2.0f }), juce::Justification::centred);
}

void MetaModPanel::relayoutRack (juce::Component& panel)
{
    panel.resized();
    if (auto* rack = panel.findParentComponentOfClass<ModRow>())
        rack->resized();
}

//==============================================================================
MetaModPanel::MetaModPanel (InternalPlugin* p) : processor (p)
{
    styleCollapseButton (collapseButton);
    collapseButton.onClick = [this] { onCollapseClicked(); };
    addAndMakeVisible (collapseButton);
}

MetaModPanel::~MetaModPanel() = default;

void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;
    const juce::ScopedLock sl (processor->metaMods.getLock());
    numKnobs = processor->metaMods.size();
}

void MetaModPanel::onCollapseClicked()
{
    collapsed = collapseButton.getToggleState();
    collapseButton.setButtonText (collapsed ? ">>" : "<<");
    relayoutRack (*this);
}

void MetaModPanel::paint (juce::Graphics& g)
{
    shiftColours();
    const auto fill = findColour (StyleSheet::widgetFillColourId);
    const auto text = findColour (StyleSheet::textColourId).withAlpha (0.5f);
    g.setFont (makeFont (12.0f));

    g.setColour (fill.withBrightness (collapsed ? 0.3f : 0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    if (collapsed)
    {
        drawRotatedTitle (g, *this, "META", text);
        return;
    }

    g.setColour (text);
    g.drawText ("META", juce::Rectangle<int> (0, 4, getWidth(), 14), juce::Justification::centred);
}

void MetaModPanel::resized()
{
    collapseButton.setBounds (2, 2, 16, 16);
}
