/*
 * Binds a knob to a parameter: mouse, menu and typed input become writes to it, and painting reads
 * it back. A press opens a host gesture, dragToValue writes while it is open, and mouseUp,
 * focusLost, rebinding or destruction closes it. Parameter changes reach the screen through
 * changeListenerCallback, an async update and refresh, while a timer samples modulation into a
 * ring buffer and fades a copy of it once the modulation stops. Writes go through
 * getLiveParameter, since the parameter is held weakly and may be gone or have no value store.
 */
#include "ui/QM_Slider.h"

#include <cmath>

#include "core/modulation/AutoMod.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/PopupPlacement.h"
#include "ui/ShowingCheck.h"
#include "ui/StyleSheet.h"

namespace
{
// A function-local static is built on first use, so a factory can be installed even during static
// initialisation of another source file.
QM_Slider::LinkViewerFactory& linkViewerFactory()
{
    static QM_Slider::LinkViewerFactory factory;
    return factory;
}
} // namespace

QM_Slider::QM_Slider (MidiParam* parameterToBind)
    : knobCache (getSharedKnobCache()), label (std::make_unique<NameAndValueLabel> (*this, "name"))
{
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    if (parameterToBind != nullptr)
    {
        setName (parameterToBind->getDisplayName());
        label->setName (parameterToBind->getDisplayName());
    }

    addAndMakeVisible (*label);
    label->setJustificationType (juce::Justification::centred);
    label->setWantsKeyboardFocus (false);
    label->addListener (this);

    // The label must exist by now, because binding ends in updateLabel, which writes to it.
    bindParameter (parameterToBind, false);

    if (isReadyToPaint() && getLiveParameter() != nullptr)
        repaint();

    // 33 ms gives about 30 ticks a second for the modulation history and its fade.
    startTimer (33);
}

QM_Slider::~QM_Slider()
{
    // A drag cut short by the knob's deletion still ends its host gesture.
    endDragGesture();
    stopTimer();
    // Drops an update that changeListenerCallback queued, so it cannot arrive once the knob is
    // gone.
    cancelPendingUpdate();

    if (auto* p = parameter.get())
        p->removeChangeListener (this);

    label->removeListener (this);
    label->listenTo (nullptr);
}

std::shared_ptr<SharedKnobCache> QM_Slider::getSharedKnobCache()
{
    return SharedKnobCache::getShared();
}

//==============================================================================
void QM_Slider::bindParameter (MidiParam* p, bool forceName)
{
    if (p != parameter.get())
    {
        // Must run while parameter still refers to the old one: endDragGesture looks it up to
        // close the host gesture there.
        endDragGesture();

        if (auto* old = parameter.get())
            old->removeChangeListener (this);

        parameter = p;

        if (p != nullptr)
        {
            p->addChangeListener (this);

            if (auto* store = p->getValueObject())
            {
                // Re-registers the store's listeners and sends a change message.
                p->setValueObject (store);
                refresh();
                setEnabled ((bool) store->enabledFlag.getValue());
            }
            else
            {
                // An empty name makes updateLabel fall back to the parameter's display name.
                setNameIfChanged ({});
            }
        }

        refresh();
    }

    if (p == nullptr)
        setName ("-");
    else if (forceName)
        setName (p->getDisplayName());

    updateLabel();
}

MidiParam* QM_Slider::getParameter() const
{
    return parameter.get();
}

MidiParam* QM_Slider::getLiveParameter() const
{
    auto* p = parameter.get();
    // A non-null result guarantees a value store, so callers use getValueObject() without checking
    // it again.
    return p != nullptr && p->getValueObject() != nullptr ? p : nullptr;
}

void QM_Slider::updateLabel()
{
    auto text = getName();
    if (text.isEmpty())
        if (auto* p = parameter.get())
            text = p->getDisplayName();

    label->setName (text);

    if (label->getListenedParameter() != parameter.get())
        label->listenTo (parameter.get());

    if (! label->isTimerRunning())
        label->setText (text, juce::dontSendNotification);

    label->setVisible (true);
    copyAllExplicitColoursTo (*label);
}

void QM_Slider::setNameIfChanged (const juce::String& newName)
{
    if (newName != getName())
        setName (newName);
    updateLabel();
}

void QM_Slider::refresh()
{
    if (isReadyToPaint() && getLiveParameter() != nullptr)
        repaint();
}

bool QM_Slider::isTwoState() const
{
    auto* p = getLiveParameter();
    if (p == nullptr)
        return false;

    // The exact comparison is deliberate in effect: an integer parameter ranging 0..3, or a
    // continuous one over 0..1, still turns as a knob.
    const auto range = p->getCurrentRange();
    return range.start == 0.0f && range.end == 1.0f && p->getValueObject()->isInteger();
}

void QM_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Changes that arrive before the message loop runs again merge into one pending update, so a
    // burst costs one repaint.
    triggerAsyncUpdate();
}

void QM_Slider::handleAsyncUpdate()
{
    refresh();
}

//==============================================================================
bool QM_Slider::canTakeGestures() const
{
    auto* p = getLiveParameter();
    // Both flags are needed: paint copies the parameter's enabled state to the component, so the
    // two can differ between paints.
    return p != nullptr && p->isEnabled() && isEnabled();
}

void QM_Slider::beginDragGesture()
{
    // gestureOpen keeps begin and end paired; a second call during an open gesture does nothing.
    if (auto* p = getLiveParameter(); p != nullptr && ! gestureOpen)
    {
        p->beginGesture();
        gestureOpen = true;
    }
}

void QM_Slider::endDragGesture()
{
    if (! gestureOpen)
        return;

    // Cleared before endGesture, so a call that re-enters from there finds nothing open and cannot
    // end the gesture twice. If the parameter is gone, clearing the flag is all that remains to
    // do.
    gestureOpen = false;
    if (auto* p = getLiveParameter())
        p->endGesture();
}

void QM_Slider::mouseEnter (const juce::MouseEvent&)
{
    if (getLiveParameter() != nullptr && ! label->isBeingEdited())
        label->showValueFor (500);
}

void QM_Slider::mouseDown (const juce::MouseEvent& e)
{
    if (! canTakeGestures())
        return;

    auto* p = getLiveParameter();
    // Recorded ahead of the branches below, so presses that only link, reset or open a menu count
    // as touches too.
    sharedData->lastTouchedParameter = p;
    mouseDownScreenPosition = e.getScreenPosition();

    // In link mode the rack's own mouse listener turns the click into a link.
    if (sharedData->linkMode)
        return;

    const auto& mods = e.mods;

    // The order of these tests settles combined presses: ctrl with the right button opens the link
    // viewer, not the parameter menu.
    if (mods.isCtrlDown())
    {
        openLinkViewer();
        return;
    }
    if (mods.isAltDown())
    {
        // The reset is a complete gesture of its own. gestureOpen stays false, so moving the mouse
        // afterwards in the same press changes nothing.
        p->beginGesture();
        p->setNormalisedValue (p->getDefaultValue(), true, 0);
        p->endGesture();
        return;
    }
    if (mods.isRightButtonDown())
    {
        showParameterMenu();
        return;
    }

    // Learning waits for the controller; it never locks the knob. The press only says so again.
    if (p->isLearning())
        p->startLearning();

    if (isTwoState())
    {
        // Works on the normalised value: 0 flips to 1, anything above 0 flips to 0.
        p->setNormalisedValue (p->getValue() <= 0.0f ? 1.0f : 0.0f, true, 0);
    }
    else
    {
        beginDragGesture();
        label->showValueFor (500);
        // Has to be taken before dragToValue, which measures knob travel and fine mode from it.
        // That first call leaves a knob where it is, as the distance is still 0, but makes a bar
        // or fader jump to the mouse.
        dragStartValue = p->getValue();
        dragToValue (e);
    }
}

void QM_Slider::mouseDrag (const juce::MouseEvent& e)
{
    // gestureOpen is false after a press that reset the value or opened a menu, and after focus
    // was lost, so the rest of such a press is ignored.
    if (! canTakeGestures() || sharedData->linkMode || isTwoState() || ! gestureOpen)
        return;

    dragToValue (e);
}

void QM_Slider::dragToValue (const juce::MouseEvent& e)
{
    auto* p = getLiveParameter();
    if (p == nullptr)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto x = e.position.x, y = e.position.y;
    float v;

    // Faders and bars follow the mouse position: at y = 25 in a height of 100 the value is 0.75.
    // The knob goes by distance from the press, where right and up both add: 60 px right and 30 px
    // up give 90 / 300 = 0.3 more.
    if (style == 1)
        v = h > 0.0f ? (h - y) / h : 0.0f;
    else if (w >= 2.0f * h && ! forceKnob)
        v = w > 0.0f ? x / w : 0.0f;
    else if (h >= 2.0f * w && ! forceKnob)
        v = h > 0.0f ? (h - y) / h : 0.0f;
    else
        v = dragStartValue + (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY()) / 300.0f;

    // Clamped before fine mode scales the distance, so the result stays within 0..1 and a fine
    // drag from 0.5 moves between 0.45 and 0.55.
    v = juce::jlimit (0.0f, 1.0f, v);

    // Fine mode follows the keys held now, so it can be switched on in the middle of a drag.
    const auto held = juce::ModifierKeys::currentModifiers.withFlags (e.mods.getRawFlags());
    if (held.isShiftDown() || held.isCtrlDown() || held.isAltDown())
        v = dragStartValue + (v - dragStartValue) / 10.0f;

    p->setNormalisedValue (v, true, 0);

    // The pointer is hidden only after real movement, so a plain click keeps it; mouseUp brings it
    // back.
    if (e.mouseWasDraggedSinceMouseDown())
        setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

void QM_Slider::mouseUp (const juce::MouseEvent& e)
{
    // The choice menu test comes before endDragGesture because it reads gestureOpen to tell a
    // press that began a drag from one that reset, linked or opened a menu.
    auto* p = getLiveParameter();

    // A plain click without movement on a parameter with named choices offers them.
    if (p != nullptr && gestureOpen && ! e.mouseWasDraggedSinceMouseDown() && ! p->choices.isEmpty())
        showChoiceMenu();

    // Ends the gesture the press began, wherever the mouse was released.
    endDragGesture();

    // After a drag the hidden pointer may be far from the knob, so it is put back where the press
    // happened.
    if (e.mouseWasDraggedSinceMouseDown() && p != nullptr)
        juce::Desktop::setMousePosition (mouseDownScreenPosition);

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void QM_Slider::focusLost (FocusChangeType)
{
    // Closes the host gesture even if no mouseUp follows; further movement in the same press is
    // then ignored.
    endDragGesture();
}

void QM_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* p = getParameter();
    if (p == nullptr || ! isEnabled() || ! label->isVisible())
        return;

    // Replaces the label's text with the bare number, so the editor opens on the value and not on
    // the name.
    label->setText (juce::String (p->getCurrentValue()), juce::dontSendNotification);
    label->showEditor();
    repaint();
}

void QM_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    // Rejected text is dropped silently and leaves the parameter as it was.
    applyTypedText (editor.getText());
}

bool QM_Slider::applyTypedText (const juce::String& typed)
{
    auto* p = getLiveParameter();
    const auto text = typed.trim();

    // getDoubleValue turns unreadable text into 0, so the characters are checked first; the digit
    // test turns away a lone "-" or ".".
    if (p == nullptr || text.isEmpty() || ! text.containsOnly ("0123456789.-") || ! text.containsAnyOf ("0123456789"))
        return false;

    const auto x = text.getDoubleValue();
    // A ratio typed as 4 becomes 1 - 1/4 = 0.75, and 1 becomes 0. Typing 0 divides by zero, and
    // the infinite result is refused below.
    const auto value = p->prefixText == ":1" ? 1.0 - 1.0 / x : x;

    if (! std::isfinite (value))
        return false;

    p->setCurrentValue ((float) value);
    return true;
}

//==============================================================================
void QM_Slider::showChoiceMenu()
{
    // The menu answers after this function has returned, by which time the knob may have been
    // deleted.
    juce::Component::SafePointer<QM_Slider> safeThis (this);
    buildChoiceMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                     [safeThis] (int result)
                                     {
                                         if (auto* knob = safeThis.getComponent())
                                             knob->onChoiceChosen (result);
                                     });
}

juce::PopupMenu QM_Slider::buildChoiceMenu() const
{
    juce::PopupMenu menu;
    if (auto* p = getParameter())
        for (int i = 0; i < p->choices.size(); ++i)
            menu.addItem (i + 1, p->choices[i]);
    return menu;
}

void QM_Slider::onChoiceChosen (int id)
{
    auto* p = getLiveParameter();
    // Looked up again because the knob may have been rebound while the menu was open; the new
    // parameter can have fewer choices than the id assumes.
    if (p == nullptr || id <= 0 || id > p->choices.size())
        return;

    const auto n = p->choices.size();
    // A single choice has no travel: it stands for the start.
    const auto proportion = n > 1 ? (float) (id - 1) / (float) (n - 1) : 0.0f;
    const auto text = p->choices[id - 1].trim();

    // Without choicesAreValues the texts are mere names spread evenly over the travel: choice 3 of
    // 5 sets (3 - 1) / (5 - 1) = 0.5.
    if (! p->choicesAreValues)
    {
        p->setNormalisedValue (proportion, true, 0);
        return;
    }

    // Here the text itself is the value: "off" gives 0, "1/8" gives 0.125 and other text is read
    // as a number. "1/" with no number or with 0 after it becomes infinite and is dropped below.
    double value;
    if (text.equalsIgnoreCase ("off"))
        value = 0.0;
    else if (text.startsWith ("1/"))
        value = 1.0 / text.substring (2).getDoubleValue();
    else
        value = text.getDoubleValue();

    if (std::isfinite (value))
        p->setCurrentValue ((float) value);
}

//==============================================================================
void QM_Slider::setLinkViewerFactory (LinkViewerFactory factory)
{
    linkViewerFactory() = std::move (factory);
}

juce::Component* QM_Slider::makeLinkViewer (juce::AudioProcessor& processor, MidiParam& parameter)
{
    auto& factory = linkViewerFactory();
    return factory ? factory (processor, parameter) : nullptr;
}

void QM_Slider::openLinkViewer()
{
    auto* p = getLiveParameter();
    auto* editor = findParentComponentOfClass<AP_Editor>();

    // The factory needs a processor, which is reached through the enclosing editor; a knob outside
    // an editor opens nothing.
    if (p == nullptr || editor == nullptr || editor->getProcessor() == nullptr)
        return;

    auto* viewer = makeLinkViewer (*editor->getProcessor(), *p);
    if (viewer == nullptr)
        return;

    // Centred under the knob, 2 px below it at the knob's scale, drawn at that scale; above the knob when the
    // editor ends too soon under it (the bottom row with the rack closed), and always whole inside the editor,
    // where its rows can be reached (also once rows added with "+" widen it).
    ScaledFloatingWindow::takeScaleOf (*viewer, *this);
    if (auto* floating = dynamic_cast<ScaledFloatingWindow*> (viewer))
        floating->setBoundingComponent (editor);
    const auto knob = getScreenBounds();
    const auto area = editor->getScreenBounds();
    const auto size = PopupPlacement::sizeOnScreen (*viewer);
    // The gap grows with the interface: at a scale of 1.5 the 2 px become 3.
    const auto gap = juce::roundToInt (2.0f * PopupPlacement::scaleOf (*this));
    PopupPlacement::placeInside (*viewer, PopupPlacement::besideAnchor (size, knob, gap, area), area);
    viewer->setVisible (true);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
}

//==============================================================================
void QM_Slider::setVisible (bool shouldBeVisible)
{
    ColorShiftingComponent::setVisible (shouldBeVisible);
    // The label keeps a visibility flag of its own, which mouseDoubleClick tests before it opens
    // the editor.
    label->setVisible (shouldBeVisible);
}

void QM_Slider::lookAndFeelChanged()
{
    copyAllExplicitColoursTo (*label);
    // The cached layer images were made with the old look, so all of them are marked for
    // redrawing.
    for (auto& layer : layers)
        layer.dirty = true;
    repaint();
}

void QM_Slider::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void QM_Slider::resized()
{
    const auto w = getWidth(), h = getHeight();
    if (w == 0 || h == 0)
        return;

    if (style != 7)
    {
        label->setBounds (0, 0, w, 15);
        return;
    }

    for (const auto i : { trackLayer, highlightLayer, rotatingLayer })
        layers[(size_t) i].dirty = true;
    // frameIndexFor never returns -1, so the kept frame index matches no wanted frame after a
    // resize.
    layers[bodyLayer].frameIndex = -1;
    layers[rotatingLayer].frameIndex = -1;

    // In knob shape the name sits in a 12 px strip below: at 60 x 72 it starts at y = 60. Bars and
    // text-only sliders give the label their whole area, so the name lies over the bar.
    const auto ratio = (float) w / (float) h;
    if (! textOnly && (forceKnob || (h >= 35 && ratio > 0.5f && ratio < 2.0f)))
        label->setBounds (0, juce::jmin (w, h - 12), w, 12);
    else
        label->setBounds (getLocalBounds());

    label->setJustificationType (juce::Justification::bottom);
}

void QM_Slider::moved()
{
    // The highlight depends on where the knob is; the other layers stay valid when it only moves.
    layers[highlightLayer].dirty = true;
    repaint();
}

//==============================================================================
void QM_Slider::timerCallback()
{
    auto* p = getLiveParameter();
    if (p == nullptr)
        return;

    auto* store = p->getValueObject();

    // A knob nobody sees keeps its modulation history (a few stores), so it is whole when shown again,
    // but asks for no repaint.
    const bool showing = isShowingOnScreen (*this);
    if (showing)
    {
        // moved() reports changes within the parent only. Comparing screen positions also catches
        // a moved window or a moved ancestor.
        const auto onScreen = getScreenPosition().toFloat();
        if (onScreen != screenPosition)
        {
            screenPosition = onScreen;
            layers[highlightLayer].dirty = true;
        }
    }

    bool changed = p->isModulated();

    // Each value is loaded once, so the threshold test and the stored history entry use the same
    // number.
    const auto hi = store->blockModHigh.load();
    const auto lo = store->blockModLow.load();

    if (std::abs (hi) > 1.0e-6f || std::abs (lo) > 1.0e-6f)
    {
        // liveCount keeps growing while the modulation lasts and the remainder picks the slot:
        // with 48 slots, entry 50 overwrites slot 2.
        const auto slot = (size_t) (liveCount % historySize);
        modHighs[slot] = hi;
        modLows[slot] = lo;
        ++liveCount;
        heldCount = 0;
        heldFade = 0.0f;
        changed = true;
    }
    else if (liveCount > 0)
    {
        // The modulation has just stopped: the ring is unrolled into the held arrays, oldest entry
        // first. With liveCount 50, copying starts at slot 2 and ends at slot 1. Setting liveCount
        // to 0 makes this run once per stop.
        const auto n = juce::jmin (liveCount, historySize);
        for (int i = 0; i < n; ++i)
        {
            const auto slot = (size_t) ((liveCount + i - n) % historySize);
            heldHighs[(size_t) i] = modHighs[slot];
            heldLows[(size_t) i] = modLows[slot];
        }
        heldCount = n;
        heldFade = 1.0f;
        liveCount = 0;
        changed = true;
    }

    if (heldCount > 0)
    {
        // Losing a tenth per tick, the fade falls below 0.001 after 66 ticks, a little over two
        // seconds, and the held history is dropped. New modulation ends it sooner.
        heldFade *= 0.9f;
        if (heldFade < 0.001f)
        {
            heldCount = 0;
            heldFade = 0.0f;
        }
        changed = true;
    }

    if (changed && showing)
        repaint();
}

//==============================================================================
float QM_Slider::angleFor (float proportion) noexcept
{
    // The factor is 270 degrees in radians and the offset 225, so 0.5 gives 360 degrees: straight
    // up.
    return proportion * 4.712389f + 3.9269907f;
}

int QM_Slider::frameIndexFor (float proportion) noexcept
{
    // Rounding NaN or infinity to an int has no defined result, so such values show the first
    // frame.
    if (! std::isfinite (proportion))
        return 0;
    // The offset cancels out, leaving proportion times the last frame index: 0.25 of 127 is 31.75,
    // so frame 32.
    const auto k = (angleFor (proportion) - 3.9269907f) / 4.712389f * (float) (SharedKnobCache::numFrames - 1);
    return juce::jlimit (0, SharedKnobCache::numFrames - 1, juce::roundToInt (k));
}

QM_Slider::KnobGeometry QM_Slider::getKnobGeometry (int w, int h)
{
    KnobGeometry geometry;
    if (w <= 25 || h <= 25)
        return geometry;

    // Leaves 4 px above and 14 px below for the name strip, and 4 px on either side. At 60 x 72
    // the square is 52 px from x = 4, and the body inside it 39 px. A 26 x 26 knob would get 8 px
    // and is not drawn.
    const auto s = (float) juce::jmin (h - 18, w - 8);
    if (s < 10.0f)
        return geometry;

    geometry.knob = { (float) (w / 2) - s / 2.0f, 4.0f, s, s };
    geometry.body = geometry.knob.reduced (s / 8.0f);
    geometry.drawn = true;
    return geometry;
}

void QM_Slider::paint (juce::Graphics& g)
{
    auto* p = getParameter();
    const auto w = getWidth(), h = getHeight();

    if (p == nullptr)
    {
        g.setColour (findColour (StyleSheet::deepShadeColourId).withAlpha (0.75f));
        g.fillAll();
        return;
    }

    // Painting is also where the component takes over the parameter's enabled state; a change
    // there sets the alpha through enablementChanged.
    setEnabled (p->isEnabled());
    shiftColours();
    copyAllExplicitColoursTo (*label);

    if (w < 5 || h < 5 || textOnly)
        return;

    const auto hover = isMouseOver (true) && isEnabled();
    auto* store = p->getValueObject();

    // A fully transparent stored colour counts as none and gives way to the theme's fill colour.
    auto c = store != nullptr && store->getStoredColour().getAlpha() > 0 ? store->getColour()
                                                                         : findColour (StyleSheet::widgetFillColourId);
    c = c.withBrightness (0.75f);
    if (! isEnabled())
        c = c.withMultipliedSaturation (0.5f);

    baseColour = c;
    // Compared before hover and learning tint the colours, so moving the mouse over the knob does
    // not reload its images.
    if (c != loadedColour)
    {
        loadedColour = c;
        loadKnobImages (false);
    }

    midShade = baseColour.withMultipliedBrightness (0.5f);
    darkShade = baseColour.withMultipliedBrightness (0.25f);

    if (hover)
        for (auto* colour : { &baseColour, &midShade, &darkShade })
            *colour = colour->withBrightness (juce::jmin (1.0f, colour->getBrightness() * 1.3f));

    // Everything after this branch may rely on a value store, drawLinkOverlay included.
    if (store == nullptr)
    {
        g.setColour (findColour (StyleSheet::deepShadeColourId).withAlpha (0.5f));
        g.fillRect (juce::Rectangle<int> (2, 2, w - 4, h - 4));
        return;
    }

    paintedValue = p->getValue();

    if (p->isLearning())
    {
        const auto target = juce::Colour (p->hasMappings() ? 0xffffa500 : 0xff008000);
        for (auto* colour : { &baseColour, &midShade, &darkShade })
            *colour = colour->interpolatedWith (target, 0.3f);
    }

    // Two-state wins over style, and style over shape; width and height decide only for style 7
    // without forceKnob.
    if (isTwoState())
    {
        drawToggle (g);
    }
    else if (style != 7)
    {
        drawLinear (g);
    }
    else if (w >= 2 * h && ! forceKnob)
    {
        drawBar (g, w, h);
    }
    else if (h > 2 * w && ! forceKnob)
    {
        // drawBar lays its bar out horizontally, so a tall slider swaps the sides, turns a quarter
        // anticlockwise and shifts down by h, which puts the bar's start at the bottom. The saved
        // state undoes the transform before the link overlay is drawn.
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (
            juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (0.0f, (float) h));
        drawBar (g, h, w);
    }
    else
    {
        drawKnob (g);
    }

    if (sharedData->linkMode)
        drawLinkOverlay (g, hover);
}

void QM_Slider::drawLinkOverlay (juce::Graphics& g, bool hover)
{
    // Used without null checks: paint calls this only after it has found a value store.
    auto* p = getLiveParameter();
    auto* store = p->getValueObject();
    const auto* source = sharedData->linkSource.get();

    // An audio-type source cannot be linked to a parameter without audioRateCapable, so that knob
    // is darkened and gets no hover frame.
    if (source != nullptr && source->getModType() == AutoMod::audioType && ! store->audioRateCapable)
    {
        g.fillAll (juce::Colours::black.withAlpha (0.5f));
        return;
    }

    juce::Colour colour;
    if (hover)
    {
        colour = sharedData->linkColour.withAlpha (0.3f);
    }
    else if (store->hasModLinks())
    {
        colour = p->getGlowColour();
        // Opaque yellow leaves the glow colour as it is; any other modColour is mixed in at 30
        // percent.
        if (store->modColour != juce::Colour (0xffffff00))
            colour = colour.interpolatedWith (store->modColour, 0.3f);
        colour = colour.withAlpha (0.3f);
    }
    else
    {
        colour = juce::Colours::white.withAlpha (0.125f);
    }

    g.fillAll (colour);
    if (hover)
    {
        g.setColour (colour.withAlpha (1.0f));
        g.drawRect (getLocalBounds(), 1);
    }
}
