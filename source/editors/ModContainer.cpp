// The rack's modulator container (ModRow::ModContainer).

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "editors/ModLinking.h"
#include "editors/ModRow.h"
#include "ui/PopupPlacement.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
// Width and height of the five square header buttons. resized() places neighbours 17 px apart, so
// they touch without overlapping.
constexpr int headerButtonSize = 17;
constexpr int fadeOutMs = 500;

/** The icon of the process-wide look, or an empty path without it. */
juce::Path defaultIcon (juce::DrawablePath StyleSheet::*icon)
{
    // The caller picks the icon with a pointer to member, so one lookup serves each icon. An empty
    // path gives a button that draws nothing, so the container still works before a look is
    // installed.
    auto* look = StyleSheet::getInstalled();
    return look != nullptr ? (look->*icon).getPath() : juce::Path();
}

/** Normal and "on" images of a header button: the icon's outline in the off and on shades. */
void setStrokedImages (juce::DrawableButton& button, const juce::Path& icon, juce::Colour off, juce::Colour on,
                       float thickness)
{
    // Both drawables can be locals because DrawableButton::setImages keeps its own copies. The
    // fill is transparent so that only the outline shows, and the "on" image is drawn 0.2 thicker
    // as well as in another shade.
    juce::DrawablePath normal, toggled;
    for (auto* image : { &normal, &toggled })
    {
        image->setPath (icon);
        image->setFill (juce::Colours::transparentBlack);
    }
    normal.setStrokeFill (off);
    normal.setStrokeThickness (thickness);
    toggled.setStrokeFill (on);
    toggled.setStrokeThickness (thickness + 0.2f);
    button.setImages (&normal, nullptr, nullptr, nullptr, &toggled);
}
} // namespace

//==============================================================================
ModRow::ModContainer::ModContainer (AutoMod::Ptr mod) : modulator (mod)
{
    // Each container owns its look, so its colours can follow its modulator without touching the
    // process-wide one. It is set before the editor and the buttons are added, so they inherit it
    // from the start.
    look = std::make_unique<StyleSheet>();
    look->setColourScheme (modulator->getColour());
    setLookAndFeel (look.get());

    editor.reset (modulator->createEditor());
    if (editor != nullptr)
        addAndMakeVisible (*editor);
    modulator->addChangeListener (this);

    // One row per header button, so all five get the same transparent backgrounds and differ only
    // in tooltip and in whether a click latches.
    struct ButtonRow
    {
        juce::DrawableButton* button;
        const char* tooltip;
        bool toggles;
    };
    for (const auto& row :
         { ButtonRow { &enableButton, "Enable/Disable Modulator", true },
           ButtonRow { &clearButton, "Clear/Remove Modulator", false },
           ButtonRow { &linkButton, "Link\nLink this mod to a slider or knob", true },
           ButtonRow { &pinButton, "Pin Modulator open", true },
           ButtonRow { &showLinksButton, "Show Links\nView all parameters linked to this modulator", false } })
    {
        addAndMakeVisible (*row.button);
        row.button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        row.button->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
        row.button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        row.button->setTooltip (row.tooltip);
        // For a toggling button JUCE flips the state before onClick runs, so the handlers read
        // getToggleState() as the state the user has just asked for.
        row.button->setClickingTogglesState (row.toggles);
    }

    enableButton.setToggleState (isModActive(), juce::dontSendNotification);
    clearButton.setToggleState (modulator->getModType() != AutoMod::blankType, juce::dontSendNotification);
    pinButton.setToggleState (true, juce::dontSendNotification);

    if (auto* crossLook = StyleSheet::getInstalled())
        if (auto clearImage = crossLook->crossIcon.createCopy())
            clearButton.setImages (clearImage.get());

    enableButton.onClick = [this] { onEnableClicked(); };
    clearButton.onClick = [this] { onClearClicked(); };
    linkButton.onClick = [this] { onLinkClicked(); };
    pinButton.onClick = [this] { onPinClicked(); };
    showLinksButton.onClick = [this] { onShowLinksClicked(); };

    // Listening to the whole desktop is what lets handleLinkPress() see a press on a knob outside
    // this container. The destructor has to remove the listener again.
    juce::Desktop::getInstance().addGlobalMouseListener (this);

    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setColour (StyleSheet::seedColourId, modulator->getColour());

    // These start hidden and fully transparent. updateHeaderButtons() shows them and restores
    // their alpha once the pointer is over the container.
    for (auto* b : { &enableButton, &clearButton, &linkButton })
        b->setVisible (false);
    for (auto* b : { &enableButton, &clearButton, &linkButton, &pinButton })
        b->setAlpha (0.0f);

    setMod (modulator);
}

// Teardown runs from the outside in. The desktop-wide animator and the two broadcasters let go of
// this object first, then the look is detached, and only then are the editor and the look
// destroyed. JUCE requires that a look is no longer set on any component when it is deleted.
ModRow::ModContainer::~ModContainer()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (auto* b : { &enableButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
        animator.cancelAnimation (b, false);

    if (modulator != nullptr)
        modulator->removeChangeListener (this);
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    setLookAndFeel (nullptr);
    editor.reset();
    look.reset();
}

// A process-wide slot for the function that makes the link viewer, so the container needs no
// knowledge of the viewer's class. It is empty until ModLinkViewer::installFactories() fills it,
// and onShowLinksClicked() does nothing while it is empty.
ModRow::ModContainer::LinkViewerFactory& ModRow::ModContainer::linkViewerFactory()
{
    static LinkViewerFactory factory;
    return factory;
}

//==============================================================================
bool ModRow::ModContainer::isSelected() const
{
    return getRack() != nullptr && modulator != nullptr && sharedData->linkSource.get() == modulator.get();
}

// Selection and the pin each hold the container open on their own, so both have to go before it
// collapses.
bool ModRow::ModContainer::isExpanded() const
{
    return isSelected() || isPinned();
}

// Blank modulators count as inactive even when their enabled flag is set. The header buttons, the
// dimmed background and the output trace all depend on this.
bool ModRow::ModContainer::isModActive() const
{
    return modulator != nullptr && modulator->isEnabled() && modulator->getModType() != AutoMod::blankType;
}

// Swaps in another modulator and builds its editor; null is ignored and the current one stays. The
// argument is a counted pointer taken by value, so the constructor can pass the member itself. The
// listener moves from the old modulator to the new one, which keeps exactly one registration here.
void ModRow::ModContainer::setMod (AutoMod::Ptr newModulator)
{
    if (newModulator == nullptr)
        return;

    if (modulator != nullptr)
        modulator->removeChangeListener (this);
    modulator = std::move (newModulator);
    modulator->addChangeListener (this);

    if (editor != nullptr)
        removeChildComponent (editor.get());
    editor.reset (modulator->createEditor());
    if (editor != nullptr)
        addAndMakeVisible (*editor);

    enableButton.setToggleState (isModActive(), juce::dontSendNotification);
    clearButton.setToggleState (modulator->getModType() != AutoMod::blankType, juce::dontSendNotification);
    resized();
    repaint();
}

void ModRow::ModContainer::applyModColour (juce::Colour colour)
{
    look->setColourScheme (colour);
    // setLookAndFeel() does nothing when handed the look already in place, so it is cleared first.
    // Without that step the children would not be told that the scheme inside the same look has
    // changed.
    setLookAndFeel (nullptr);
    setLookAndFeel (look.get());

    // The "off" shade keeps the hue at brightness 0.66 and saturation 0.25, and "on" lies 65% of
    // the way from there to the full modulator colour. The constructor gives an image only to the
    // clear button; the other four get theirs here.
    const auto off = colour.withBrightness (0.66f).withSaturation (0.25f);
    const auto on = off.interpolatedWith (colour, 0.65f);
    setStrokedImages (enableButton, defaultIcon (&StyleSheet::powerOnIcon), off, on, 1.2f);
    setStrokedImages (linkButton, defaultIcon (&StyleSheet::linkIcon), off, on, 2.3f);
    setStrokedImages (pinButton, defaultIcon (&StyleSheet::pinIcon), off, on, 1.5f);
    setStrokedImages (showLinksButton, defaultIcon (&StyleSheet::listIcon), off, on, 1.5f);
}

void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != modulator.get())
        return;

    enableButton.setToggleState (isModActive(), juce::dontSendNotification);
    updateHeaderButtons();
    resized();
    repaint();
}

//==============================================================================
void ModRow::ModContainer::updateHeaderButtons()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    const bool active = isModActive();

    if (isPointerOver())
    {
        // A fade still running would go on drawing its fading copy of the button and end by hiding
        // the button, so it is stopped before the visibility is set.
        for (auto* b : { &enableButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
            animator.cancelAnimation (b, false);

        const bool expanded = isExpanded();
        enableButton.setVisible (expanded);
        linkButton.setVisible (expanded && active);
        showLinksButton.setVisible (expanded && active);
        // Clear and link occupy the same spot in resized(). Showing one only for an inactive
        // modulator and the other only for an active one keeps them from covering each other.
        pinButton.setVisible (expanded && active);
        clearButton.setVisible (expanded && ! active);
        clearButton.setToggleState (modulator != nullptr && modulator->getModType() != AutoMod::blankType,
                                    juce::dontSendNotification);
        // A fade that has run to its end leaves the button at alpha 0, so visibility alone would
        // not bring it back.
        for (auto* b : { &enableButton, &clearButton, &linkButton, &showLinksButton, &pinButton })
            b->setAlpha (1.0f);
        return;
    }

    const auto fadeOut = [&animator] (juce::Component& b)
    {
        // fadeOut() hides the real button at once and fades a picture of it. The visibility test
        // therefore keeps repeated mouse events from starting the fade again.
        if (b.isVisible())
            animator.fadeOut (&b, fadeOutMs);
    };

    fadeOut (enableButton);
    fadeOut (clearButton);
    // Another modulator may have become the link source since this button was latched. It is
    // released silently, because a click notification would run onLinkClicked() and take the
    // source back.
    if (linkButton.getToggleState() && sharedData->linkSource.get() != modulator.get())
        linkButton.setToggleState (false, juce::dontSendNotification);
    // While linking from this modulator is armed, the link button stays visible after the pointer
    // leaves, as the sign that the next knob press will link.
    if (! (linkButton.getToggleState() && active))
        fadeOut (linkButton);
    fadeOut (showLinksButton);
    fadeOut (pinButton);
}

bool ModRow::ModContainer::isPointerOver() const
{
    // The component each pointer was last seen over (not a fresh look at the screen, which can lag
    // behind the events being handled).
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (auto* under = source.getComponentUnderMouse(); under != nullptr && (under == this || isParentOf (under)))
            return true;
    return false;
}

void ModRow::ModContainer::mouseMove (const juce::MouseEvent&)
{
    updateHeaderButtons();
}

void ModRow::ModContainer::mouseEnter (const juce::MouseEvent&)
{
    updateHeaderButtons();
}

void ModRow::ModContainer::mouseExit (const juce::MouseEvent&)
{
    updateHeaderButtons();
}

void ModRow::ModContainer::focusLost (juce::Component::FocusChangeType)
{
    resized();
}

//==============================================================================
void ModRow::ModContainer::onEnableClicked()
{
    // The modulator is written and a change message sent only when the two states differ, so a
    // click that alters nothing causes no refresh.
    if (modulator != nullptr && modulator->isEnabled() != enableButton.getToggleState())
    {
        modulator->setEnabled (enableButton.getToggleState());
        modulator->sendChangeMessage();
    }
    updateHeaderButtons();
    repaint();
}

// Clearing has two stages: a modulator in use is first replaced by a blank one, and clearing a
// blank one removes its slot. Only modulators found in the processor's mods list are affected.
void ModRow::ModContainer::onClearClicked()
{
    auto* rack = getRack();
    auto* processor = rack != nullptr ? rack->getProcessor() : nullptr;
    if (processor == nullptr || modulator == nullptr)
        return;

    const int index = InternalPlugin::indexOfMod (processor->mods, modulator.get());
    if (index < 0)
        return;

    if (modulator->getModType() == AutoMod::blankType)
    {
        // The container goes with the rack's next synchronisation.
        processor->removeMod (index);
        return;
    }

    // Compared before replaceMod() puts a blank modulator at this index, while both pointers still
    // refer to the old one.
    const bool wasSource = sharedData->linkSource.get() == modulator.get();
    processor->replaceMod (index, AutoMod::blankType);
    if (wasSource)
        sharedData->setLinkSource (nullptr);
    // Kept as the last statement and called through a local pointer, so no member of this
    // container is touched after the rack has rebuilt.
    rack->rebuildContainers();
}

void ModRow::ModContainer::onLinkClicked()
{
    // Mode and colour are stored before setLinkSource(), so whoever reacts to the new source
    // already finds matching values.
    sharedData->linkMode = linkButton.getToggleState();
    if (modulator != nullptr)
        sharedData->linkColour = modulator->getColour();
    sharedData->setLinkSource (modulator.get());
    updateHeaderButtons();
}

void ModRow::ModContainer::onPinClicked()
{
    auto* rack = getRack();
    if (rack == nullptr)
        return;

    // Selection alone also keeps a container expanded, so unpinning a selected one has to drop the
    // selection too or it would stay open.
    if (! pinButton.getToggleState() && isSelected())
    {
        // Cleared without a message: the rack collapses this container itself, at once.
        sharedData->linkSource = nullptr;
        rack->resized();
    }
}

void ModRow::ModContainer::onShowLinksClicked()
{
    auto* rack = getRack();
    auto* processor = rack != nullptr ? rack->getProcessor() : nullptr;
    auto& factory = linkViewerFactory();
    if (processor == nullptr || modulator == nullptr || ! factory)
        return;

    // The container keeps no pointer to the viewer. Once on the desktop it looks after its own
    // lifetime, and ModLinkViewer deletes itself.
    auto* viewer = factory (*processor, *modulator);
    if (viewer == nullptr)
        return;

    // At the pointer (10 px up and left of it at the rack's scale), drawn at the rack's scale.
    ScaledFloatingWindow::takeScaleOf (*viewer, *this);
    // At a rack scale of 1.5 the inset is 15 px.
    const auto inset = juce::roundToInt (10.0f * PopupPlacement::scaleOf (*this));
    PopupPlacement::placeAt (*viewer, PopupPlacement::pointerOnScreen() - juce::Point<int> (inset, inset));
    viewer->setVisible (true);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // Focus can be taken only once the window is on the desktop. The viewer closes when it loses
    // focus, so it must hold it first.
    viewer->grabKeyboardFocus();
}

//==============================================================================
void ModRow::ModContainer::mouseDown (const juce::MouseEvent& e)
{
    // The global listener also delivers presses made elsewhere, so only one that began on the
    // container's own surface, not on a child, selects it.
    if (e.originalComponent == this && getRack() != nullptr && ! isSelected())
    {
        sharedData->setLinkSource (modulator.get());
        updateHeaderButtons();
    }

    handleLinkPress (e);
}

// Each container hears the same knob press, but only the one whose modulator is the current link
// source gets past the first test.
void ModRow::ModContainer::handleLinkPress (const juce::MouseEvent& e)
{
    if (! sharedData->linkMode || modulator == nullptr || sharedData->linkSource.get() != modulator.get())
        return;

    // Only a press on the knob itself links, not one on a child of it (its value label).
    auto* knob = dynamic_cast<QM_Slider*> (e.originalComponent);
    auto* parameter = knob != nullptr ? knob->getParameter() : nullptr;
    if (parameter == nullptr)
        return;

    // Never across plug-in instances, and once per press whatever else listens.
    auto* rack = getRack();
    auto* processor = rack != nullptr ? rack->getProcessor() : nullptr;
    if (processor == nullptr || ! ModLinking::isParameterOf (*processor, *parameter))
        return;
    if (! ModLinking::claimLinkPress (e))
        return;

    const auto mods = juce::ModifierKeys::currentModifiers;
    toggleModLink (parameter, modulator, mods);

    // With a link modifier held, link mode stays on so several knobs can be linked in a row.
    // Without one, a single link ends it. If the button was latched, the synchronous notification
    // runs onLinkClicked(), which makes this modulator the source again with link mode off.
    if (! ModLinking::hasLinkModifier (mods))
    {
        sharedData->linkMode = false;
        sharedData->setLinkSource (nullptr);
        linkButton.setToggleState (false, juce::sendNotificationSync);
    }
    linkButton.repaint();
    updateHeaderButtons();
}

//==============================================================================
void ModRow::ModContainer::resized()
{
    const int w = getWidth(), h = getHeight();
    enableButton.setBounds (3, 3, headerButtonSize, headerButtonSize);
    pinButton.setBounds (20, 3, headerButtonSize, headerButtonSize);
    linkButton.setBounds (w - 20, 3, headerButtonSize, headerButtonSize);
    showLinksButton.setBounds (w - 37, 3, headerButtonSize, headerButtonSize);
    clearButton.setBounds (w - 20, 3, headerButtonSize, headerButtonSize);

    if (editor == nullptr)
        return;

    // The editor shows only in an expanded container that sits in a rack. Its bounds are set in
    // either case, and jmax keeps them from going negative: a collapsed height of 20 would
    // otherwise give 20 - 24 = -4.
    if (getRack() != nullptr && isExpanded())
    {
        editor->setVisible (true);
        editor->setAlpha (1.0f);
        editor->repaint();
    }
    else
    {
        editor->setVisible (false);
    }
    editor->setBounds (4, 22, juce::jmax (0, w - 8), juce::jmax (0, h - 24));
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (h < 15 || w < 40 || modulator == nullptr)
        return;

    const bool selected = isSelected();
    const bool active = isModActive();
    const auto base = findColour (StyleSheet::widgetFillColourId);
    auto background = selected ? base.withBrightness (0.4f).withSaturation (0.6f)
                               : base.withBrightness (0.2f).withSaturation (0.3f);
    if (! active)
    {
        background = background.withMultipliedSaturation (0.6f);
        background = background.withMultipliedBrightness (0.6f);
    }

    g.setGradientFill (juce::ColourGradient::vertical (background, 0.0f, background.withBrightness (0.1f), (float) h));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);

    g.setColour (background.withLightness (0.6f).withAlpha (active ? 0.7f : 0.33f));
    g.setFont (makeFont (12.0f, juce::Font::italic));
    g.drawText (getModDisplayName (*modulator), juce::Rectangle<int> (0, 4, w, 12), juce::Justification::centred, true);

    // An expanded container has its editor over this area, and an inactive modulator has no output
    // worth tracing.
    if (selected || isPinned() || ! active)
        return;

    // A collapsed working modulator: its recent output in the lower half, higher output drawn higher.
    const auto history = modulator->getDisplayHistory();
    juce::Path trace;
    // These two lone points draw nothing but stretch the path's bounds to at least -1..1. Small or
    // constant output therefore keeps its true height and isn't blown up to fill the area.
    trace.startNewSubPath (0.0f, 1.0f);
    trace.startNewSubPath (0.0f, -1.0f);
    for (int i = 0; i < history.size(); ++i)
    {
        const float v = -history.getUnchecked (i);
        if (i == 0)
            trace.startNewSubPath (0.0f, v);
        else
            trace.lineTo ((float) i, v);
    }

    // With fewer than two samples the path has no width, and scaling it to fit would be
    // meaningless.
    const auto bounds = trace.getBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    // For h = 40 the target runs from y = 14 to 26, so an output of 1 lands at 14, 0 at 20 and -1
    // at 26.
    trace.applyTransform (trace.getTransformToScaleToFit (
        juce::Rectangle<float> (4.0f, (float) h / 2.0f - 6.0f, (float) w - 8.0f, (float) h / 2.0f - 8.0f), false));
    g.setColour (modulator->getColour());
    g.strokePath (trace, juce::PathStrokeType (1.33f));
}
