/*
 * Shows the processor's macros as knobs and takes part in linking a modulator to a parameter.
 * Every press in the program arrives in mouseDown(), which first expands a collapsed panel, then
 * handles selection on its own knobs, and otherwise tries the press as a link. Link mode and the
 * link source live in the shared data, so the link button is set from there after each step that
 * may change them. The static helpers hold the behaviour that another side panel uses too, with
 * the collapsed flag passed in by reference.
 */
#include "editors/MetaModPanel.h"

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "editors/ModLinking.h"
#include "editors/ModRow.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr int minKnobSize = 30;
constexpr int maxKnobSize = 50;
} // namespace

// The text given here becomes both the button's name and its text. Later text changes leave the
// name alone, which is how expandOnPress() finds the expanded text again.
MetaModPanel::CollapseButton::CollapseButton (const juce::String& expandedText) : juce::TextButton (expandedText)
{
    setClickingTogglesState (true);
    setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void MetaModPanel::CollapseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // Drawn here: the look's button text takes its colour from the (transparent) body.
    auto colour = findColour (getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    // Off, the grey of 128 rises to about 179; on, the text is white already and doesn't change.
    if (highlighted)
        colour = colour.interpolatedWith (juce::Colours::white, 0.4f);
    g.setColour (colour);
    g.setFont (makeFont (12.0f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

void MetaModPanel::drawRotatedTitle (juce::Graphics& g, juce::Component& panel, const juce::String& title,
                                     juce::Colour colour)
{
    const auto w = (float) panel.getWidth(), h = (float) panel.getHeight();
    // Restores the caller's transform at the end, so later drawing isn't turned. The font isn't
    // set here; callers choose it first.
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, w / 2.0f, h / 2.0f));
    g.setColour (colour);
    // The box has width and height swapped so that it covers the panel once turned: for a strip of
    // 20 x 200 it is 200 x 20 about the same centre.
    g.drawText (title, juce::Rectangle<float> (h, w).withCentre ({ w / 2.0f, h / 2.0f }), juce::Justification::centred);
}

void MetaModPanel::relayoutRack (juce::Component& panel)
{
    // Called directly because the collapsed state can change while the bounds stay the same, and
    // then no resize would be triggered.
    panel.resized();
    if (auto* rack = panel.findParentComponentOfClass<ModRow>())
        rack->resized();
}

juce::Font MetaModPanel::titleFont()
{
    return makeFont (12.0f, juce::Font::italic, 0.075f);
}

bool MetaModPanel::expandOnPress (juce::Component& panel, juce::TextButton& collapseButton, bool& collapsed,
                                  const juce::MouseEvent& e)
{
    if (! collapsed)
        return false;

    // A press on the panel's own button is left to its click. Expanding here as well would switch
    // the toggle off, and the click that follows would switch it on and collapse the panel again.
    const bool onOwnButton = e.originalComponent == &collapseButton || collapseButton.isParentOf (e.originalComponent);
    if (! onOwnButton)
    {
        collapsed = false;
        // Without notification, since the steps of the click handler are done by hand here.
        collapseButton.setToggleState (false, juce::dontSendNotification);
        collapseButton.setButtonText (collapseButton.getName()); // its expanded text
        relayoutRack (panel);
        panel.repaint();
    }
    return true;
}

void MetaModPanel::linkPressedKnob (InternalPlugin* processor, const juce::MouseEvent& e)
{
    auto shared = MySharedData::getInstance();
    // Holds a reference, so the source stays alive to the end even when the shared link source is
    // cleared below.
    AutoMod::Ptr source (shared->linkSource.get());
    if (processor == nullptr || ! shared->linkMode || source == nullptr)
        return;

    // Only a press on the knob itself, as for the rack's containers (not one on its value label).
    auto* knob = dynamic_cast<QM_Slider*> (e.originalComponent);
    auto* parameter = knob != nullptr ? knob->getParameter() : nullptr;
    if (parameter == nullptr)
        return;

    // Never across plug-in instances.
    if (! ModLinking::isModulatorOf (*processor, source.get()) || ! ModLinking::isParameterOf (*processor, *parameter))
        return;

    // A macro never drives its own knob.
    if (auto* macro = dynamic_cast<MetaMod*> (source.get());
        macro != nullptr && macro->meta.getValueObject() == parameter->getValueObject())
        return;

    // A parameter without a value object can't be asked about audio rate, so it is refused too.
    if (source->getModType() == AutoMod::audioType)
    {
        auto* store = parameter->getValueObject();
        if (store == nullptr || ! store->audioRateCapable)
            return;
    }

    // Once per press, however many racks and panels listen.
    if (! ModLinking::claimLinkPress (e))
        return;

    // Read once, so that the link itself and the decision to stay in link mode go by the same
    // keys. With a modifier held, one source can be linked to several knobs in turn.
    const auto mods = juce::ModifierKeys::currentModifiers;
    toggleModLink (parameter, source, mods);

    if (! ModLinking::hasLinkModifier (mods))
    {
        shared->linkMode = false;
        shared->setLinkSource (nullptr);
    }
}

//==============================================================================
MetaModPanel::MetaModPanel (InternalPlugin* p) : processor (p)
{
    collapseButton.onClick = [this] { onCollapseClicked(); };
    addAndMakeVisible (collapseButton);

    juce::DrawablePath normal, on;
    if (auto* look = StyleSheet::getInstalled())
        for (auto* image : { &normal, &on })
            image->setPath (look->linkIcon.getPath());
    for (auto* image : { &normal, &on })
        image->setFill (juce::Colours::transparentBlack);
    normal.setStrokeFill (juce::Colours::grey);
    normal.setStrokeThickness (2.3f);
    on.setStrokeFill (juce::Colours::white);
    on.setStrokeThickness (2.5f);
    // The button keeps copies of the drawables, so these locals may go out of scope.
    linkButton.setImages (&normal, nullptr, nullptr, nullptr, &on);
    linkButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    linkButton.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    linkButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    linkButton.setClickingTogglesState (true);
    linkButton.setTooltip ("Link this meta knob to a slider or knob");
    linkButton.onClick = [this] { onLinkClicked(); };
    // Added hidden; updateLinkButton() shows it once a knob is selected.
    addChildComponent (linkButton);

    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

MetaModPanel::~MetaModPanel()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    // The macros array is declared after the knobs and so is destroyed before them. Clearing the
    // knobs first keeps them from outliving the references that hold their parameters.
    knobs.clear();
}

void MetaModPanel::rebuild()
{
    if (processor == nullptr)
        return;

    {
        const juce::ScopedLock sl (processor->metaMods.getLock());
        // Compares the counts alone, so calling this with an unchanged number of macros is cheap
        // and keeps the knobs.
        if (processor->metaMods.size() == knobs.size())
            return;
    }

    // Knobs go before macros, as in the destructor, because each knob points into its macro.
    knobs.clear();
    macros.clear();

    for (int i = 0;; ++i)
    {
        AutoMod::Ptr entry;
        {
            // The lock is held just long enough to copy one reference, not while a component is
            // built. The list may shrink between two passes, so the size is tested again each
            // time.
            const juce::ScopedLock sl (processor->metaMods.getLock());
            if (i >= processor->metaMods.size())
                break;
            entry = processor->metaMods[i];
        }

        auto* macro = dynamic_cast<MetaMod*> (entry.get());
        if (macro == nullptr)
            continue;

        // Both arrays grow together, and a skipped entry adds to neither, so one index serves
        // both. The number in the name is the place in the processor's list.
        macros.add (macro);
        auto* knob = knobs.add (new QM_Slider (&macro->meta));
        knob->forceKnob = true;
        knob->setNameIfChanged ("Meta " + juce::String (i + 1));
        addAndMakeVisible (knob);
    }

    resized();
}

int MetaModPanel::indexOfKnob (const juce::Component* pressed) const
{
    // A press on a child of a knob counts as a press on that knob.
    for (int i = 0; i < knobs.size(); ++i)
        if (pressed == knobs[i] || knobs[i]->isParentOf (pressed))
            return i;
    return -1;
}

//==============================================================================
void MetaModPanel::mouseDown (const juce::MouseEvent& e)
{
    if (expandOnPress (*this, collapseButton, collapsed, e))
        return;

    auto shared = MySharedData::getInstance();
    if (const int i = indexOfKnob (e.originalComponent); i >= 0)
    {
        selectedIndex = i;
        auto* macro = macros.getObjectPointer (i);
        // Outside link mode the pressed macro becomes the source. In link mode a press on the
        // source's own knob just selects it, while one on another macro's knob falls through and
        // can be linked as a target.
        if (! shared->linkMode || shared->linkSource.get() == macro)
        {
            if (! shared->linkMode)
                shared->setLinkSource (macro);
            updateLinkButton();
            repaint();
            return;
        }
    }

    linkPressedKnob (processor, e);
    // The link may just have ended link mode, so the button is brought up to date after it.
    updateLinkButton();
}

void MetaModPanel::updateLinkButton()
{
    // Also covers a selection left past the end after a rebuild with fewer knobs.
    if (! juce::isPositiveAndBelow (selectedIndex, knobs.size()))
    {
        linkButton.setVisible (false);
        return;
    }

    auto shared = MySharedData::getInstance();
    linkButton.setVisible (! collapsed);
    linkButton.setToggleState (shared->linkMode && shared->linkSource.get() == macros.getObjectPointer (selectedIndex),
                               juce::dontSendNotification);
}

void MetaModPanel::onLinkClicked()
{
    if (! juce::isPositiveAndBelow (selectedIndex, knobs.size()))
        return;

    auto shared = MySharedData::getInstance();
    // The click has already flipped the toggle, so its state is the wanted mode. The selected
    // macro becomes the source when switching off as well.
    shared->linkMode = linkButton.getToggleState();
    shared->linkColour = findColour (StyleSheet::textColourId);
    if (auto* macro = macros.getObjectPointer (selectedIndex))
        shared->setLinkSource (macro);
    updateLinkButton();
}

void MetaModPanel::onCollapseClicked()
{
    collapsed = collapseButton.getToggleState();
    collapseButton.setButtonText (collapsed ? ">>" : "<<");
    relayoutRack (*this);
}

//==============================================================================
void MetaModPanel::paint (juce::Graphics& g)
{
    shiftColours();
    const auto fill = findColour (StyleSheet::widgetFillColourId);
    const auto text = findColour (StyleSheet::textColourId);
    g.setFont (titleFont());

    g.setColour (fill.withBrightness (collapsed ? 0.3f : 0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    if (collapsed)
    {
        drawRotatedTitle (g, *this, "META", text.withAlpha (0.5f));
        return;
    }

    // An index of -1 or past the end gives a null pointer from the array, so no selection means no
    // highlight.
    if (auto* selected = knobs[selectedIndex]; selected != nullptr && selected->isVisible())
    {
        g.setColour (text.withAlpha (0.15f));
        g.fillRoundedRectangle (selected->getBounds().expanded (2).toFloat(), 3.0f);
    }

    g.setColour (text.withAlpha (0.5f));
    g.drawText ("META", juce::Rectangle<int> (0, 4, getWidth(), 14), juce::Justification::centred);
}

void MetaModPanel::resized()
{
    collapseButton.setBounds (2, 2, 16, 16);

    if (collapsed)
    {
        for (auto* knob : knobs)
            knob->setVisible (false);
        linkButton.setVisible (false);
        return;
    }

    linkButton.setBounds (getWidth() - 18, 2, 16, 16);

    const int n = knobs.size();
    if (n > 0)
    {
        auto area = getLocalBounds().reduced (4);
        area.removeFromTop (22);
        // Rounded up, so an odd last knob gets its own row: 5 knobs make 3 rows.
        const int rows = (n + 1) / 2;
        const int rowHeight = area.getHeight() / rows;
        const int columnWidth = area.getWidth() / 2;
        // A panel of 108 x 230 leaves an area of 100 x 200. With 5 knobs the cells are 50 x 66,
        // and the size is 50 - 8 = 42. Cells under 38 px still get knobs of 30.
        const int size = juce::jlimit (minKnobSize, maxKnobSize, juce::jmin (rowHeight, columnWidth) - 8);

        for (int j = 0; j < n; ++j)
        {
            const juce::Rectangle<int> cell (area.getX() + (j % 2) * columnWidth, area.getY() + (j / 2) * rowHeight,
                                             columnWidth, rowHeight);
            knobs[j]->setBounds (juce::Rectangle<int> (size, size).withCentre (cell.getCentre()));
            // Undoes the hiding done while collapsed.
            knobs[j]->setVisible (true);
        }
    }

    updateLinkButton();
}
