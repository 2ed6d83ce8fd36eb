#include "ui/PresetQuickLaunch.h"

#include "core/InternalPlugin.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* processorToUse, const juce::String& name)
    : presetName (name), processor (processorToUse)
{
    setRepaintsOnMouseActivity (true);

    if (processor != nullptr)
        processor->addListener (this);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    if (processor != nullptr)
        processor->removeListener (this);
}

bool PresetQuickLaunch::PresetButton::isOverRemove() const
{
    // The pointer's last position as the framework saw it (also for events a host or a test injects).
    return isMouseOver (true)
           && juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().x
                  > (float) (getScreenBounds().getRight() - 25);
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    if (presetName.isEmpty())
    {
        presetName = processor->getPresetName();
        changedHere = true;
    }
    else if (e.x > getWidth() - 25)
    {
        presetName.clear();
        changedHere = true;
    }
    else
    {
        processor->loadPreset (presetName, true);
    }

    repaint();
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    shiftColours();

    const auto w = getWidth();
    const auto h = getHeight();
    const auto filled = presetName.isNotEmpty();

    auto body = findColour (StyleSheet::widgetFillColourId);
    if (isMouseOver (true))
        body = body.withMultipliedBrightness (1.5f);
    if (filled)
        body = body.withMultipliedBrightness (1.2f);
    g.setColour (body);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), (float) (h / 4));

    const auto current = processor != nullptr && filled && presetName == processor->getPresetName();
    g.setColour (findColour (current ? StyleSheet::accentColourId : StyleSheet::textColourId));
    g.drawText (filled ? presetName : juce::String (" - set - "), 10, 4, w - 39, h - 8,
                juce::Justification::centredLeft, true);

    g.setFont (makeFont (15.0f));
    g.setColour (filled && isOverRemove() ? juce::Colour (0xff8b0000) : juce::Colour (0xffd3d3d3));
    g.drawText (filled ? "x" : "+", juce::Rectangle<float> ((float) (w - 23), (float) h / 2.0f - 7.5f, 15.0f, 15.0f),
                juce::Justification::centred, false);

    drawSheen (g, *this);
}

void PresetQuickLaunch::PresetButton::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<PresetButton> (this)]
        {
            if (auto* slot = safe.getComponent())
                slot->repaint();
        });
}

//==============================================================================
PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* processorToUse) : processor (processorToUse)
{
    hasStoredNames = processor != nullptr && ! processor->areQuickLaunchSlotsPending();

    for (int i = 0; i < numSlots; ++i)
    {
        auto name = processor != nullptr ? processor->getQuickLaunchPresetName (i) : juce::String();
        addAndMakeVisible (buttons.add (new PresetButton (processor, name)));
    }

    if (processor != nullptr)
        processor->addChangeListener (this);
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    if (processor != nullptr)
    {
        processor->removeChangeListener (this);

        // Slots read before the stored ones arrived would write empty names over them.
        for (int i = 0; i < numSlots; ++i)
            if (hasStoredNames || buttons[i]->changedHere)
                processor->setQuickLaunchPreset (i, buttons[i]->presetName);
    }

    buttons.clear();
}

void PresetQuickLaunch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (hasStoredNames || processor->areQuickLaunchSlotsPending())
        return;

    hasStoredNames = true;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = *buttons[i];
        if (slot.changedHere)
            continue;

        const auto stored = processor->getQuickLaunchPresetName (i);
        if (stored != slot.presetName)
        {
            slot.presetName = stored;
            slot.repaint();
        }
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    shiftColours();
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::widgetFillColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void PresetQuickLaunch::resized()
{
    const auto n = juce::jlimit (4, numSlots, getWidth() / 100);
    const auto step = (float) (getWidth() - 8) / (float) n;

    for (int j = 0; j < numSlots; ++j)
    {
        buttons[j]->setVisible (j < n);

        if (j < n)
            buttons[j]->setBounds ((int) ((float) j * step + 4.0f), 4, (int) step, getHeight() - 8);
    }
}
