#include <gtest/gtest.h>

#include "core/DisplayMessage.h"
#include "core/MySharedData.h"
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
