#include "dsp/CreativeFilterUnitTest.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
class ConsoleRunner : public juce::UnitTestRunner
{
    void logMessage (const juce::String& message) override { std::cout << message << std::endl; }
};
} // namespace

// Runs the tests registered in the "Zephral" category through the framework's runner; the exit code is 0 only
// when the filter band's self-test is among them and nothing failed.
int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    auto tests = juce::UnitTest::getTestsInCategory ("Zephral");
    auto& selfTest = getCreativeFilterUnitTest();

    if (! tests.contains (&selfTest) || selfTest.getName() != "CreativeFilter")
    {
        std::cerr << "The CreativeFilter self-test is not registered in the Zephral category" << std::endl;
        return 1;
    }

    ConsoleRunner runner;
    runner.setAssertOnFailure (false);
    runner.runTests (tests);

    int passes = 0, failures = 0;
    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        passes += runner.getResult (i)->passes;
        failures += runner.getResult (i)->failures;
    }

    std::cout << passes << " passed, " << failures << " failed" << std::endl;
    return failures == 0 && passes > 0 ? 0 : 1;
}
