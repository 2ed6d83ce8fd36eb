#include "ui/DisplayWindow.h"

#include <algorithm>

#include "ui/ClickThrough.h"
#include "ui/QM_Button.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"
#include "core/shared/MySharedData.h"

DisplayWindow::DisplayWindow (const juce::String& message) : text (message)
{
    // Clicks go through to whatever is under it (the window system's too, see addToDesktop below).
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    animator = std::make_unique<juce::ComponentAnimator>();
    toFront (false);
#if JUCE_LINUX || JUCE_BSD
    // Not marked always-on-top on X11: the framework drops a press on any of its windows where a window it
    // keeps above that one lies, whatever the window system does with the press; the press brings the window
    // clicked above every unmarked window first, so a click through the toast reaches what is under it
    // however the pointer came there. The marking would change nothing on screen: a temporary window is left
    // where it was mapped, on top.
#else
    setAlwaysOnTop (true);
#endif

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto widest = display != nullptr ? juce::jmin (maxWidth, display->userArea.getWidth()) : maxWidth;

    auto width = text.length() * 15 + 80;
    auto height = 60;

    // Outside text can be of any length: a long message wraps within the editor's width instead of running
    // off the screen.
    if (width > widest)
    {
        width = widest;
        const auto textWidth = makeFont ((float) wrappedLineHeight, juce::Font::bold).getStringWidthFloat (text);
        // A little more than the text's own width: lines break between words.
        lines = juce::jlimit (2, maxLines, (int) std::ceil (textWidth * 1.15f / (float) (width - 2 * wrappedMargin)));
        height = (lines + 1) * wrappedLineHeight;
    }

    if (display != nullptr)
        setBounds (place (display->userArea, { width, height }, findTypingFields(), findControls()));
    else
        setSize (width, height);

    setVisible (true);
    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    if (animator != nullptr)
        animator->cancelAllAnimations (false);
}

void DisplayWindow::show (const juce::String& message)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
        new DisplayWindow (message);
    else
        juce::MessageManager::callAsync ([message] { new DisplayWindow (message); });
}

int DisplayWindow::getHoldMs (const juce::String& message)
{
    return juce::jmax (minHoldMs, 1000 + holdMsPerCharacter * message.length());
}

juce::Rectangle<int> DisplayWindow::placeAvoiding (juce::Rectangle<int> area, juce::Point<int> size,
                                                   const std::vector<juce::Rectangle<int>>& fields)
{
    const auto centred = area.withSizeKeepingCentre (size.x, size.y);
    const auto isFree = [&] (juce::Rectangle<int> r)
    {
        if (! area.contains (r))
            return false;
        for (const auto& field : fields)
            if (field.intersects (r))
                return false;
        return true;
    };

    constexpr int step = 10;
    for (int offset = 0; offset <= area.getHeight(); offset += step)
        for (const auto sign : { 1, -1 })
            if (const auto r = centred.translated (0, sign * offset); isFree (r))
                return r;
    return centred;
}

juce::Rectangle<int> DisplayWindow::place (juce::Rectangle<int> area, juce::Point<int> size,
                                           const std::vector<juce::Rectangle<int>>& typingFields,
                                           const std::vector<juce::Rectangle<int>>& controls)
{
    // Off every control when there is room, else off the typing fields at least.
    auto everything = typingFields;
    everything.insert (everything.end(), controls.begin(), controls.end());
    const auto offAll = placeAvoiding (area, size, everything);
    if (std::none_of (everything.begin(), everything.end(), [&] (const auto& r) { return r.intersects (offAll); }))
        return offAll;
    return placeAvoiding (area, size, typingFields);
}

namespace
{
bool isTypingField (juce::Component& c)
{
    const auto* editor = dynamic_cast<juce::TextEditor*> (&c);
    const auto* label = dynamic_cast<juce::Label*> (&c);
    return (editor != nullptr && ! editor->isReadOnly() && editor->isEnabled())
           || (label != nullptr && (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick()));
}

bool isControl (juce::Component& c)
{
    return c.isEnabled()
           && (dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr
               || dynamic_cast<juce::ComboBox*> (&c) != nullptr || dynamic_cast<QM_Slider*> (&c) != nullptr
               || dynamic_cast<QM_Button*> (&c) != nullptr);
}
} // namespace

std::vector<juce::Rectangle<int>> DisplayWindow::findTypingFields()
{
    return findFields (isTypingField);
}

std::vector<juce::Rectangle<int>> DisplayWindow::findControls()
{
    return findFields (isControl);
}

std::vector<juce::Rectangle<int>> DisplayWindow::findFields (const std::function<bool (juce::Component&)>& isWanted)
{
    std::vector<juce::Rectangle<int>> fields;
    std::function<void (juce::Component&, juce::Rectangle<int>)> visit =
        [&] (juce::Component& c, juce::Rectangle<int> window)
    {
        if (! c.isVisible())
            return;
        if (isWanted (c))
        {
            // A field slid out of its window's sight takes no room.
            if (const auto visible = c.getScreenBounds().getIntersection (window); ! visible.isEmpty())
                fields.push_back (visible.expanded (margin));
        }
        for (auto* child : c.getChildren())
            visit (*child, window);
    };

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i);
            window != nullptr && dynamic_cast<DisplayWindow*> (window) == nullptr && window->isVisible())
            visit (*window, window->getScreenBounds());
    return fields;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const auto a = 1.0f - ticks / 15.0f;
    const auto b = a * 0.2f;
    const auto w = getWidth();
    const auto h = getHeight();

    // Darkens with the ticks: a brightness factor at or below 0 gives black.
    const auto fill = findColour (StyleSheet::widgetFillColourId).withRotatedHue (b);
    g.setGradientFill (juce::ColourGradient (fill.withMultipliedBrightness (a * 0.8f), (float) (w / 3), (float) (h / 3),
                                             fill.withMultipliedBrightness (a * 0.5f), (float) w, (float) h, true));
    g.fillAll();

    const auto edge = findColour (StyleSheet::outlineColourId).withRotatedHue (b);
    g.setGradientFill (juce::ColourGradient (edge, (float) (w / 3), (float) (h / 3),
                                             edge.withMultipliedBrightness (1.6f), (float) w, (float) h, true));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (findColour (StyleSheet::textColourId).withRotatedHue (b));

    if (lines == 1)
    {
        g.setFont (makeFont ((float) h * 0.5f, juce::Font::bold));
        g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
        return;
    }

    // Sizes follow the toast as it shrinks.
    const auto scale = (float) h / (float) ((lines + 1) * wrappedLineHeight);
    g.setFont (makeFont ((float) wrappedLineHeight * scale, juce::Font::bold));
    g.drawFittedText (text, getLocalBounds().reduced (juce::roundToInt ((float) wrappedMargin * scale), 0),
                      juce::Justification::centred, lines, 0.9f);
}

void DisplayWindow::makeWayForThePointer()
{
#if JUCE_LINUX || JUCE_BSD
    // On X11 the framework gives a move over one of its windows to nothing where another of its windows lies
    // over it, whatever the window system does with the move (a press is seen to in the constructor), so a
    // toast steps aside while the pointer moves over it, and comes back once the pointer has left. A pointer
    // resting where the toast came up does not hide it; a click there still reaches what is under it.
    const auto pointer = juce::Desktop::getMousePosition();
    pointerMoved = pointerMoved || pointer != lastPointer;
    lastPointer = pointer;
    const bool over = getScreenBounds().contains (pointer);
    if (over && pointerMoved && isVisible())
        setVisible (false);
    else if (! over && ! isVisible())
        setVisible (true);
#endif
}

void DisplayWindow::keepBelowTheProgramsWindows()
{
#if JUCE_LINUX || JUCE_BSD
    // On X11 the framework finds what is under the pointer in one of its windows only where none of its
    // windows that it ranks above that one covers the point, whatever the window system does with the event.
    // A press brings its window up in that ranking first, but the framework may learn of a press earlier,
    // from the button state it reads while it handles the move that came before (after anything read the
    // live modifiers: a menu, a drag), and a press it gives to nothing there is lost. So the toast, the last
    // window added, is ranked below every other window of the program at once: each is brought up in the
    // ranking, in its order, as a press would bring it. The window system's stacking stays as it is, and the
    // toast on top on the screen.
    // Toasts are not ranked among themselves: each would bring the other up again.
    auto& desktop = juce::Desktop::getInstance();
    juce::Array<juce::Component::SafePointer<juce::Component>> others;

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); dynamic_cast<DisplayWindow*> (c) == nullptr)
            others.add (c);

    for (auto& other : others)
        if (other != nullptr)
            if (auto* peer = other->getPeer())
                peer->handleBroughtToFront();
#endif
}

void DisplayWindow::broughtToFront()
{
    // The framework ranks a window above its others whenever it sees it mapped: at its first showing, and
    // each time it shows again after stepping aside.
    keepBelowTheProgramsWindows();
}

void DisplayWindow::timerCallback()
{
    if (! isOnDesktop())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses
                      | juce::ComponentPeer::windowIgnoresMouseClicks);
        letClicksThrough (*this);
        keepBelowTheProgramsWindows();
        shownAt = juce::Time::getMillisecondCounter();
        lastPointer = juce::Desktop::getMousePosition();
        return;
    }

    makeWayForThePointer();

    if (! fading)
    {
        if (juce::Time::getMillisecondCounter() - shownAt < (juce::uint32) getHoldMs (text))
            return;
        fading = true;
        const auto area = getBounds();
        const auto halfW = area.getWidth() / 2;
        const auto halfH = area.getHeight() / 2;
        animator->animateComponent (this, { area.getX() + halfW / 2, area.getY() + halfH / 2, halfW, halfH }, 0.0f,
                                    fadeMs, false, 0.1, 1.0);
        fadeStartedAt = juce::Time::getMillisecondCounter();
        return;
    }

    // Counted from the clock, as the shrinking is: a loaded machine's late ticks would leave it bright until
    // it disappears.
    ticks = (float) (juce::Time::getMillisecondCounter() - fadeStartedAt) / (float) tickMs;

    if (! animator->isAnimating (this))
        delete this;
}
