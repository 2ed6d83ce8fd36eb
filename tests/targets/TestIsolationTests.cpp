#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// Tests write settings, presets and library files: they must only ever see a throw-away home.
TEST (TestIsolation, HomeAndMachineRootAreTemporary)
{
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const auto machine = juce::SystemStats::getEnvironmentVariable ("FERVANE_MACHINE_DATA_ROOT", {});
    EXPECT_TRUE (home.contains ("fervane-test.")) << home;
    EXPECT_TRUE (machine.contains ("fervane-test.")) << machine;
    EXPECT_TRUE (
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().contains ("fervane-test."));
}
