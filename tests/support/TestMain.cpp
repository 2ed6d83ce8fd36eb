#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestDisplay.h"
#include "standalone/UpwardHooks.h"

// Every test executable starts the framework with a message manager on the main thread, the way
// a host or the standalone program does, so asynchronous calls and timers can be pumped in tests.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    prepareTestDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // As every deliverable does: the lower layers' hooks reach the panels and windows of the higher ones.
    installUpwardHooks();
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
