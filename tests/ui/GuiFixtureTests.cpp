/*
 * Tests the test support itself, on which the other GUI and audio tests rely. TestWindow injects
 * mouse and key events through a window's peer, and the results are read from a real button, from
 * an EventLog component and from snapshots. ProcessDriver runs a ProbeProcessor with a sine under
 * a TestPlayHead whose state the test switches while blocks run. The last test counts forks while
 * the display settings are read again.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "core/shared/MySharedData.h"
#include "support/GuiFixture.h"
#include "support/StubProcessor.h"
#include "support/TestSupport.h"

namespace
{
/** Records what reaches it through the peer. */
struct EventLog : juce::Component
{
    void mouseDown (const juce::MouseEvent& e) override
    {
        ++downs;
        lastDown = e.position;
        lastMods = e.mods;
        // Read during the event, because the global modifiers describe the present moment and a
        // check after the click would find the button released.
        rightDownSeen = juce::ModifierKeys::currentModifiers.isRightButtonDown();
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        ++drags;
        lastDrag = e.position;
        dragMods = e.mods;
    }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w) override { wheelY += w.deltaY; }
    bool keyPressed (const juce::KeyPress& key) override
    {
        // Returning true marks the key as used, so it is not offered to other components.
        keys.add (key);
        return true;
    }

    int downs = 0, ups = 0, drags = 0, doubleClicks = 0;
    float wheelY = 0.0f;
    bool rightDownSeen = false;
    juce::Point<float> lastDown, lastDrag;
    juce::ModifierKeys lastMods, dragMods;
    juce::Array<juce::KeyPress> keys;
};
} // namespace

TEST (GuiFixture, ClicksAButtonThroughThePeerAndSeesItInTheSnapshot)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        juce::Component panel;
        juce::TextButton button ("Go");
        // Toggling makes the click leave a lasting change, in the state and in the colour, which
        // the second snapshot can still see.
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
        panel.addAndMakeVisible (button);
        button.setBounds (10, 10, 60, 30);

        TestWindow window (panel, 120, 60, scale);
        ASSERT_TRUE (window.hasPeer());
        const auto before = window.snapshot();
        EXPECT_EQ (before.getWidth(), juce::roundToInt (120 * scale));

        window.click ({ 40.0f, 25.0f });
        EXPECT_TRUE (button.getToggleState());

        const auto after = window.snapshot();
        const auto buttonArea = juce::Rectangle<float> (10.0f, 10.0f, 60.0f, 30.0f) * scale;
        // The threshold grows with the area: 100 pixels at scale 1 and 400 at scale 2, where the
        // button covers 120 x 60.
        EXPECT_GT (after.changedPixels (before, buttonArea.toNearestInt()), (int) (100 * scale * scale));
        EXPECT_EQ (after.changedPixels (before, juce::Rectangle<float> (80.0f, 0.0f, 40.0f, 60.0f)
                                                    .transformedBy (juce::AffineTransform::scale (scale))
                                                    .toNearestInt()),
                   0)
            << "nothing changes beside the button";
        // The body is a gradient in the on colour, strongest at the top, above the text.
        const auto mean = after.meanColour (
            (juce::Rectangle<float> (14.0f, 11.0f, 52.0f, 4.0f) * scale).toNearestInt());
        EXPECT_GT (mean.getRed(), mean.getBlue() + 60) << "the on colour shows";

        EXPECT_TRUE (after.savePng (snapshotFolder().getChildFile ("fixture-button.png")));
    }
}

TEST (GuiFixture, InjectsDragsWithModifiersDoubleClicksWheelAndKeys)
{
    EventLog log;
    log.setWantsKeyboardFocus (true);
    // A fractional scale exposes a missed conversion: x = 20 times 1.5 is 30, far outside the
    // half-unit tolerance used below.
    TestWindow window (log, 200, 100, 1.5f);
    ASSERT_TRUE (window.hasPeer());

    window.click ({ 20.0f, 30.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (log.downs, 1);
    EXPECT_EQ (log.ups, 1);
    EXPECT_TRUE (log.lastMods.isPopupMenu());
    EXPECT_TRUE (log.rightDownSeen) << "the global modifiers say the right button is held";
    EXPECT_NEAR (log.lastDown.x, 20.0f, 0.5f) << "positions are in the content's coordinates";
    EXPECT_NEAR (log.lastDown.y, 30.0f, 0.5f);

    window.drag ({ 10.0f, 10.0f }, { 150.0f, 80.0f },
                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_GE (log.drags, 4);
    EXPECT_TRUE (log.dragMods.isShiftDown());
    EXPECT_NEAR (log.lastDrag.x, 150.0f, 0.5f);
    // The right click and the drag have both happened by now, so a merged pair would already have
    // been counted.
    EXPECT_EQ (log.doubleClicks, 0) << "separate gestures never merge into a double click";

    window.doubleClick ({ 50.0f, 50.0f });
    EXPECT_EQ (log.doubleClicks, 1);

    window.wheel ({ 50.0f, 50.0f }, 0.25f);
    EXPECT_FLOAT_EQ (log.wheelY, 0.25f);

    log.grabKeyboardFocus();
    // Keys go to the focused component, hence the focus request on the line before and
    // setWantsKeyboardFocus at the start.
    window.keyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
    ASSERT_EQ (log.keys.size(), 1);
    EXPECT_TRUE (log.keys[0].getModifiers().isCommandDown());
}

namespace
{
/** Counts blocks and notes whether its play head said playing. */
struct ProbeProcessor : StubProcessor
{
    ProbeProcessor()
        : StubProcessor (BusesProperties()
                             .withInput ("In", juce::AudioChannelSet::stereo())
                             .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Keeps the highest magnitude over all channels and blocks so far. The load and the store
        // are separate steps, so this holds only while a single thread processes.
        peak.store (juce::jmax (peak.load(), buffer.getMagnitude (0, buffer.getNumSamples())));
        // Without a play head or a position the block simply isn't counted as playing.
        if (auto* head = getPlayHead())
            if (auto position = head->getPosition())
                playingBlocks += position->getIsPlaying() ? 1 : 0;
    }

    // Atomic because the test reads both values while the driver is still running.
    std::atomic<float> peak { 0.0f };
    std::atomic<int> playingBlocks { 0 };
};
} // namespace

TEST (GuiFixture, ProcessDriverFeedsTheSignalInRealTimeUnderTheTestPlayHead)
{
    ProbeProcessor processor;
    TestPlayHead playHead;
    // 480 samples at 48 kHz make a 10 ms block, which holds ten whole cycles of the 1 kHz sine, so
    // each block reaches the 0.5 peak. The driver is declared last and so destroyed first, before
    // the processor and play head it uses.
    ProcessDriver driver (processor, 48000.0, 480, ProcessDriver::sine (1000.0, 0.5f, 48000.0), &playHead);

    driver.start();
    ASSERT_TRUE (driver.waitForBlocks (5));
    // Checked before playback starts, since the counter is never reset and could not show this
    // later.
    EXPECT_EQ (processor.playingBlocks.load(), 0) << "stopped";
    EXPECT_NEAR (processor.peak.load(), 0.5f, 0.01f);

    playHead.setPlaying (true);
    ASSERT_TRUE (driver.waitForBlocks (5));
    EXPECT_GT (processor.playingBlocks.load(), 0);
    // The fallback of 0 makes a position without a sample time fail the check as well.
    EXPECT_GT (playHead.getPosition()->getTimeInSamples().orFallback (0), 0);

    // Real time: 10 ms blocks, so half a second holds about 50 of them.
    const auto start = driver.getBlocksProcessed();
    pumpMessageLoop (500);
    // Between 35 and 65 blocks pass, which leaves room for scheduling delays on a busy machine.
    EXPECT_NEAR (driver.getBlocksProcessed() - start, 50, 15);

    EXPECT_TRUE (driver.stop());
}

// The test display publishes a desktop's settings, as a desktop's settings daemon would: the framework reads the
// window scale and the theme from it, and starts no program to ask for them (it would fork the whole sanitized
// process, whose pages then fault anew on every write, at each start and display update).
TEST (TestDisplay, TheDesktopsSettingsAreReadWithoutStartingAProgram)
{
    // Static because a fork handler can't be unregistered and may run long after this test; it
    // also lets the lambda do without a capture, which a plain function pointer requires.
    static std::atomic<int> forks { 0 };
    // The second argument is the handler that runs in the parent after a fork, so the count rises
    // in this process and not in the child's copy.
    ASSERT_EQ (pthread_atfork (
                   nullptr, [] { ++forks; }, nullptr),
               0);

    auto& desktop = juce::Desktop::getInstance();
    // getDisplays() returns a const reference, hence the cast. The refresh must follow the
    // handler's registration, or a fork during it would go uncounted.
    const_cast<juce::Displays&> (desktop.getDisplays()).refresh();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);

    EXPECT_EQ (forks.load(), 0);
    EXPECT_EQ (display->scale, 1.0);
    EXPECT_FALSE (desktop.isDarkModeActive());
}
