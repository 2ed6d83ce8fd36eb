/*
 * Shows and edits modulation links in a small floating window, seen either from one parameter (a
 * depth slider and icon per linked modulator) or from one modulator (a knob and depth slider per
 * linked parameter). The rows are a snapshot built from the links; sliders write depths straight
 * back, while a choice in the "+" menu changes a link and rebuilds the rows. Whoever creates the
 * window puts it on the desktop, and from then on it deletes itself: after losing focus, after its
 * processor or editor goes, or some time after the pointer has left.
 */
#include "editors/ModLinkViewer.h"

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "editors/ModLinking.h"
#include "editors/ModRow.h"
#include "editors/ModSlider.h"
#include "ui/FloatingWindows.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr int labelHeight = 22;
constexpr int rowTop = 32;
constexpr int paramRowPitch = 28;
constexpr int sliderWidth = 25;
// A parameter's knob beside its depth slider: wide enough to draw as a knob with its name under it
// (a narrower one turns into a bar). The viewer's width already allows 28 pixels per row component.
constexpr int knobWidth = 28, knobHeight = 44;
// 28 + 25 + 3 = 56, exactly two paramRowPitch. resized() relies on this when it counts a knob and
// its slider as two components of 28 px each.
constexpr int modRowPitch = knobWidth + sliderWidth + 3;
constexpr int addButtonSize = 28;

// Links are matched by value store and not by parameter, so a link made through another parameter
// on the same store counts too. A vanished target or a missing store never matches.
bool reachesStore (const AutoMod::ModLink& link, const ParameterValueObject* store)
{
    auto* target = link.target.get();
    return target != nullptr && store != nullptr && target->getValueObject() == store;
}

/** Writes depth into mod's first link that reaches target's value store, or adds a link to target
    with that depth when there is none. */
void writeLinkDepth (AutoMod& mod, MidiParam* target, float depth)
{
    if (target == nullptr)
        return;

    const auto* store = target->getValueObject();
    const auto links = mod.getLinks();
    for (int i = 0; i < links.size(); ++i)
    {
        if (reachesStore (links.getReference (i), store))
        {
            mod.setLinkDepth (i, depth);
            return;
        }
    }
    mod.addLink (target, depth);
}

/** The entries of a modulator list, each copied out under the list's lock. */
juce::Array<AutoMod::Ptr> copyList (const InternalPlugin::ModList& list)
{
    juce::Array<AutoMod::Ptr> copy;
    // The lock is held for one entry at a time, so the size is read again on each pass and the
    // loop ends properly if the list has shrunk meanwhile. The counted pointers in the copy keep
    // the modulators alive after the lock is released.
    for (int i = 0;; ++i)
    {
        const juce::ScopedLock sl (list.getLock());
        if (i >= list.size())
            break;
        copy.add (list[i]);
    }
    return copy;
}

// The order here, mods, then metaMods, then midiMods, is also the order of the rows in the
// parameter view.
juce::Array<AutoMod::Ptr> copyAllModulators (InternalPlugin& processor)
{
    auto all = copyList (processor.mods);
    all.addArray (copyList (processor.metaMods));
    all.addArray (copyList (processor.midiMods));
    return all;
}

juce::Path iconOf (juce::DrawablePath StyleSheet::*icon)
{
    auto* look = StyleSheet::getInstalled();
    return look != nullptr ? (look->*icon).getPath() : juce::Path();
}
} // namespace

//==============================================================================
ModLinkViewer::ModLinkViewer (InternalPlugin* p, MidiParam* parameterToShow)
    : parameterCentric (true), processor (p), parameter (parameterToShow)
{
    // setUp() has to come first: it records the processor's editor, which getLiveProcessor()
    // consults while the rows are being built.
    setUp();
    buildParamCentric();
}

// The viewer holds a counted reference, so the modulator outlives its removal from the processor
// for as long as the window is open. The parameter view holds its parameter only weakly.
ModLinkViewer::ModLinkViewer (InternalPlugin* p, juce::ReferenceCountedObjectPtr<AutoMod> modulatorToShow)
    : parameterCentric (false), processor (p), modulator (std::move (modulatorToShow))
{
    setUp();
    buildModCentric();
}

// The timer stops first so that no tick can reach the rows while they are being destroyed, and the
// registration made by setUp() is withdrawn.
ModLinkViewer::~ModLinkViewer()
{
    stopTimer();
    FloatingWindows::remove (this);
    depthSliders.clear();
    icons.clear();
    knobs.clear();
}

void ModLinkViewer::setUp()
{
    if (auto* p = processor.get())
    {
        // Closed with its processor (at once on the message thread; else at the next tick) and with
        // the editor that shows it.
        FloatingWindows::bindToProcessor (this, p);
        editor = p->getActiveEditor();
        // Remembered separately because a null editor pointer alone cannot tell "never had an
        // editor" from "its editor has closed".
        hadEditor = editor != nullptr;
    }

    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    // A hand, though not the framework's dragging hand: on X11 that one is decoded from a GIF by a
    // decoder that reads out of bounds.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    label.setFont (makeFont (11.0f, parameterCentric ? juce::Font::italic : juce::Font::bold));
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    // Clicks pass through the title to the window, so it can be dragged by its label as well.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    juce::DrawablePath plus;
    plus.setPath (iconOf (&StyleSheet::plusIcon));
    plus.setFill (juce::Colours::white);
    addButton.setImages (&plus, nullptr, nullptr, nullptr, &plus);
    addButton.setTooltip ("Add\nAdd another mod to this chain");
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff808080));
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff808080));
    addButton.onClick = [this]
    {
        if (parameterCentric)
            showAddModMenu();
        else
            showAddParamMenu();
    };
    addAndMakeVisible (addButton);

    // Always running: it watches the processor; the pointer is counted only after it has entered.
    startTimer (tickMs);
}

// Registers the viewer with the knobs and the modulator containers, which know it only as a
// juce::Component. Until this has run, the containers' "Show Links" button does nothing. A
// processor of another type gets no viewer from the knob factory.
void ModLinkViewer::installFactories()
{
    QM_Slider::setLinkViewerFactory (
        [] (juce::AudioProcessor& p, MidiParam& param) -> juce::Component*
        {
            auto* plugin = dynamic_cast<InternalPlugin*> (&p);
            return plugin != nullptr ? new ModLinkViewer (plugin, &param) : nullptr;
        });

    ModRow::ModContainer::linkViewerFactory() = [] (InternalPlugin& p, AutoMod& mod) -> juce::Component*
    { return new ModLinkViewer (&p, AutoMod::Ptr (&mod)); };
}

// Null means the viewer has lost its ground and must change nothing. If it was opened with an
// editor showing, it counts as lost once that editor closes, even though the processor lives on.
// Opened without one, only the processor matters.
InternalPlugin* ModLinkViewer::getLiveProcessor() const
{
    if (hadEditor && editor == nullptr)
        return nullptr;
    return processor.get();
}

MidiParam* ModLinkViewer::getTarget() const
{
    auto* p = parameter.get();
    if (p == nullptr)
        return nullptr;
    // Refreshed before it is read, so that the rows and new links use the parameter's present
    // master and not an earlier one.
    p->updateMasterLink();
    if (auto* master = p->getMaster())
        return master;
    return p;
}

//==============================================================================
void ModLinkViewer::rebuild()
{
    if (! isReadyToPaint())
        return;

    // Both builders only append, so the old rows must go first or they would show twice.
    depthSliders.clear();
    icons.clear();
    knobs.clear();

    if (parameter != nullptr)
        buildParamCentric();
    else if (modulator != nullptr)
        buildModCentric();
    else
    {
        resized();
        repaint();
    }
}

void ModLinkViewer::buildParamCentric()
{
    label.setText ("MODS", juce::dontSendNotification);

    auto* p = getLiveProcessor();
    auto* target = getTarget();
    if (p != nullptr && target != nullptr)
    {
        const auto* store = target->getValueObject();
        // Weak, since a slider's handler can run after the parameter has gone; writeLinkDepth()
        // then receives null and does nothing. The modulator is captured by counted pointer
        // instead.
        const juce::WeakReference<MidiParam> weakTarget (target);

        for (const auto& mod : copyAllModulators (*p))
        {
            if (mod == nullptr || mod->getModType() == AutoMod::blankType)
                continue;

            bool linked = false;
            float depth = 0.0f;
            // The first matching link supplies the depth, just as writeLinkDepth() edits the first
            // match, so the slider shows the same link it changes.
            for (const auto& link : mod->getLinks())
            {
                if (reachesStore (link, store))
                {
                    linked = true;
                    depth = link.depth;
                    break;
                }
            }
            if (! linked)
                continue;

            auto* slider = depthSliders.add (new ModSlider (mod));
            addAndMakeVisible (slider);
            // Set without a message: the handler only writes what the user moves.
            slider->setValue (depth * 100.0, juce::dontSendNotification);
            // The slider works in percent: a depth of 0.25 appears as 25, and moving it to 40
            // stores 0.4. The raw slider pointer is sound because the slider itself owns this
            // handler.
            slider->onValueChange = [this, mod, weakTarget, slider]
            {
                if (getLiveProcessor() != nullptr)
                    writeLinkDepth (*mod, weakTarget.get(), (float) slider->getValue() / 100.0f);
            };

            // One icon is added for each slider, so equal indices in the two arrays belong to the
            // same modulator. resized() places them on that assumption.
            auto* icon = icons.add (new juce::DrawableButton ("icon", juce::DrawableButton::ImageFitted));
            juce::DrawablePath image;
            image.setPath (mod->getTypeIcon());
            image.setFill (mod->getColour().withAlpha (0.1f));
            image.setStrokeFill (mod->getColour());
            image.setStrokeThickness (1.0f);
            icon->setImages (&image);
            icon->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            addAndMakeVisible (icon);
        }
    }

    resized();
    repaint();
}

void ModLinkViewer::buildModCentric()
{
    if (modulator == nullptr)
        return;

    label.setText ("MODS", juce::dontSendNotification);

    if (getLiveProcessor() != nullptr)
    {
        // A link whose parameter has gone gets no row. Otherwise a knob and a slider are added
        // together, so equal indices form a pair.
        for (const auto& link : modulator->getLinks())
        {
            auto* target = link.target.get();
            if (target == nullptr)
                continue;

            auto* knob = knobs.add (new QM_Slider (target));
            knob->forceKnob = true;
            addAndMakeVisible (knob);

            auto* slider = depthSliders.add (new ModSlider (modulator));
            addAndMakeVisible (slider);
            slider->setValue (link.depth * 100.0, juce::dontSendNotification);
            // Bound to its parameter, not to the link's place in the list: links removed elsewhere
            // must not turn this row into another parameter's.
            slider->onValueChange =
                [this, mod = modulator, weakTarget = juce::WeakReference<MidiParam> (target), slider]
            {
                if (getLiveProcessor() != nullptr)
                    writeLinkDepth (*mod, weakTarget.get(), (float) slider->getValue() / 100.0f);
            };
        }
    }

    resized();
    repaint();
}

//==============================================================================
juce::PopupMenu ModLinkViewer::buildAddModMenu()
{
    juce::PopupMenu menu;
    addMenuModulators.clear();

    auto* p = getLiveProcessor();
    auto* target = getTarget();
    if (p == nullptr || target == nullptr)
        return menu;

    const auto* store = target->getValueObject();
    // Audio-type modulators in the main list are offered only for a store that can follow audio
    // rate. The two other lists are not filtered this way.
    const bool audioRate = store != nullptr && store->audioRateCapable;

    const auto addItems = [&] (const InternalPlugin::ModList& list, bool skipAudio)
    {
        const auto mods = copyList (list);
        for (const auto& mod : mods)
        {
            if (mod == nullptr || mod->getModType() == AutoMod::blankType)
                continue;
            if (skipAudio && mod->getModType() == AutoMod::audioType && ! audioRate)
                continue;
            addMenuModulators.add (mod);
            // The ID is the array size after adding, so the first entry is 1 and sits at index 0.
            // This leaves 0 free, which JUCE reports when a menu is dismissed. Skipped modulators
            // use up no ID, and the tick marks those already linked.
            menu.addItem (addMenuModulators.size(), getModMenuName (*mod, mods), true, mod->hasLinkToStore (store));
        }
    };
    addItems (p->mods, true);
    addItems (p->metaMods, false);
    addItems (p->midiMods, false);
    return menu;
}

AutoMod* ModLinkViewer::getAddMenuModulator (int itemId) const
{
    // A dismissed menu gives index -1, which JUCE's array answers with an empty entry, so the
    // callers' null test covers it.
    return addMenuModulators[itemId - 1].get();
}

void ModLinkViewer::linkChosenMod (int itemId)
{
    // The counted pointer holds the modulator through the change and the rebuild. The processor is
    // checked again because it may have gone while the menu was open.
    AutoMod::Ptr mod (getAddMenuModulator (itemId));
    if (itemId <= 0 || mod == nullptr || getLiveProcessor() == nullptr)
        return;

    toggleModLink (getTarget(), mod);
    rebuild();
}

juce::PopupMenu ModLinkViewer::buildAddParamMenu()
{
    juce::PopupMenu menu;
    addMenuParameters.clear();

    auto* p = getLiveProcessor();
    if (p == nullptr || modulator == nullptr)
        return menu;

    // The same audio-rate rule as in the other menu, seen from the modulator: an audio-type one is
    // offered only parameters whose store is capable of it.
    const bool audioOnly = modulator->getModType() == AutoMod::audioType;
    for (int j = 0; j < p->params.size(); ++j)
    {
        auto* param = p->params[j];
        if (param == nullptr)
            continue;

        const auto* store = param->getValueObject();
        if (audioOnly && (store == nullptr || ! store->audioRateCapable))
            continue;

        // An unnamed parameter is listed by its zero-based index, so the third one in params
        // becomes "Param 2".
        auto name = param->getName (256);
        if (name.isEmpty())
            name = "Param " + juce::String (j);

        addMenuParameters.add (param);
        menu.addItem (addMenuParameters.size(), name, true, store != nullptr && modulator->hasLinkToStore (store));
    }
    return menu;
}

MidiParam* ModLinkViewer::getAddMenuParameter (int itemId) const
{
    return addMenuParameters[itemId - 1].get();
}

void ModLinkViewer::linkChosenParam (int itemId)
{
    auto* param = getAddMenuParameter (itemId);
    if (itemId <= 0 || param == nullptr || modulator == nullptr || getLiveProcessor() == nullptr)
        return;

    // toggleModLink links the master parameter that shares the chosen one's value store.
    toggleModLink (param, modulator);
    rebuild();
}

void ModLinkViewer::showAddModMenu()
{
    showMenu (buildAddModMenu(), &ModLinkViewer::linkChosenMod);
}

void ModLinkViewer::showAddParamMenu()
{
    showMenu (buildAddParamMenu(), &ModLinkViewer::linkChosenParam);
}

// Opens the menu without blocking; the handler for the chosen item runs later, from the callback.
// Either kind of menu can be passed with its own handler.
void ModLinkViewer::showMenu (juce::PopupMenu menu, void (ModLinkViewer::*handler) (int))
{
    // The viewer cannot fade away while its menu is open; counting starts again at the next entry.
    counting = false;
    tickCounter = 0;

    // Left before menuOpen is set: with no menu there would be no callback to clear the flag, and
    // the viewer would then ignore every loss of focus.
    if (menu.getNumItems() == 0)
        return;

    // Set before the menu appears, because its window takes the focus and focusLost() would
    // otherwise close the viewer beneath it.
    menuOpen = true;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                        juce::ModalCallbackFunction::forComponent (
                            +[] (int result, ModLinkViewer* viewer, void (ModLinkViewer::*chosen) (int))
                            {
                                // forComponent() tracks the viewer and passes null if it was
                                // deleted while the menu was open.
                                if (viewer == nullptr)
                                    return;
                                viewer->menuOpen = false;
                                (viewer->*chosen) (result);
                                // The menu's window took the focus; closing on a later focus loss needs it back.
                                if (viewer->isShowing() && ! viewer->closing && ! viewer->deletionPosted)
                                {
                                    viewer->toFront (true);
                                    viewer->grabKeyboardFocus();
                                }
                            },
                            this, handler));
}

//==============================================================================
void ModLinkViewer::resized()
{
    const int n = depthSliders.size(), m = knobs.size();
    // Counts 28 px components, with one for the add button. Three modulators give 28 * 4 + 30 =
    // 142 px, and a modulator with two links gives 28 * 5 + 30 = 170 px.
    const int rows = parameterCentric ? n + 1 : n + m + 1;
    const int wantedWidth = juce::jmax (80, paramRowPitch * rows + 30);
    const int wantedHeight = parameterCentric ? 156 : 132;

    // It only grows; setSize lays it out again.
    if (getWidth() < wantedWidth)
    {
        // setSize() calls resized() again, and that nested call does the layout, so this pass has
        // to stop here.
        setSize (wantedWidth, wantedHeight);
        return;
    }
    if (getHeight() < wantedHeight)
    {
        setSize (getWidth(), wantedHeight);
        return;
    }

    // Grown on the desktop, it may reach past the editor it opened in (a knob at the right edge).
    keepInsideBounds (*this);

    const int w = getWidth(), h = getHeight();
    label.setBounds (0, 2, w, labelHeight);
    // Both views come to 90 px at their wanted heights, 156 - 66 and 132 - 42. The extra 24 px of
    // the parameter view hold the icons under the sliders.
    const int rowHeight = parameterCentric ? h - 66 : h - 42;

    int nextX = 10;
    if (parameterCentric)
    {
        for (int i = 0; i < n; ++i)
            depthSliders[i]->setBounds (10 + paramRowPitch * i, rowTop, sliderWidth, rowHeight);
        for (int i = 0; i < icons.size(); ++i)
        {
            icons[i]->setBounds (10 + paramRowPitch * i, rowHeight + 34, sliderWidth, 20);
            icons[i]->setVisible (i < n);
        }
        nextX = 10 + paramRowPitch * n;
    }
    else
    {
        const int shown = juce::jmin (n, m);
        for (int i = 0; i < shown; ++i)
        {
            const int x = 10 + modRowPitch * i;
            // Centres the knob against its slider: 32 + (90 - 44) / 2 = 55.
            knobs[i]->setBounds (x, rowTop + (rowHeight - knobHeight) / 2, knobWidth, knobHeight);
            depthSliders[i]->setBounds (x + knobWidth, rowTop, sliderWidth, rowHeight);
        }
        for (auto* icon : icons)
            icon->setVisible (false);
        nextX = 10 + modRowPitch * shown;
    }

    // With no rows the add button sits in the middle of the window. Otherwise it follows the last
    // row, level with the sliders' centre: at a row height of 90 its top is 63 and its centre 77,
    // which equals 32 + 45.
    if (rows < 2)
        addButton.setBounds (
            juce::Rectangle<int> (addButtonSize, addButtonSize).withCentre (getLocalBounds().getCentre()));
    else
        addButton.setBounds (nextX + 2, rowHeight / 2 + 18, addButtonSize, addButtonSize);
    addButton.setVisible (true);
}

void ModLinkViewer::paint (juce::Graphics& g)
{
    shiftColours();
    auto fill = findColour (StyleSheet::panelColourId);
    auto outline = findColour (StyleSheet::outlineColourId);

    if (isPointerOver() || isMouseButtonDown (true))
    {
        fill = fill.withMultipliedBrightness (1.3f);
        outline = outline.withMultipliedBrightness (1.3f);
        // The factors multiply, so a press gives 1.3 * 1.5 = 1.95 times the brightness. Passing
        // true includes presses on the child components.
        if (isMouseButtonDown (true))
        {
            fill = fill.withMultipliedBrightness (1.5f);
            outline = outline.withMultipliedBrightness (1.5f);
        }
    }

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 1.0f);
}

//==============================================================================
void ModLinkViewer::mouseEnter (const juce::MouseEvent&)
{
    // The fade countdown can only begin once the pointer has been inside, so a viewer that opens
    // away from the pointer stays.
    counting = true;
    tickCounter = 0;
    repaint();
}

void ModLinkViewer::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ModLinkViewer::mouseDown (const juce::MouseEvent& e)
{
    // The whole background serves as a drag handle. mouseDrag() passes no constrainer, so the
    // window may be moved anywhere.
    dragger.startDraggingComponent (this, e);
    repaint();
}

void ModLinkViewer::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

void ModLinkViewer::mouseUp (const juce::MouseEvent&)
{
    repaint();
}

void ModLinkViewer::focusLost (juce::Component::FocusChangeType)
{
    // Focus moving to one of the viewer's own children is not a loss; passing true counts them.
    if (menuOpen || hasKeyboardFocus (true))
        return;
    closeSoon();
}

void ModLinkViewer::focusOfChildComponentChanged (juce::Component::FocusChangeType)
{
    // The focus may leave from one of its knobs: the viewer's own focusLost is not called then.
    if (! menuOpen && ! hasKeyboardFocus (true))
        closeSoon();
}

void ModLinkViewer::closeSoon()
{
    // Posted: focus changes and the processor check arrive in the middle of other components' handlers.
    if (deletionPosted)
        return;
    // The flag lets only one deletion be posted, however often focus changes or timer ticks ask
    // for it. A pending fade deletion may still exist beside it; whichever comes second finds its
    // SafePointer empty.
    deletionPosted = true;
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<ModLinkViewer> (this)]
        {
            if (auto* viewer = safe.getComponent())
            {
                viewer->removeFromDesktop();
                delete viewer;
            }
        });
}

bool ModLinkViewer::isPointerOver() const
{
    // The component each pointer was last seen over, as the events left it (the system's pointer
    // itself may be elsewhere, or lag behind the events).
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (auto* under = source.getComponentUnderMouse(); under != nullptr && (under == this || isParentOf (under)))
            return true;
    return false;
}

void ModLinkViewer::timerCallback()
{
    if (getLiveProcessor() == nullptr)
    {
        // Its processor or editor went: inert until the posted deletion.
        depthSliders.clear();
        icons.clear();
        knobs.clear();
        closeSoon();
        return;
    }

    if (! counting)
        return;

    if (isPointerOver())
    {
        tickCounter = 0;
        return;
    }

    // The counter is tested before it is raised, so with a limit of 10 the fade starts on the
    // twelfth tick in a row with the pointer outside. Any tick with the pointer inside starts the
    // count again.
    if (! closing && tickCounter > ticksBeforeFade)
    {
        // From here the deletion is scheduled, and a returning pointer does not call it off. The
        // flag keeps later ticks from starting a second fade.
        closing = true;
        // The window grows by 7 px on each side while it fades to nothing. deleteAfterMs must not
        // be shorter than fadeMs, or the window would vanish in mid-fade.
        juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds().expanded (7), 0.0f, fadeMs,
                                                                     false, 1.0, 0.5);
        juce::Timer::callAfterDelay (deleteAfterMs,
                                     [safe = juce::Component::SafePointer<ModLinkViewer> (this)]
                                     {
                                         if (auto* viewer = safe.getComponent())
                                         {
                                             viewer->removeFromDesktop();
                                             delete viewer;
                                         }
                                     });
    }

    ++tickCounter;
}
