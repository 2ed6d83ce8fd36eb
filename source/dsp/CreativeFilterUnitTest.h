#pragma once

#include <juce_core/juce_core.h>

/**
    Built-in self-test of the filter band (CreativeFilter): builds bands, switches their types and modes and checks
    their outputs and responses. One program-wide instance registers itself with the framework's unit-test runner at
    static initialisation, named "CreativeFilter" in the category "Zephral". Runs on the runner's thread.
*/
class CreativeFilterUnitTest : public juce::UnitTest
{
public:
    CreativeFilterUnitTest();

    void runTest() override;
};

/** When 0 or more, the per-type response checks run only for that model type; -1 (the default) runs them all. */
extern int selfTestOnlyType;

/** The registered instance. Naming it from a runner also keeps its registration in a static link. */
CreativeFilterUnitTest& getCreativeFilterUnitTest();
