#include <gtest/gtest.h>

#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "support/GuiFixture.h"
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
    EXPECT_TRUE (pumpMessageLoopUntil ([] { return countToastsOnDesktop() == 1; }, 2000));
    EXPECT_TRUE (pumpMessageLoopUntil ([] { return countToastsOnDesktop() == 0; }, 5000));
}

TEST (DisplayWindow, SizeFadeAndSelfDeletion)
{
    const juce::String twenty ("Mapped Key: C#3 ....");
    ASSERT_EQ (twenty.length(), 20);

    juce::Component::SafePointer<DisplayWindow> toast (new DisplayWindow (twenty));
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (toast->getWidth(), 380);
    EXPECT_EQ (toast->getHeight(), 60);
    EXPECT_EQ (toast->getBounds().getCentre(), area.withSizeKeepingCentre (380, 60).getCentre());
    EXPECT_FALSE (toast->isOnDesktop());
    EXPECT_FALSE (toast->getWantsKeyboardFocus());
    const auto start = toast->getBounds();

    // On the desktop at the first tick, then shrinking and fading towards 190 x 30 around its centre.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->isOnDesktop(); }, 2000));
    const auto centre = start.getCentre();
    EXPECT_EQ (toast->getFinalBounds(), juce::Rectangle<int> (start.getX() + 95, start.getY() + 15, 190, 30));
    const auto first = Snapshot::of (*toast);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->getTicks() >= 20.0f; }, 3000));
    EXPECT_LT (toast->getWidth(), 380);
    EXPECT_LT (toast->getAlpha(), 0.9f);
    EXPECT_LE (toast->getBounds().getCentre().getDistanceFrom (centre), 1);

    // It darkens as it fades: black once a of the drawing is 0 or less.
    const auto late = Snapshot::of (*toast);
    EXPECT_LT (late.meanColour().getBrightness(), first.meanColour().getBrightness());

    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return toast == nullptr; }, 4000));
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
