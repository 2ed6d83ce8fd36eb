/*
 * Lays out a processor's panel under a top bar, paints light, grain and a status glow over both,
 * and routes the bar's buttons, menu and key presses. Outside the mini view, resized() places the
 * children from the panel's size at construction and the rows that are open, then corrects the
 * layout's own size; scaling comes from the transform AP_Editor sets. A 100 ms timer polls
 * parameters, preset notices and the window's position. The light is cached in two stages,
 * lightingImage and overlayImage, and rebuilding the first drops the second. Windows get their
 * content from the factories in hooks() and follow the editor's scale through
 * updateWindowScales().
 */
#include "ui/AP_Layout.h"
#include "ui/AP_Editor.h"

#include <cmath>
#include <juce_audio_utils/juce_audio_utils.h>

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "ui/ColorShifter.h"
#include "ui/FloatingWindows.h"
#include "ui/CustomMenuItem.h"
#include "ui/NotificationScreen.h"
#include "core/presets/PresetCatalogue.h"
#include "ui/PresetQuickLaunch.h"
#include "ui/PresetsComboBox.h"
#include "ui/QM_Button.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// The bar's buttons span y 2 to 23. The panel or favourites row starts at 25 and the "off" shade
// at 24, so changing either constant means changing those numbers too.
constexpr int barHeight = 21;
constexpr int barY = 2;

// Finds the program's look for icons and colours, or null when neither source has one, so callers
// check the result. A component without a parent reports JUCE's default look, which is the case
// while the layout is still being constructed; the installed sheet is the fallback.
StyleSheet* findStyleSheet (juce::Component& c)
{
    if (auto* sheet = dynamic_cast<StyleSheet*> (&c.getLookAndFeel()))
        return sheet;
    return StyleSheet::getInstalled();
}

/** Sets a copy of icon as a drawable button's normal (and, when asked, on) image. */
void setIcon (juce::DrawableButton& button, const juce::DrawablePath& icon, bool alsoOn)
{
    // DrawableButton::setImages makes its own copies, so these two may go at the end of the
    // function.
    auto normal = icon.createCopy();
    auto on = alsoOn ? icon.createCopy() : nullptr;
    button.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
}

// Sets the toggle state without telling listeners, so no click handling runs for a change the user
// did not make.
void toggleOnQuietly (juce::Button& b)
{
    b.setToggleState (true, juce::dontSendNotification);
}
} // namespace

// One set of factories serves every layout in the process. It is created on the first call, and
// each factory is tested before use because it may not have been set.
AP_Layout::Hooks& AP_Layout::hooks()
{
    static Hooks h;
    return h;
}

//==============================================================================
AP_Layout::AP_Layout (juce::Component* panel, juce::AudioPluginInstance* processorToShow)
    : processorComponent (panel), processor (dynamic_cast<InternalPlugin*> (processorToShow))
{
    auto& h = hooks();

    // The rack belongs to the layout from here on. Without an InternalPlugin or a factory it stays
    // null, which resized() allows for.
    if (processor != nullptr && h.createModRack)
        modRack.reset (h.createModRack (*processor));
    notificationScreen = std::make_unique<NotificationScreen> (processor);
    addChildComponent (*notificationScreen);
    // Registers this layout as a reader of the catalogue's notices; the destructor has the
    // matching removeNoticeReader(), and the two calls must stay paired.
    if (processor != nullptr)
        processor->getPresetCatalogue().addNoticeReader();

    powerButton = std::make_unique<QM_Button> (processor != nullptr ? &processor->enabledParam : nullptr);
    liveButton = std::make_unique<QM_Button> (processor != nullptr ? &processor->liveParam : nullptr);
    addAndMakeVisible (*powerButton);
    addAndMakeVisible (*liveButton);
    powerButton->onClick = [this]
    {
        // Only a click on the button enables or disables the panel; other changes leave it alone.
        if (processorComponent != nullptr)
            processorComponent->setEnabled (powerButton->getParameter()->getCurrentValueNormalised() != 0.0f);
    };

    addAndMakeVisible (automationButton);
    automationButton.setTooltip ("Automation & Mods");
    // The button's toggle state is itself the record of whether the rack is open: resized() reads
    // it, and no separate flag exists to keep in step.
    automationButton.setClickingTogglesState (true);
    // The look draws every button body from the text button's colour ids.
    const juce::Colour purple (0xff800080);
    automationButton.setColour (juce::TextButton::buttonOnColourId, purple);
    automationButton.setColour (juce::TextButton::textColourOffId, purple);
    // Brightness is limited to 1: this purple has 128 / 255, about 0.502, and doubling it gives
    // just over 1.
    automationButton.setColour (juce::TextButton::textColourOnId,
                                purple.withBrightness (juce::jmin (1.0f, purple.getBrightness() * 2.0f)));
    automationButton.addListener (this);
    if (modRack != nullptr)
        addAndMakeVisible (*modRack);
    // Added hidden. resized() gives it bounds only while it is visible, so showing it has to be
    // followed by a layout pass.
    addChildComponent (metronome);

    // With a null parent the tooltip window opens on the desktop, so tips are not cut off at the
    // layout's edge; they appear after 700 ms.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    tooltipWindow->setOpaque (false);
    tooltipWindow->setWantsKeyboardFocus (false);

    juce::DrawablePath star;
    juce::Path starPath;
    starPath.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f, 0.0f);
    star.setPath (starPath);
    star.setFill (juce::Colours::transparentBlack);
    star.setStrokeFill (juce::Colours::yellow);
    star.setStrokeThickness (2.0f);
    // While the row is open the star is filled, so its state shows on any body colour.
    auto filledStar = star.createCopy();
    // createCopy() returns a plain Drawable, while setFill() belongs to the shape classes. The
    // cast holds because the source is a DrawablePath.
    static_cast<juce::DrawablePath&> (*filledStar).setFill (juce::Colours::yellow);
    favouritesButton.setImages (&star, nullptr, nullptr, nullptr, filledStar.get());
    favouritesButton.setClickingTogglesState (true);
    favouritesButton.addListener (this);
    addAndMakeVisible (favouritesButton);

    if (processor != nullptr)
    {
        // Exists only with an InternalPlugin and starts hidden; resized() shows it when the
        // favourites button is toggled on.
        quickLaunch = std::make_unique<PresetQuickLaunch> (processor);
        addChildComponent (*quickLaunch);
    }
    setRepaintsOnMouseActivity (true);

    if (processorComponent != nullptr)
        addAndMakeVisible (*processorComponent);

    presetCombo = std::make_unique<PresetsComboBox> (processorToShow);
    addAndMakeVisible (*presetCombo);

    nextButton.setTooltip ("Next Preset");
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    previousButton.setTooltip ("Previous Preset");
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    saveButton.setTooltip ("Save preset");
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    refreshButton.setTooltip ("Refresh\nRefresh this preset from the server");
    refreshButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    refreshButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    refreshButton.setWantsKeyboardFocus (false);
    menuButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffd700).withAlpha (0.0f));
    browseButton.setTooltip ("Browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);

    // These buttons stay toggled on, so they draw with their "on" image and colours, which is why
    // setUpIcons() gives them an "on" icon. Refresh is left out and stays in the normal state.
    for (auto* b :
         std::initializer_list<juce::Button*> { &nextButton, &previousButton, &saveButton, &menuButton, &browseButton })
        toggleOnQuietly (*b);

    for (auto* b : std::initializer_list<juce::Button*> { &nextButton, &previousButton, &saveButton, &refreshButton,
                                                          &menuButton, &browseButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    setUpIcons();
    setPresetControlsVisible (true);

    // Undone by removeListener() in the destructor; the processor outlives the editor and would
    // otherwise keep a dangling pointer.
    if (processor != nullptr)
        processor->addListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    startTimer (100);

    // The panel's size now, at least 300 x 200, becomes the base for later layout passes. The
    // setSize() below runs resized(), which adds the margins and bar: a 250 x 180 panel gives a
    // base of 300 x 200 and a layout of 308 x 229.
    baseWidth = (float) juce::jmax (processorComponent != nullptr ? processorComponent->getWidth() : 0, 300);
    baseHeight = (float) juce::jmax (processorComponent != nullptr ? processorComponent->getHeight() : 0, 200);
    setSize ((int) baseWidth, (int) baseHeight);
}

AP_Layout::~AP_Layout()
{
    // Stopped first, so that no tick reaches members that are being taken down below.
    stopTimer();
    noticeBubble.reset();
    if (processor != nullptr)
    {
        processor->removeListener (this);
        processor->getPresetCatalogue().removeNoticeReader();
    }

    // Children that look at the processor go before the panel they may refer to.
    delete colourPicker.getComponent();
    presetCombo.reset();
    quickLaunch.reset();
    modRack.reset();
    notificationScreen.reset();
    processorComponent.reset();
}

// The picker deletes itself, so it is held through a guarded pointer; this returns null once it
// has gone or before one was opened.
ColorShifter* AP_Layout::getColourPicker() const noexcept
{
    return dynamic_cast<ColorShifter*> (colourPicker.getComponent());
}

// Copies the icons from the style sheet into the buttons. Without a sheet the buttons keep
// whatever images they have, and they still work.
void AP_Layout::setUpIcons()
{
    auto* sheet = findStyleSheet (*this);
    if (sheet == nullptr)
        return;

    // No separate "on" image: JUCE then shows the normal one in both states, and the button's
    // colours tell whether the rack is open.
    setIcon (automationButton, sheet->automationIcon, false);
    setIcon (saveButton, sheet->newFolderIcon, true);
    setIcon (refreshButton, sheet->refreshIcon, true);
    setIcon (menuButton, sheet->menuIcon, true);
    setIcon (browseButton, sheet->searchIcon, true);
}

// Remembers the choice as well as applying it, because resized() applies it again on each full
// pass. Hiding one of these controls directly would therefore last only until the next layout.
void AP_Layout::setPresetControlsVisible (bool shouldBeVisible)
{
    showPresetControls = shouldBeVisible;

    for (auto* c :
         std::initializer_list<juce::Component*> { presetCombo.get(), &nextButton, &previousButton, &refreshButton,
                                                   &browseButton, &saveButton, &favouritesButton })
        if (c != nullptr)
            c->setVisible (shouldBeVisible);
}

void AP_Layout::setAutomationButtonVisible (bool shouldBeVisible)
{
    automationButton.setVisible (shouldBeVisible);
}

// Decides whether the audio device settings are offered. Having no InternalPlugin, or an undefined
// wrapper type, counts as standalone.
bool AP_Layout::isStandaloneWrapper() const
{
    if (processor == nullptr)
        return true;
    return processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone
           || processor->wrapperType == juce::AudioProcessor::wrapperType_Undefined;
}

//==============================================================================
void AP_Layout::resized()
{
    // Comes before the mini view's early return, so open windows are rescaled in both modes.
    // AP_Editor calls resized() after each new transform even when the layout's size is unchanged,
    // and that is how a new scale arrives here.
    updateWindowScales();

    if (miniView)
    {
        if (processorComponent != nullptr)
        {
            // In the mini view the panel takes the editor's whole area instead of its base size.
            // AP_Editor has cleared the transform by then, so the parent's size can be used
            // unscaled.
            if (auto* parent = getParentComponent())
                processorComponent->setBounds (0, 0, parent->getWidth(), parent->getHeight());
            processorComponent->toBack();
            // Leaves the panel in front of the bar's controls; false keeps it from being activated
            // or taking the keyboard focus.
            processorComponent->toFront (false);
        }
        return;
    }

    setPresetControlsVisible (showPresetControls);

    const int w = getWidth();
    powerButton->setBounds (4, barY, barHeight, barHeight);
    liveButton->setBounds (25, barY, barHeight, barHeight);
    automationButton.setBounds (liveButton->getRight() + 16, barY, barHeight, barHeight);

    // The preset box is centred and its buttons are chained to it, each placed from its
    // neighbour's edge, so they must be placed in this order. At a width of 608 the box spans 254
    // to 354, previous starts at 233, next at 354, browse at 379, save at 400, refresh at 421 and
    // favourites at 450.
    const juce::Rectangle<int> combo (w / 2 - 50, barY, 100, barHeight);
    if (presetCombo != nullptr)
        presetCombo->setBounds (combo);
    previousButton.setBounds (combo.getX() - barHeight, barY, barHeight, barHeight);
    nextButton.setBounds (combo.getRight(), barY, barHeight, barHeight);
    browseButton.setBounds (nextButton.getRight() + 4, barY, barHeight, barHeight);
    saveButton.setBounds (browseButton.getRight(), barY, barHeight, barHeight);
    refreshButton.setBounds (saveButton.getRight(), barY, barHeight, barHeight);
    favouritesButton.setBounds (refreshButton.getRight() + 8, barY, barHeight, barHeight);
    menuButton.setBounds (w - barHeight - 4, barY, barHeight, barHeight);
    if (metronome.isVisible())
        metronome.setBounds (menuButton.getX() - 130, barY, 130, barHeight);

    // In debug mode the panel is laid out on each pass, because setBounds() calls a component's
    // resized() only when its size really changes.
    if (sharedData->debugMode && processorComponent != nullptr)
        processorComponent->resized();

    // From here top and bottom run down the layout: each open row moves the next one, and the
    // final bottom becomes the layout's height.
    int top = 25;
    const bool showFavourites = favouritesButton.getToggleState();
    if (quickLaunch != nullptr)
    {
        quickLaunch->setVisible (showFavourites);
        if (showFavourites)
        {
            quickLaunch->setBounds (4, 25, w - 8, 35);
            top = quickLaunch->getBottom() + 2;
        }
    }
    else if (showFavourites)
    {
        // The row's place is kept, so the panel moves the same way with or without the row.
        top = 25 + 35 + 2;
    }

    // This value stands when there is no panel, so an empty layout keeps the base height.
    int bottom = top + (int) baseHeight + 4;
    if (processorComponent != nullptr)
    {
        // The panel is put back at its base size on each pass. A panel that changes its own size
        // is therefore returned to it through childBoundsChanged().
        processorComponent->setBounds (4, top, (int) baseWidth, (int) baseHeight);
        bottom = processorComponent->getBottom() + 4;
    }

    const bool showRack = automationButton.getToggleState();
    if (modRack != nullptr)
    {
        modRack->setVisible (showRack);
        if (showRack)
        {
            // The first pass may use an outdated width. The size correction below starts a second
            // pass, which sets the right one.
            modRack->setBounds (4, bottom + 2, w - 8, 150);
            bottom = modRack->getBottom() + 2;
        }
    }

    // The size depends on the base size and the open rows, not on the current size, so the
    // repeated pass settles. A 600 x 400 panel gives 608 x 429; with favourites open the height is
    // 62 + 400 + 4 = 466, and with the rack as well 466 + 2 + 150 + 2 = 620.
    const int width = (int) baseWidth + 8;
    if (getWidth() != width || getHeight() != bottom)
    {
        setSize (width, bottom);
        // setSize() has already run resized() again with the right size, and that inner pass
        // placed the overlay, so this one has nothing left to do.
        return;
    }

    // The busy overlay covers the whole layout, above every other child.
    if (notificationScreen != nullptr)
        notificationScreen->setBounds (getLocalBounds());
}

// Restores the arrangement when the panel or favourites row moves or changes size. The setBounds()
// calls in resized() come back here too; the nested pass finds the same bounds, which JUCE does
// not report again, so it ends. Without the null test a null child would match an absent panel.
void AP_Layout::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && (child == processorComponent.get() || child == quickLaunch.get()))
        resized();
}

//==============================================================================
float AP_Layout::lightStrength (int width)
{
    // The strength rises in a straight line between the two widths, so nothing jumps while
    // resizing: 500 gives 0, 650 gives 150 * 0.5 / 300 = 0.25, and 800 or more gives 0.5.
    if (width >= 800)
        return 0.5f;
    if (width >= 500)
        return (float) (width - 500) * 0.5f / 300.0f;
    return 0.0f;
}

float AP_Layout::noiseOpacity (float scale)
{
    // On very dense displays the grain is too fine to see and would only cost time.
    if (scale > 2.5f)
        return 0.0f;
    return scale >= 2.0f ? 0.002f : 0.004f;
}

void AP_Layout::paint (juce::Graphics& g)
{
    // Kept for paintOverChildren(), which JUCE calls after this and after the children. The
    // resolution of the light and the strength of the grain depend on it.
    pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

// Renders the light as a small image that is stretched later. A soft gradient loses little by
// this, and few pixels need filling: a 608 wide layout uses 304 pixels, or 152 from a pixel scale
// of 2 up.
void AP_Layout::rebuildLighting()
{
    const float o = pixelScale >= 2.0f ? 0.25f : 0.5f;
    // At least one pixel each way, since an image cannot have an empty side.
    const int s = juce::jmax (1, (int) ((float) getWidth() * o));
    const int t = juce::jmax (1, (int) ((float) getHeight() * o));

    lightingImage = juce::Image (juce::Image::ARGB, s, t, true);
    // The overlay contains a copy of the old light. Unless it is dropped here, drawLightAndGrain()
    // would go on showing it.
    overlayImage = {};
    juce::Graphics g (lightingImage);

    // The light leans towards the middle of the screen by half the window's offset from it.
    juce::Point<int> offset;
    // A screen position means something only inside a window; otherwise the offset stays zero.
    // With the window centred at (700, 500) on a display centred at (960, 540), the offset is
    // (130, 20).
    if (isOnDesktop() || getPeer() != nullptr)
    {
        const auto screen = getScreenBounds();
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen))
            offset = (display->userArea.getCentre() - screen.getCentre()) / 2;
    }

    const auto b = getBounds();
    const float cx = (float) (offset.x + b.getX() + b.getWidth() / 2) * o;
    const float cy = (float) (offset.y + b.getY() + b.getHeight() / 2) * o;
    // The gradient is radial, so this point sets its radius. For a 600 x 400 layout at the origin
    // and a factor of 0.5 it lies (150, 100) from the centre, about 180 image pixels, which
    // reaches the corners when the light is centred.
    const juce::Point<float> second (cx + (float) (b.getX() + b.getWidth() / 2) * o,
                                     cy + (float) (b.getY() + b.getHeight() / 2) * o);

    const auto base = findColour (StyleSheet::backgroundColourId);
    // Zero below a width of 500, which makes the two outer stops fully transparent and leaves just
    // the faint inner ones.
    const float u = lightStrength (getWidth());
    juce::ColourGradient gradient (juce::Colours::white.withAlpha (0.01f), cx, cy,
                                   base.withAlpha (u).withMultipliedBrightness (0.5f).withRotatedHue (0.1f), second.x,
                                   second.y, true);
    gradient.addColour (0.5, base.withAlpha (0.025f));
    gradient.addColour (0.8, base.withAlpha (u * 0.66f).withRotatedHue (0.05f));
    g.setGradientFill (gradient);
    g.fillAll();
    lightingDirty = false;
}

// Draws over the finished children in a fixed order: shade, glow, then light and grain. Without an
// InternalPlugin there are no states to show and the whole step is left out, the light included.
void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    const bool live = processor->liveParam.getCurrentValueNormalised() != 0.0f;
    const bool off = processor->enabledParam.getCurrentValueNormalised() == 0.0f;

    if (off)
    {
        g.setColour (findColour (StyleSheet::deepShadeColourId).withAlpha (0.33f));
        // Begins just under the bar, so the controls that switch the processor on again are not
        // dimmed.
        g.fillRect (getLocalBounds().withTrimmedTop (24));
    }

    juce::Colour glow = juce::Colours::transparentBlack;
    // Live takes precedence over off. The colour belongs to the parameter's current value object.
    if (live)
        glow = processor->liveParam.getValueObject()->getColour();
    else if (off)
        glow = processor->enabledParam.getValueObject()->getColour();

    if (live || off)
    {
        // The live button ends at y 23, so h is 34 and the strip covers 24 to 34. The glow is full
        // between 17 (0.5) and about 24 (0.7) and then fades out, so the strip starts strong and
        // vanishes at its lower edge.
        const float h = (float) liveButton->getBottom() + 11.0f;
        juce::ColourGradient gradient (glow.withAlpha (0.25f), 0.0f, 0.0f, glow.withAlpha (0.0f), 0.0f, h, false);
        gradient.addColour (0.5, glow);
        gradient.addColour (0.7, glow);
        g.setGradientFill (gradient);
        g.fillRect (0, liveButton->getBottom() + 1, getWidth(), 10);

        // The outline uses the same gradient. It encloses both buttons while live and the power
        // button alone while off.
        auto box = live ? powerButton->getBounds().withRight (liveButton->getRight()) : powerButton->getBounds();
        g.drawRoundedRectangle (box.toFloat().expanded (2.0f), 8.0f, 2.25f);
    }

    // Must stay the same formula as in rebuildLighting(); if the two differed, the light would be
    // rebuilt on each paint. It also notices a pixel scale that crosses 2. A change of height
    // alone does not show here and relies on AP_Editor::resized() setting lightingDirty.
    const int imageWidth = juce::jmax (1, (int) ((float) getWidth() * (pixelScale >= 2.0f ? 0.25f : 0.5f)));
    if (lightingDirty || ! lightingImage.isValid() || lightingImage.getWidth() != imageWidth)
        rebuildLighting();
    // drawImage() applies the context's current opacity, so what was drawn before must not carry
    // over.
    g.setOpacity (1.0f);
    drawLightAndGrain (g);
}

void AP_Layout::drawLightAndGrain (juce::Graphics& g)
{
    // The light (a small image stretched over the layout) and a faint grain go over everything, so every
    // repaint of a live view under the layout draws them again over that view's area, and stretching the
    // light is the costliest drawing of such a frame. At a whole pixel scale both are drawn once into an
    // image at the screen's resolution, which is then copied pixel for pixel.
    const auto& noise = sharedData->noiseTexture;
    // Zero when there is no texture, so drawBoth leaves the grain out.
    const auto opacity = noise.isValid() ? noiseOpacity (pixelScale) : 0.0f;
    // Shared by the direct and the cached path, so both look the same. It works in layout units;
    // the target's transform supplies the resolution.
    const auto drawBoth = [&] (juce::Graphics& target)
    {
        target.drawImage (lightingImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        if (opacity > 0.0f)
        {
            target.setTiledImageFill (noise, 0, 0, opacity);
            target.fillAll();
        }
    };

    // Allows for rounding in the float scale. A scale of 2 passes and uses the cached image, while
    // 1.5 fails and draws directly on each repaint.
    const auto whole = [] (float v) { return std::abs (v - std::round (v)) < 1.0e-3f; };
    const auto scale = pixelScale;
    if (scale < 1.0f || ! whole (scale) || ! whole ((float) getWidth() * scale)
        || ! whole ((float) getHeight() * scale))
    {
        drawBoth (g);
        return;
    }

    // The image is reused until its pixel size or the scale changes, or rebuildLighting() drops
    // it. A 608 x 429 layout at scale 2 needs 1216 x 858 pixels.
    const auto w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    if (! overlayImage.isValid() || overlayImage.getWidth() != w || overlayImage.getHeight() != h
        || overlayScale != scale)
    {
        overlayImage = juce::Image (juce::Image::ARGB, w, h, true);
        overlayScale = scale;
        juce::Graphics og (overlayImage);
        og.addTransform (juce::AffineTransform::scale (scale));
        drawBoth (og);
    }
    // The context already scales by this factor, so the inverse puts one image pixel on one screen
    // pixel without resampling.
    g.drawImageTransformed (overlayImage, juce::AffineTransform::scale (1.0f / scale));
}

//==============================================================================
void AP_Layout::showNotice (const juce::String& text)
{
    // The bubble is made for the first notice and reused afterwards, so a new notice replaces the
    // one showing.
    if (noticeBubble == nullptr)
    {
        noticeBubble = std::make_unique<juce::BubbleMessageComponent> (0);
        addChildComponent (*noticeBubble);
    }

    noticeText = text;
    noticeBubble->setColour (juce::BubbleComponent::backgroundColourId, findColour (StyleSheet::panelColourId));
    noticeBubble->setColour (juce::BubbleComponent::outlineColourId, findColour (StyleSheet::outlineColourId));
    noticeBubble->setAllowedPlacement (juce::BubbleComponent::below);
    noticeBubble->setAlwaysOnTop (true);

    juce::AttributedString message;
    message.append (text, makeFont (13.0f), findColour (StyleSheet::textColourId));
    message.setWordWrap (juce::AttributedString::byWord);
    // The bubble goes after noticeMs or at a mouse click. The last argument is false because the
    // layout owns it; it must not delete itself.
    noticeBubble->showAt (&refreshButton, message, noticeMs, true, false);
    noticeBubble->toFront (false);
}

juce::String AP_Layout::refreshingText (const juce::String& presetName)
{
    const auto shown = shortenedForMessage (presetName);
    return "Refreshing \"" + shown + juce::String (juce::CharPointer_UTF8 ("\" from the server\xe2\x80\xa6"));
}

// An empty name means that no refresh is running: it enables the button again and restores the
// usual tooltip.
void AP_Layout::showRefreshRunning (const juce::String& presetName)
{
    refreshShownRunning = presetName;
    // A disabled button draws its icon dimmed and takes no second press.
    refreshButton.setEnabled (presetName.isEmpty());
    refreshButton.setTooltip (presetName.isEmpty() ? juce::String ("Refresh\nRefresh this preset from the server")
                                                   : refreshingText (presetName));
}

// Compares the catalogue's running refresh with the one last shown and acts only on a difference.
// It can therefore be called on each timer tick as well as right after a click without repeating
// the notice.
void AP_Layout::followRefresh()
{
    if (processor == nullptr)
        return;

    const auto& refreshing = processor->getPresetCatalogue().refreshingPresetName;
    // A refresh given up by loading another preset no longer shows (its reply only clears it).
    const auto running = refreshing.isNotEmpty()
                                 && refreshing.equalsIgnoreCase (makeDisplayName (processor->getPresetName()))
                             ? refreshing
                             : juce::String();

    if (running == refreshShownRunning)
        return;

    showRefreshRunning (running);
    // No notice for the end of a refresh: its result arrives as a catalogue notice, which
    // timerCallback() shows.
    if (running.isNotEmpty())
        showNotice (refreshingText (running));
}

// Polls what has to be noticed without a click in the bar: the two parameters paintOverChildren()
// draws from, the catalogue, and the position of the window.
void AP_Layout::timerCallback()
{
    if (processor != nullptr)
    {
        const float live = processor->liveParam.getCurrentValue();
        const float enabled = processor->enabledParam.getCurrentValue();
        int state = displayState;
        if (live == 1.0f && displayState != 2)
            state = 2;
        else if (enabled == 0.0f && displayState != 1)
            state = 1;
        else if (live != 1.0f && enabled != 0.0f && displayState != 0)
            state = 0;
        if (state != displayState)
        {
            displayState = state;
            repaint();
        }

        // The refresh's end first: its notice (done, or why not) then replaces the running one.
        followRefresh();
        if (const auto notice = processor->getPresetCatalogue().takeNotice(); notice.isNotEmpty())
            showNotice (notice);
    }

    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    // Moving the window changes no bounds inside it, so the layout gets no call for it. The light
    // depends on the position on the screen and has to be built again.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this && top->isOnDesktop())
    {
        const auto position = top->getScreenPosition();
        if (position.x != lastScreenX || position.y != lastScreenY)
        {
            lastScreenX = position.x;
            lastScreenY = position.y;
            lightingDirty = true;
            repaint();
        }
    }
}

//==============================================================================
void AP_Layout::openWindow (juce::Component* content, const juce::String& title)
{
    // The factories behind the callers may return null, which simply opens nothing.
    if (content == nullptr)
        return;

    // The backdrop owns the window, which owns the panel; both close themselves.
    auto* window = new SettingsWindow (title, content, windowScale * getEditorScale(), processor);
    // The list does not own its windows. Entries of closed ones turn null and are removed by
    // updateWindowScales().
    openWindows.add (window);
    new Screen (window, {}, this);
}

float AP_Layout::getEditorScale() const
{
    // AP_Editor sets a uniform scale, so the horizontal factor is enough. Zero, negative or
    // non-finite values give 1, so a window never gets an unusable scale from here.
    const auto a = getTransform().mat00;
    return a > 0.0f && std::isfinite (a) ? a : 1.0f;
}

namespace
{
/** The scale each processor's editor last drew at, for its windows that open without an editor. */
std::vector<std::pair<juce::WeakReference<InternalPlugin>, float>>& lastEditorScales()
{
    // The processors are held weakly, so an entry neither keeps one alive nor matches a later one
    // at the same address.
    static std::vector<std::pair<juce::WeakReference<InternalPlugin>, float>> scales;
    return scales;
}
} // namespace

float AP_Layout::lastEditorScaleOf (const InternalPlugin& p)
{
    for (const auto& [processor, scale] : lastEditorScales())
        if (processor.get() == &p)
            return scale;
    // No editor of this processor has been laid out yet, so its windows open unscaled.
    return 1.0f;
}

void AP_Layout::updateWindowScales()
{
    if (processor != nullptr)
    {
        auto& scales = lastEditorScales();
        // Removes this processor's earlier entry together with those of deleted processors. That
        // keeps one entry per processor and stops the list from growing.
        scales.erase (std::remove_if (scales.begin(), scales.end(),
                                      [this] (const auto& entry)
                                      { return entry.first == nullptr || entry.first.get() == processor; }),
                      scales.end());
        scales.emplace_back (processor, getEditorScale());
    }

    // Must come before the loop below, which uses the pointers without testing them.
    openWindows.removeIf ([] (const auto& w) { return w == nullptr; });
    const auto scale = windowScale * getEditorScale();
    for (auto& window : openWindows)
        window->setScale (scale);

    // A window of the processor's that opened without an editor (the account window from a floating save
    // panel) follows this editor too.
    for (auto* bound : FloatingWindows::windowsOf (processor))
        if (auto* window = dynamic_cast<SettingsWindow*> (bound); window != nullptr && ! openWindows.contains (window))
            window->setScale (scale);
}

void AP_Layout::buttonClicked (juce::Button* button)
{
    auto& h = hooks();

    if (button == &menuButton)
    {
        // The menu returns at once and answers later, when the editor may already be closed; the
        // guarded pointer turns null in that case. Dismissing the menu reports 0, which
        // handleMenuResult() ignores.
        juce::Component::SafePointer<AP_Layout> safe (this);
        buildSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                           [safe] (int id)
                                           {
                                               if (safe != nullptr)
                                                   safe->handleMenuResult (id);
                                           });
    }
    else if (button == &saveButton && processor != nullptr)
    {
        if (h.createPresetSave)
            openWindow (h.createPresetSave (*processor), "Save Preset");
        resized();
    }
    else if (button == &browseButton && processor != nullptr)
    {
        if (h.createPresetBrowser)
            openWindow (h.createPresetBrowser (*processor), processor->getName() + " Presets");
    }
    else if (button == &nextButton && processor != nullptr)
        processor->loadNextPreset();
    else if (button == &previousButton && processor != nullptr)
        processor->loadPreviousPreset();
    else if (button == &refreshButton && processor != nullptr)
    {
        processor->reloadCurrentPreset();
        // Shows the running state immediately instead of at the next timer tick, up to 100 ms
        // later.
        followRefresh();
    }
    else if (button == &automationButton || button == &favouritesButton)
        resized();

    repaint();
}

// Builds the menu afresh for each opening, so the ticks and the entries offered match the current
// state. The ids are a contract with handleMenuResult().
juce::PopupMenu AP_Layout::buildSettingsMenu()
{
    juce::PopupMenu menu;
    auto* sheet = findStyleSheet (*this);

    // Icon rows; without the program's look (no icons to show) plain rows with the same texts.
    const auto addItem = [&menu, sheet] (int id, juce::DrawablePath StyleSheet::*icon, const juce::String& text,
                                         const juce::String& title)
    {
        if (sheet != nullptr)
            menu.addCustomItem (id, std::make_unique<CustomMenuItem> (sheet->*icon, text, false), nullptr, title);
        else
            menu.addItem (id, text);
    };

    addItem (1, &StyleSheet::homeIcon, "My Account", "Account");
    if (isStandaloneWrapper())
        addItem (2, &StyleSheet::gearIcon, "Audio & Midi", "Audio & Midi");
    addItem (3, &StyleSheet::swatchIcon, "Colors", "Colors");
    addItem (4, &StyleSheet::automationIcon, "Mix Mods", "Mods");

    if (sharedData->isDeveloperAccount())
    {
        const auto text = findColour (StyleSheet::textColourId);
        const juce::Colour orange (0xffffa500);
        juce::PopupMenu admin;
        admin.addColouredItem (6, "Show Debug", text);
        const char* names[] = { "Refresh Current Preset", "Refresh All Presets", "Download All Pack Presets",
                                "Export Current", "Export All Packs" };
        // The position in the list decides the id: the entries get 7 to 11, and handleMenuResult()
        // passes id - 7, that is 0 to 4, to startContentRescan(). Reordering the names would
        // attach them to other actions. The hue turns by 0.02 per entry.
        for (int i = 0; i < 5; ++i)
            admin.addColouredItem (7 + i, names[i], text.withRotatedHue (0.02f * (float) (i + 1)));
        admin.addColouredItem (12, "No Graph Painting", orange, true, sharedData->noGraphPainting);
        admin.addColouredItem (13, "No Audio Processing", orange, true, sharedData->noAudioProcessing.load());

        std::unique_ptr<juce::Drawable> icon;
        if (sheet != nullptr)
            icon = sheet->fadersIcon.createCopy();
        menu.addSubMenu ("Admin", admin, true, std::move (icon));
    }

    return menu;
}

// Needs no layout of its own. An open editor shows the window over itself and keeps it in its
// list; otherwise the window stands alone at the scale the processor's last editor used.
void AP_Layout::openAccountWindow (InternalPlugin& p)
{
    const auto& h = hooks();
    if (! h.createAccountPanel)
        return;

    if (auto* editor = dynamic_cast<AP_Editor*> (p.getActiveEditor()))
    {
        editor->getLayout().openWindow (h.createAccountPanel (p), "My Account");
        return;
    }

    // The backdrop owns the window, which owns the panel; both close themselves.
    if (auto* content = h.createAccountPanel (p))
        new Screen (new SettingsWindow ("My Account", content, windowScale * lastEditorScaleOf (p), &p));
}

void AP_Layout::handleMenuResult (int id)
{
    auto& h = hooks();

    switch (id)
    {
        case 1:
            if (processor != nullptr && h.createAccountPanel)
                openWindow (h.createAccountPanel (*processor), "My Account");
            break;
        case 2: showAudioSettings(); break;
        case 3:
        {
            // The picker owns itself: it goes when it loses the focus (or with the layout).
            delete colourPicker.getComponent();
            // Starts from the current seed colour. The layout keeps just the guarded pointer,
            // through which an earlier picker is deleted first, so at most one is open.
            auto* picker = new ColorShifter (getLookAndFeel().findColour (StyleSheet::seedColourId));
            colourPicker = picker;
            picker->setVisible (true);
            addAndMakeVisible (picker);
            picker->setBounds (getWidth() / 2 - 75, 0, 150, 150);
            picker->grabKeyboardFocus();
            break;
        }
        case 4:
            // The menu entry opens the rack and never closes it. The state is set without a
            // notification, so the layout pass has to be asked for directly.
            automationButton.setToggleState (true, juce::dontSendNotification);
            resized();
            break;
        case 6:
            if (processor != nullptr)
                if (auto* debug = processor->createDebugComponent())
                    openWindow (debug, "DEBUG");
            // The flag lies in the shared data, so the other layouts that use it see the change at
            // their next pass.
            sharedData->debugMode = ! sharedData->debugMode;
            if (processorComponent != nullptr)
                processorComponent->resized();
            resized();
            break;
        // Ids 7 to 11 become 0 to 4, in the order in which buildSettingsMenu() lists the names.
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            if (processor != nullptr)
                processor->startContentRescan (id - 7);
            break;
        case 12: sharedData->noGraphPainting = ! sharedData->noGraphPainting; break;
        case 13: sharedData->noAudioProcessing.store (! sharedData->noAudioProcessing.load()); break;
        default: break;
    }
}

//==============================================================================
namespace
{
/** The audio and MIDI settings panel: the framework's device selector for the shared device manager. */
class AudioSettingsLayout : public juce::Component
{
public:
    /** Holds the shared data, which owns the device manager, for as long as the panel is open. */
    AudioSettingsLayout (std::shared_ptr<MySharedData> data, juce::AudioDeviceManager& manager)
        : sharedData (std::move (data)), selector (manager, 0, 16, 0, 16, true, true, true, false)
    {
        // The selector offers 0 to 16 inputs and outputs, MIDI inputs and a MIDI output, with
        // channels shown as stereo pairs and the advanced options in view.
        addAndMakeVisible (selector);
        setOpaque (false);
        setSize (400, 500);
    }

    void resized() override
    {
        selector.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        selector.sendLookAndFeelChange();
        selector.setBounds (getLocalBounds().reduced (margin));
    }

    /** The selector sets its own height to what it shows; the panel (and so its window) follows it. */
    void childBoundsChanged (juce::Component* child) override
    {
        // The comparison ends the exchange between the two sizes. A selector 330 high ends at 340
        // and makes the panel 350; resized() then gives the selector 330 again, and nothing more
        // changes.
        if (child == &selector && getHeight() != selector.getBottom() + margin)
            setSize (getWidth(), selector.getBottom() + margin);
    }

    static constexpr int margin = 10;

private:
    // Must stay declared before the selector: members are destroyed in reverse order, so the
    // selector lets go of the device manager while the shared data is still held.
    std::shared_ptr<MySharedData> sharedData;
    juce::AudioDeviceSelectorComponent selector;
};
} // namespace

void AP_Layout::showAudioSettings()
{
    // The menu leaves the entry out in this case; the test here keeps the rule for other callers
    // too.
    if (! isStandaloneWrapper())
        return;

    if (auto* manager = sharedData->getAudioDeviceManager())
        openWindow (new AudioSettingsLayout (sharedData, *manager), "Audio & Midi");
}

//==============================================================================
bool AP_Layout::keyPressed (const juce::KeyPress& key)
{
    // Every key press goes to the parameters: a key-learning parameter maps it, a parameter mapped to
    // it is pressed. A pressed parameter counts as held until its key is seen up again, so the
    // keyboard's auto-repeat does not press it again (a toggle would flip on every repeat).
    bool used = false;
    if (processor != nullptr)
        for (auto* p : processor->params)
        {
            if (p == nullptr)
                continue;

            // Read before handleKeyPress(), which may change it. The press that teaches a key is
            // not recorded as held, so its release is not passed on as the end of a press.
            const bool learning = p->isKeyLearning();
            if (! learning && keyPressedParameters.contains (p))
            {
                // An auto-repeat still counts as used; otherwise the repeats of a key that a
                // parameter took would travel on to the host.
                used = true;
                continue;
            }

            if (p->handleKeyPress (key, true))
            {
                used = true;
                if (! learning)
                    keyPressedParameters.add (p);
            }
        }

    // Evaluated on its own line so that the panel receives the key even when a parameter has used
    // it; inside the || below it would be skipped.
    const bool panelUsed = processorComponent != nullptr && processorComponent->keyPressed (key);
    return used || panelUsed;
}

bool AP_Layout::keyStateChanged (bool isKeyDown)
{
    // While a text field has the focus, key changes belong to the typing and reach neither the
    // held parameters nor the panel.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // Releases only what a key pressed: a parameter that the host or a click set stays as it is.
    for (int i = keyPressedParameters.size(); --i >= 0;)
    {
        auto* p = keyPressedParameters.getReference (i).get();
        // The list holds guarded references, so a parameter deleted while its key was down shows
        // up as null. Walking backwards keeps the remaining indices valid after a removal.
        if (p == nullptr)
        {
            keyPressedParameters.remove (i);
            continue;
        }

        // The parameter's present mapping decides. While that key is down the entry stays; a key
        // code of 0 means there is no mapping to test, and the entry is dropped without a release.
        const auto key = p->getMappedKey();
        if (key.getKeyCode() != 0 && key.isCurrentlyDown())
            continue;

        // Taken off the list before the release is sent, so the next press of the key counts as a
        // new one.
        keyPressedParameters.remove (i);
        if (key.getKeyCode() != 0)
            p->handleKeyPress (key, false);
    }

    return processorComponent != nullptr && processorComponent->keyStateChanged (isKeyDown);
}
