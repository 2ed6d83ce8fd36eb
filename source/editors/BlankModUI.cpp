/*
 * Offers the modulator types for an empty slot and swaps the slot for the one clicked. The
 * constructor makes one button per entry of two parallel tables and binds the entry's id to its
 * click. A click runs chooseType, which finds the rack's processor and the slot's index at that
 * moment and hands them to InternalPlugin::replaceMod.
 */
#include "editors/BlankModUI.h"

#include "core/InternalPlugin.h"
#include "editors/ModRow.h"
#include "ui/StyleSheet.h"

// Texts and ids pair up by index, so a change of order or an added type has to be made in both
// tables and in numTypes.
const char* const BlankModUI::typeNames[numTypes] = { "adsr", "lfo", "Audio", "env fol", "Seq", "Curve" };
const int BlankModUI::typeIds[numTypes] = { AutoMod::adsrType,        AutoMod::waveGenType,   AutoMod::audioType,
                                            AutoMod::envFollowerType, AutoMod::sequencerType, AutoMod::curveType };

//==============================================================================
BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& text, const juce::Path& iconPath)
    : juce::TextButton (text)
{
    icon.setPath (iconPath);
    icon.setFill (juce::Colours::white);
}

BlankModUI::ModTypeSelector::~ModTypeSelector() = default;

void BlankModUI::ModTypeSelector::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 20 || h < 20)
        return;

    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRect (getLocalBounds().reduced (2));

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeFont (juce::jmin (12.0f, (float) h / 3.0f), juce::Font::italic));
    g.drawFittedText (getButtonText(), 0, 0, w, h / 3, juce::Justification::centred, 1, 1.0f);

    // At 60 x 60 the name takes the top 20 rows and the icon box is 48 x 28 at (6, 26).
    const int top = juce::jmin (h, h / 3);
    const juce::Rectangle<int> iconBox (6, top + 6, juce::jmax (0, w - 12), juce::jmax (0, h - top - 12));
    g.setColour (juce::Colour (0xff555555));
    g.fillRect (iconBox);

    // Centred, only ever scaled down.
    const auto iconBounds = icon.getDrawableBounds();
    // Fitting needs a size on both sides, so an icon with an empty outline is skipped and the
    // plain box remains.
    if (! iconBox.isEmpty() && ! iconBounds.isEmpty())
    {
        const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::centred
                                                         | juce::RectanglePlacement::onlyReduceInSize);
        icon.draw (g, 1.0f, placement.getTransformToFit (iconBounds, iconBox.toFloat().reduced (2.0f)));
    }

    if (isMouseOver())
    {
        g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.5f));
        g.drawRect (getLocalBounds(), 3);
    }
}

//==============================================================================
BlankModUI::BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> m) : modulator (std::move (m))
{
    for (int i = 0; i < numTypes; ++i)
    {
        auto button = std::make_unique<ModTypeSelector> (typeNames[i], AutoMod::getTypeIcon (typeIds[i]));
        // Captured by value, because the loop variable no longer exists when the button is
        // clicked.
        const int typeId = typeIds[i];
        button->onClick = [this, typeId] { chooseType (typeId); };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }
}

BlankModUI::~BlankModUI()
{
    buttons.clear();
}

BlankModUI::ModTypeSelector* BlankModUI::getTypeButton (int index) const
{
    return juce::isPositiveAndBelow (index, (int) buttons.size()) ? buttons[(size_t) index].get() : nullptr;
}

void BlankModUI::chooseType (int typeId)
{
    // Searched at each click and not stored at construction, when the editor has no parent yet.
    auto* rack = findParentComponentOfClass<ModRow>();
    auto* processor = rack != nullptr ? rack->getProcessor() : nullptr;
    if (processor == nullptr)
        return;

    const int index = InternalPlugin::indexOfMod (processor->mods, modulator.get());
    if (index < 0)
        return;

    // The rack rebuilds this slot's container with the new modulator's editor, which deletes this
    // editor: nothing here is touched after the call.
    InternalPlugin::replaceMod (processor, index, typeId);
}

void BlankModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void BlankModUI::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The tighter direction sets the square's side, with 4 px gaps: 320 x 154 gives min (75, 104)
    // = 75, and the grid starts at (43.5, 0).
    const float side = juce::jmax (0.0f, juce::jmin ((h - 4.0f) / 2.0f, (w - 8.0f) / 3.0f));
    const float x0 = (w - (3.0f * side + 8.0f)) / 2.0f;
    const float y0 = (h - (2.0f * side + 4.0f)) / 2.0f;

    // k % 3 is the column and k / 3 the row: button 4 sits in the second column of the second row,
    // at (122.5, 79) before rounding for the size above.
    for (int k = 0; k < (int) buttons.size(); ++k)
        buttons[(size_t) k]->setBounds (juce::Rectangle<float> (x0 + (float) (k % 3) * (side + 4.0f),
                                                                y0 + (float) (k / 3) * (side + 4.0f), side, side)
                                            .toNearestInt());
}
