#include <gtest/gtest.h>

#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "support/GuiFixture.h"
#include "support/ScreenCapture.h"
#include "support/TestSupport.h"
#include "ui/DisplayWindow.h"

#include <thread>

namespace
{
int countToastsOnDesktop()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<DisplayWindow*> (desktop.getComponent (i)) != nullptr)
            ++count;
    return count;
}
} // namespace

TEST (DisplayWindow, MessagesFromAnyThreadBecomeToastsThatGoAway)
{
    auto shared = MySharedData::getInstance(); // installs the toast as the message sink

    std::thread worker ([] { showDisplayMessage ("Mapped Key: A"); });
    worker.join();

    EXPECT_EQ (countToastsOnDesktop(), 0); // posted, not made on the worker
    EXPECT_TRUE (pumpMessageLoopUntil ([] { return countToastsOnDesktop() == 1; }));
    // Up for the reading time (3 s for a short text), then two seconds of fading.
    EXPECT_TRUE (pumpMessageLoopUntil ([] { return countToastsOnDesktop() == 0; }));
}

TEST (DisplayWindow, SizeFadeAndSelfDeletion)
{
    const juce::String twenty ("Mapped Key: C#3 ....");
    ASSERT_EQ (twenty.length(), 20);

    const auto made = juce::Time::getMillisecondCounter();
    juce::Component::SafePointer<DisplayWindow> toast (new DisplayWindow (twenty));
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (toast->getWidth(), 380);
    EXPECT_EQ (toast->getHeight(), 60);
    EXPECT_EQ (toast->getBounds().getCentre(), area.withSizeKeepingCentre (380, 60).getCentre());
    EXPECT_FALSE (toast->isOnDesktop());
    EXPECT_FALSE (toast->getWantsKeyboardFocus());
    const auto start = toast->getBounds();

    // On the desktop at the first tick, at full size for its reading time, then shrinking and fading towards
    // 190 x 30 around its centre.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->isOnDesktop(); }));
    const auto centre = start.getCentre();
    const auto first = Snapshot::of (*toast);
    EXPECT_EQ (DisplayWindow::getHoldMs (twenty), 3000);
    const auto upFor = [made] { return (int) (juce::Time::getMillisecondCounter() - made); };
    pumpMessageLoop (juce::jmax (1, 2500 - upFor()));
    ASSERT_NE (toast.getComponent(), nullptr);
    // It went up after it was made, so it is still within its reading time while less than that has passed
    // since; a loaded machine's loop can come back later, and then there is nothing to tell.
    const auto held = toast->getBounds();
    const auto heldAlpha = toast->getAlpha();
    if (upFor() < DisplayWindow::getHoldMs (twenty))
    {
        EXPECT_EQ (held, start);
        EXPECT_FLOAT_EQ (heldAlpha, 1.0f);
    }
    // The fade begins at the first tick after the reading time, which may be all still to come (the toast went
    // up at its own first tick, late on a loaded machine): the bound is for a toast that never fades.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->getTicks() >= 1.0f; },
                                       DisplayWindow::getHoldMs (twenty) + 30000));
    EXPECT_EQ (toast->getFinalBounds(), juce::Rectangle<int> (start.getX() + 95, start.getY() + 15, 190, 30));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->getTicks() >= 20.0f; }));
    EXPECT_LT (toast->getWidth(), 380);
    EXPECT_LT (toast->getAlpha(), 0.9f);
    EXPECT_LE (toast->getBounds().getCentre().getDistanceFrom (centre), 1);

    // It darkens as it fades: black once a of the drawing is 0 or less.
    const auto late = Snapshot::of (*toast);
    EXPECT_LT (late.meanColour().getBrightness(), first.meanColour().getBrightness());

    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return toast == nullptr; }));
}

// A long message (outside text, such as a 300-character name) keeps to the editor's width and to the screen:
// it wraps onto more lines instead of running off the screen, and every line is drawn.
TEST (DisplayWindow, LongMessagesWrapWithinTheEditorsWidth)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    for (const auto length : { 60, 120, 300 })
    {
        SCOPED_TRACE (length);
        juce::String text;
        while (text.length() < length)
            text << "Night Drive ";
        text = text.substring (0, length);

        std::unique_ptr<DisplayWindow> toast (new DisplayWindow (text));
        EXPECT_LE (toast->getWidth(), juce::jmin (600, area.getWidth())); // the main editor's width
        EXPECT_GT (toast->getHeight(), 60);
        EXPECT_LE (toast->getHeight(), area.getHeight());
        EXPECT_TRUE (area.contains (toast->getBounds()));
    }
}

// Reading time grows with the text; a toast is placed off every field a window shows for typing, as near
// the centre as it fits, and at the centre when nothing is free.
TEST (DisplayWindow, HoldsForItsLengthAndKeepsOffTypingFields)
{
    EXPECT_EQ (DisplayWindow::getHoldMs ("Login Failed"), 3000);
    EXPECT_GT (DisplayWindow::getHoldMs (juce::String::repeatedString ("x", 120)),
               DisplayWindow::getHoldMs (juce::String::repeatedString ("x", 60)));

    const juce::Rectangle<int> area (0, 0, 1000, 800);
    const auto centred = area.withSizeKeepingCentre (300, 60);
    struct Case
    {
        const char* what;
        std::vector<juce::Rectangle<int>> fields;
    };
    const Case cases[] = {
        { "no fields", {} },
        { "a field at the centre", { { 400, 390, 200, 20 } } },
        { "a form around the centre",
          { { 350, 300, 300, 20 }, { 350, 340, 300, 20 }, { 350, 380, 300, 20 }, { 350, 420, 300, 20 } } },
        { "fields everywhere", { area } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto placed = DisplayWindow::placeAvoiding (area, { 300, 60 }, c.fields);
        EXPECT_EQ (placed.getWidth(), 300);
        EXPECT_EQ (placed.getHeight(), 60);
        EXPECT_EQ (placed.getCentreX(), centred.getCentreX());
        EXPECT_TRUE (area.contains (placed));
        if (c.fields.size() == 1 && c.fields.front() == area)
        {
            EXPECT_EQ (placed, centred);
            continue;
        }
        for (const auto& field : c.fields)
            EXPECT_FALSE (placed.intersects (field)) << field.toString();
        EXPECT_LE (std::abs (placed.getCentreY() - centred.getCentreY()), c.fields.empty() ? 0 : 160);
    }
}

// A toast never takes a click: one over a button, as "Login Failed" came to lie over the Login button, lets
// a click on the button (through the toast, and beside it) press the button, clicked the way a person clicks
// (the X server's pointer), and stays up for its reading time, showing again once the pointer has left it.
// Where it can, a toast keeps off controls, not only off typing fields.
TEST (DisplayWindow, ClicksPassThroughToTheControlUnderItAndItKeepsOffControls)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    juce::Component panel;
    juce::TextButton button ("Login");
    int presses = 0;
    button.onClick = [&presses] { ++presses; };
    panel.addAndMakeVisible (button);
    button.setBounds (100, 70, 200, 60);
    TestWindow window (panel, 400, 200);
    ASSERT_TRUE (window.hasPeer());
    window.getWindow().setCentrePosition (area.getCentre());
    pumpMessageLoop (100);
    const auto buttonOnScreen = button.getScreenBounds();
    ASSERT_TRUE (buttonOnScreen.contains (area.getCentre()));

    // Placed off the button that sits at the centre of the display.
    juce::Component::SafePointer<DisplayWindow> toast (new DisplayWindow ("Login Failed"));
    EXPECT_FALSE (toast->getBounds().intersects (buttonOnScreen)) << toast->getBounds().toString();
    EXPECT_TRUE (area.contains (toast->getBounds()));

    // Where it cannot keep off (moved here by hand), it covers the button's left half.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->isOnDesktop(); }));
    toast->setBounds (buttonOnScreen.getX() - 150, buttonOnScreen.getY() - 20, 250, 100);
    pumpMessageLoop (150);
    const auto shownAt = juce::Time::getMillisecondCounter();

    struct Click
    {
        const char* where;
        juce::Point<int> at;
    };
    const Click clicks[] = {
        { "through the toast", { buttonOnScreen.getX() + 40, buttonOnScreen.getCentreY() } },
        { "beside the toast", { buttonOnScreen.getRight() - 40, buttonOnScreen.getCentreY() } },
        { "through the toast again", { buttonOnScreen.getX() + 60, buttonOnScreen.getY() + 10 } },
    };
    int expected = 0;
    for (const auto& click : clicks)
    {
        SCOPED_TRACE (click.where);
        ASSERT_TRUE (clickScreenAt (click.at)) << "no X test extension";
        ++expected;
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return presses == expected; })) << "the button was not pressed";
        presses = expected;
    }

    // The pointer gone, the toast is there again for the rest of its time.
    ASSERT_TRUE (moveScreenPointer (area.getTopLeft() + juce::Point<int> (5, 5)));
    pumpMessageLoop (150);
    if (juce::Time::getMillisecondCounter() - shownAt < 2500)
    {
        ASSERT_NE (toast, nullptr) << "a click took the toast away";
        EXPECT_TRUE (toast->isVisible());
    }
    if (toast != nullptr)
        delete toast.getComponent();
}

// A click under a toast reaches the control there in the moments a person meets: the pointer already resting
// where the toast comes up (on the menu row just chosen) and a click without a move, and the pointer jumping
// onto the toast and clicking at once. The window is one control from edge to edge, so the toast has no
// free place and comes up at the display's centre, over it.
TEST (DisplayWindow, AClickReachesTheControlUnderItWhenThePointerRestsOrJumpsThere)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    juce::TextButton button ("everywhere");
    int presses = 0;
    button.onClick = [&presses] { ++presses; };
    TestWindow window (button, area.getWidth(), area.getHeight());
    ASSERT_TRUE (window.hasPeer());
    window.getWindow().setTopLeftPosition (area.getTopLeft());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return button.getScreenBounds() == area; }, 30000));

    struct Case
    {
        const char* what;
        juce::Point<int> restingAt; // where the pointer is when the toast comes up
        bool jump;                  // then jumps to the toast's centre and clicks at once
    };
    const Case cases[] = {
        { "resting where it comes up, clicked without a move", area.getCentre(), false },
        { "jumping onto it, clicked at once", area.getTopLeft() + juce::Point<int> (40, 40), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // From a step away: a move to where the pointer already is tells the program nothing.
        ASSERT_TRUE (moveScreenPointer (c.restingAt + juce::Point<int> (7, 7))) << "no X test extension";
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return button.isMouseOver(); }, 30000));
        ASSERT_TRUE (moveScreenPointer (c.restingAt));
        ASSERT_TRUE (pumpMessageLoopUntil (
            [&] { return button.getMouseXYRelative() + button.getScreenPosition() == c.restingAt; }, 30000));

        juce::Component::SafePointer<DisplayWindow> toast (new DisplayWindow ("Waiting for Midi"));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->isShowing(); }, 30000));
        const auto toastOnScreen = toast->getScreenBounds();
        ASSERT_TRUE (toastOnScreen.contains (area.getCentre())) << toastOnScreen.toString();

        const int before = presses;
        if (c.jump)
            ASSERT_TRUE (clickScreenAt (area.getCentre(), 0));
        else
            ASSERT_TRUE (clickScreenPointer());
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return presses == before + 1; }, 30000))
            << "the click under the toast was lost";
        if (toast != nullptr)
            delete toast.getComponent();
    }
}

namespace
{
/** A control that counts the presses that reach it, and tells where the program last moved the pointer
    over it (from the events it was given, not the pointer's live place). */
struct PressCounter : public juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void mouseMove (const juce::MouseEvent& e) override { lastMove = e.getScreenPosition(); }
    int presses = 0;
    juce::Point<int> lastMove;
};
} // namespace

// The pointer comes from another program's window (parked outside this program's windows), jumps onto a
// control that lies under a toast and presses in the same instant: every press reaches the control. The toast
// comes up as after a menu (the one that starts MIDI learn reads the live button state while it is open,
// which the framework then reads again when it handles the next move), and the press lasts while the program
// handles the jump, as a hand's press does.
TEST (DisplayWindow, APressJumpingOntoAToastFromOutsideTheProgramReachesTheControlUnderIt)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    PressCounter control;
    TestWindow window (control, 600, 400);
    ASSERT_TRUE (window.hasPeer());
    window.getWindow().setCentrePosition (area.getCentre());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return control.getScreenBounds().contains (area.getCentre()); }, 30000));
    const auto onScreen = control.getScreenBounds();
    const juce::Point<int> parked (onScreen.getRight() + 140, onScreen.getCentreY());
    const juce::Point<int> target (onScreen.getCentreX(), onScreen.getCentreY());
    const juce::Point<int> besideTheToast (onScreen.getX() + 20, onScreen.getY() + 20);
    ASSERT_FALSE (onScreen.contains (parked));
    const auto underThePointer = []
    { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(); };

    constexpr int tries = 20;
    int reached = 0;

    for (int i = 0; i < tries; ++i)
    {
        SCOPED_TRACE (i);
        // The program has seen the pointer leave its windows.
        ASSERT_TRUE (moveScreenPointer (parked)) << "no X test extension";
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return underThePointer() == nullptr; }, 30000));

        juce::ModifierKeys::getCurrentModifiersRealtime(); // as the menu that asked for the toast did
        juce::Component::SafePointer<DisplayWindow> toast (new DisplayWindow ("Waiting for Midi"));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->isShowing(); }, 30000));
        toast->setBounds (juce::Rectangle<int> (320, 60).withCentre (target));
        pumpMessageLoop (100);
        ASSERT_TRUE (toast != nullptr && toast->isVisible());

        const int before = control.presses;
        ASSERT_TRUE (pressScreenAt (target));
        pumpMessageLoop (100);
        ASSERT_TRUE (releaseScreenPointer());

        // The X server hands this program its events in order: once it has seen a later move, the press was
        // handled, whether it reached the control or not.
        control.lastMove = {};
        ASSERT_TRUE (moveScreenPointer (besideTheToast));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return control.lastMove == besideTheToast; }, 30000));
        reached += control.presses > before ? 1 : 0;

        if (toast != nullptr)
            delete toast.getComponent();
    }

    EXPECT_EQ (reached, tries) << "presses that reached the control";
}
