/*
 * Gives a component its colours by moving its parent's one shading step on, so the depth of
 * nesting shows as a change of shade. The work is done lazily in paint: shiftColours compares the
 * shaded parent seed with the stored one and rewrites the ids only when they differ. A parent is
 * painted before its children, so a new seed travels down the tree within one repaint.
 */
#include "ui/ColorShiftingComponent.h"

#include "core/shared/MySharedData.h"
#include "ui/StyleSheet.h"

ColorShiftingComponent::ColorShiftingComponent() : sharedData (MySharedData::getInstance()) {}

ColorShiftingComponent::~ColorShiftingComponent() = default;

juce::Colour ColorShiftingComponent::shade (juce::Colour colour)
{
    // Brightness 0.8 becomes 0.76 one level down and 0.722 two levels down, while the hue turns by
    // 0.02 each time.
    return colour.withRotatedHue (hueStep)
        .withMultipliedSaturation (saturationFactor)
        .withMultipliedBrightness (brightnessFactor);
}

void ColorShiftingComponent::shiftColours()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // Without inheritance: a parent that never set an id answers with its look-and-feel's value.
    const auto shadedSeed = shade (parent->findColour (StyleSheet::seedColourId, false));
    // The stored seed stands for the whole set: a parent colour changed without its seed is not
    // picked up here. isColourSpecified comes first because findColour would otherwise answer with
    // the look-and-feel's value for an id never set.
    if (isColourSpecified (StyleSheet::seedColourId) && findColour (StyleSheet::seedColourId, false) == shadedSeed)
        return;

    // The seed is stored along with the rest; it makes the next check succeed and is what the
    // children shade from.
    for (const auto id : { StyleSheet::seedColourId, StyleSheet::panelColourId, StyleSheet::widgetFillColourId,
                           StyleSheet::backgroundColourId, StyleSheet::outlineColourId, StyleSheet::deepShadeColourId,
                           StyleSheet::highlightColourId, StyleSheet::tintColourId })
        setColour (id, shade (parent->findColour (id, false)));

    shiftWidgetColours();
}

void ColorShiftingComponent::shiftWidgetColours()
{
    using namespace juce;
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto parentShaded = [parent] (int id) { return shade (parent->findColour (id, false)); };
    const auto text = parentShaded (StyleSheet::textColourId);
    const auto secondText = parentShaded (StyleSheet::secondaryTextColourId);

    setColour (StyleSheet::textColourId, text);
    setColour (StyleSheet::secondaryTextColourId, secondText);

    for (const auto id :
         { (int) ComboBox::outlineColourId, (int) ListBox::backgroundColourId, (int) ListBox::outlineColourId,
           (int) Slider::backgroundColourId, (int) Slider::thumbColourId, (int) Slider::trackColourId,
           (int) Slider::rotarySliderFillColourId, (int) Slider::rotarySliderOutlineColourId,
           (int) Slider::textBoxBackgroundColourId, (int) Slider::textBoxHighlightColourId,
           (int) Slider::textBoxOutlineColourId })
        setColour (id, parentShaded (id));

    // Widget texts reuse the component's own shaded text colour instead of shading the parent's
    // widget ids, so they match text painted directly.
    setColour (ComboBox::textColourId, text);
    setColour (ListBox::textColourId, text);
    setColour (Slider::textBoxTextColourId, text);
    setColour (TextEditor::backgroundColourId, parentShaded (StyleSheet::backgroundColourId));
    setColour (TextEditor::textColourId, text);
    setColour (TextEditor::highlightColourId, text.withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, secondText);
    setColour (TextEditor::focusedOutlineColourId, parentShaded (StyleSheet::outlineColourId));
    setColour (TextEditor::outlineColourId, parentShaded (StyleSheet::widgetFillColourId));
    setColour (Label::backgroundColourId, parentShaded (StyleSheet::backgroundColourId));
    setColour (Label::textColourId, text);
    setColour (Label::outlineColourId, Colours::transparentBlack);
}

bool ColorShiftingComponent::isReadyToPaint() const
{
    auto* top = getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;

    // A reading of exactly 500 still counts as too early.
    if (juce::Time::getApproximateMillisecondCounter() <= 500)
        return false;

    if (! sharedData->editorPainted.load())
        return false;

    return getWidth() > 0 && getHeight() > 0;
}

void ColorShiftingComponent::paint (juce::Graphics& g)
{
    // Has to precede the fill, which reads an id set here. Without a parent nothing is set, and
    // the fill uses whatever findColour gives.
    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}
