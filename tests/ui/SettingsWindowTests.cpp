#include <gtest/gtest.h>

#include "core/PresetTestHelpers.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/FloatingWindows.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

namespace
{
/** A panel that reports its deletion. */
struct Panel : juce::Component
{
    Panel (int w, int h, bool* deletedFlag = nullptr) : deleted (deletedFlag) { setSize (w, h); }
    ~Panel() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }
    bool* deleted;
};

int countOnDesktop (const juce::String& name)
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i)->getName() == name)
            ++n;
    return n;
}

/** Clicks a component on the desktop through its own peer. */
void clickOnScreen (juce::Component& target, juce::Point<float> screenPosition)
{
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto local = peer->globalToLocal (screenPosition);
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local,
                            juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, time);
    if (juce::ComponentPeer::isValidPeer (peer)) // the press may have closed the window
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local, {}, 0.0f, 0.0f, time + 10);
}

/** The pointer as the X11 layer drives it: a press and its release go to the window the press was in (the
    release is lost when that window went in between), the held buttons live in ModifierKeys::currentModifiers,
    which only a delivered release clears, and moves carry whatever it holds. */
struct WindowSystemPointer
{
    void send (juce::ComponentPeer* peer, juce::Point<float> screenPosition)
    {
        time = juce::jmax (time + 50, juce::Time::currentTimeMillis());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screenPosition),
                                juce::ModifierKeys::currentModifiers, 0.0f, 0.0f, time);
    }

    void click (juce::Component& onDesktop, juce::Point<float> screenPosition)
    {
        auto* peer = onDesktop.getPeer();
        ASSERT_NE (peer, nullptr);
        send (peer, screenPosition);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withFlags (
            juce::ModifierKeys::leftButtonModifier);
        send (peer, screenPosition);
        pumpMessageLoop (20);
        if (! juce::ComponentPeer::isValidPeer (peer))
            return;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutFlags (
            juce::ModifierKeys::leftButtonModifier);
        send (peer, screenPosition);
    }

    juce::int64 time = 0;
};
} // namespace

TEST (SettingsWindow, SizeFollowsScaledContentWithTitleBarAndButtons)
{
    auto* window = new SettingsWindow ("My Account", new Panel (400, 500), 1.25f);
    const std::unique_ptr<SettingsWindow> owner (window);

    EXPECT_EQ (window->getName(), "Settings Window");
    EXPECT_EQ (window->getWidth(), 508);
    EXPECT_EQ (window->getHeight(), 657);
    const auto onWindow = window->getLocalArea (window->getContent(), window->getContent()->getLocalBounds());
    EXPECT_EQ (onWindow, juce::Rectangle<int> (4, 28, 500, 625));
    EXPECT_EQ (window->getCloseButton().getBounds(), juce::Rectangle<int> (486, 2, 20, 20));
    EXPECT_EQ (window->getDesktopButton().getBounds(), juce::Rectangle<int> (464, 2, 20, 20));

    // A panel that grows grows its window.
    window->getContent()->setSize (400, 600);
    EXPECT_EQ (window->getHeight(), 600 * 1.25 + 32);
}

TEST (Screen, ClosingRules)
{
    // A click on the backdrop deletes the window and its panel.
    {
        bool panelGone = false;
        auto* window = new SettingsWindow ("A", new Panel (200, 100, &panelGone), 1.0f);
        auto* screen = new Screen (window);
        juce::Component::SafePointer<Screen> safe (screen);
        pumpMessageLoop (50);
        EXPECT_EQ (countOnDesktop ("Screen"), 1);
        EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (screen->getLocalBounds().getCentre()), 1);

        clickOnScreen (*screen, screen->getScreenPosition().toFloat() + juce::Point<float> (3.0f, 3.0f));
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return safe == nullptr; }));
        EXPECT_TRUE (panelGone);
    }

    // "X" deletes the window; the backdrop follows.
    {
        bool panelGone = false;
        auto* window = new SettingsWindow ("B", new Panel (200, 100, &panelGone), 1.0f);
        juce::Component::SafePointer<Screen> screen (new Screen (window));
        window->getCloseButton().triggerClick();
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return screen == nullptr && panelGone; }));
    }

    // A panel that hides itself closes its window and the backdrop.
    {
        bool panelGone = false;
        auto* panel = new Panel (200, 100, &panelGone);
        juce::Component::SafePointer<Screen> screen (new Screen (new SettingsWindow ("C", panel, 1.0f)));
        panel->setVisible (false);
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return screen == nullptr && panelGone; }));
    }

    // "Desktop" floats the window: the backdrop goes, the window stays, its "Desktop" button hides.
    {
        bool panelGone = false;
        juce::Component::SafePointer<SettingsWindow> window (
            new SettingsWindow ("D", new Panel (200, 100, &panelGone), 1.0f));
        juce::Component::SafePointer<Screen> screen (new Screen (window));
        window->getDesktopButton().triggerClick();
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return screen == nullptr; }));
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_FALSE (window->getDesktopButton().isVisible());
        EXPECT_FALSE (panelGone);

        delete window.getComponent();
    }

    // A hosted component of width 0 is shown at 300 x 450.
    {
        juce::Component::SafePointer<Screen> screen (new Screen (new juce::Component()));
        EXPECT_EQ (screen->getHosted()->getWidth(), 300);
        EXPECT_EQ (screen->getHosted()->getHeight(), 450);
        delete screen.getComponent();
    }
}

// Return in a text box of a window over its backdrop ends the typing and nothing else: the window stays in
// the backdrop. Each title-bar button says what it does, and does it.
TEST (SettingsWindow, ReturnInATextBoxKeepsTheWindowInItsBackdrop)
{
    struct PanelWithBox : juce::Component
    {
        PanelWithBox()
        {
            box.setEditable (true);
            addAndMakeVisible (box);
            box.setBounds (10, 10, 200, 24);
            setSize (300, 200);
        }
        juce::Label box { "box", "text" };
    };

    auto* panel = new PanelWithBox();
    juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("Browser", panel, 1.0f));
    juce::Component::SafePointer<Screen> screen (new Screen (window));
    pumpMessageLoop (50);

    panel->box.showEditor();
    auto* editor = panel->box.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("dark", false);
    ASSERT_NE (screen->getPeer(), nullptr);
    screen->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessageLoop (400); // several ticks of the window's focus check

    EXPECT_EQ (panel->box.getText(), "dark");
    EXPECT_EQ (panel->box.getCurrentTextEditor(), nullptr);
    ASSERT_NE (window, nullptr);
    EXPECT_NE (screen, nullptr) << "the backdrop went";
    EXPECT_FALSE (window->isOnDesktop()) << "the window was detached";

    EXPECT_EQ (window->getCloseButton().getTooltip(), "Close");
    EXPECT_EQ (window->getDesktopButton().getTooltip(), "Open as a separate window");
    window->getDesktopButton().triggerClick();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return screen == nullptr; }));
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    window->getCloseButton().triggerClick();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return window == nullptr; }));
}

// A click on the backdrop closes the window and leaves no button held: the next single click on the editor
// acts (it toggles a button) instead of ending a press that never was.
TEST (Screen, TheClickAfterClosingByTheBackdropActs)
{
    juce::Component editor;
    juce::ToggleButton toggle ("Toggle");
    editor.addAndMakeVisible (toggle);
    toggle.setBounds (20, 20, 120, 30);
    TestWindow editorWindow (editor, 300, 200);
    ASSERT_TRUE (editorWindow.hasPeer());

    juce::Component::SafePointer<Screen> screen (new Screen (new SettingsWindow ("A", new Panel (200, 100), 1.0f)));
    pumpMessageLoop (50);
    WindowSystemPointer pointer;
    pointer.click (*screen, screen->getScreenPosition().toFloat() + juce::Point<float> (3.0f, 3.0f));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return screen == nullptr; }));
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());

    pointer.click (editorWindow.getWindow(), toggle.getScreenBounds().getCentre().toFloat());
    pumpMessageLoop (20);
    EXPECT_TRUE (toggle.getToggleState()) << "the first click after the backdrop was lost";
    juce::ModifierKeys::currentModifiers = {};
}

TEST (FloatingWindows, AGoneProcessorLeavesNoWindowBehind)
{
    API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
    auto processor = std::make_unique<presettest::PresetProcessor>();
    processor->setAsMasterProcessor (true);

    bool embeddedPanelGone = false, floatingPanelGone = false;
    juce::Component::SafePointer<SettingsWindow> embedded (
        new SettingsWindow ("Embedded", new Panel (200, 100, &embeddedPanelGone), 1.0f, processor.get()));
    juce::Component::SafePointer<Screen> screen (new Screen (embedded));
    juce::Component::SafePointer<SettingsWindow> floating (
        new SettingsWindow ("Floating", new Panel (200, 100, &floatingPanelGone), 1.0f, processor.get()));
    FloatingWindows::add (floating);

    // A floating window that no processor owns (the sign-in panel, say).
    juce::Component::SafePointer<SettingsWindow> unbound (new SettingsWindow ("Unbound", new Panel (100, 50), 1.0f));
    FloatingWindows::add (unbound);
    pumpMessageLoop (50);
    ASSERT_TRUE (floating->isOnDesktop());

    processor.reset();

    EXPECT_EQ (embedded, nullptr);
    EXPECT_EQ (floating, nullptr);
    EXPECT_TRUE (embeddedPanelGone);
    EXPECT_TRUE (floatingPanelGone);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return screen == nullptr; }));

    // The unbound one is off the desktop and stays off, whatever its timer or a click asks.
    ASSERT_NE (unbound, nullptr);
    EXPECT_FALSE (unbound->isOnDesktop());
    FloatingWindows::add (unbound);
    pumpMessageLoop (300);
    EXPECT_FALSE (unbound->isOnDesktop());
    EXPECT_EQ (countOnDesktop ("Settings Window"), 0);

    delete unbound.getComponent();
    EXPECT_EQ (FloatingWindows::getNumListed(), 0);
}
