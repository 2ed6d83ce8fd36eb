#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#if defined(FERVANE_VST3_SCAN_PROGRAM) && defined(FERVANE_VST3_BUNDLE)
// A host scans plug-ins in processes of its own, often several at once, and on a machine that is busy with
// other work; a plug-in that a scan misses is listed as failed and may not be tried again. Every scan here is
// a fresh process (the module's first load), eight run side by side, and threads of this process keep the
// cores busy meanwhile: each must find the one plug-in. A scan that finds nothing says which step failed.
TEST (Vst3Scan, ScansSideBySideOnABusyMachineAllFindThePlugin)
{
    constexpr int scans = 32, sideBySide = 8;

    std::atomic<bool> hogging { true };
    std::vector<std::thread> hog;
    for (unsigned i = 0; i < std::max (2u, std::thread::hardware_concurrency() / 2); ++i)
        hog.emplace_back (
            [&hogging]
            {
                for (volatile unsigned long spin = 0; hogging.load (std::memory_order_relaxed);)
                    for (int n = 0; n < 100000; ++n)
                        spin = spin + 1;
            });

    int found = 0;
    juce::StringArray failures;
    for (int started = 0; started < scans; started += sideBySide)
    {
        std::vector<std::unique_ptr<juce::ChildProcess>> batch;
        for (int i = 0; i < sideBySide; ++i)
        {
            auto scan = std::make_unique<juce::ChildProcess>();
            if (scan->start (juce::StringArray { FERVANE_VST3_SCAN_PROGRAM, FERVANE_VST3_BUNDLE }))
                batch.push_back (std::move (scan));
            else
                failures.add ("a scan did not start");
        }
        for (auto& scan : batch)
        {
            const auto output = scan->readAllProcessOutput();
            if (scan->getExitCode() == 0)
                ++found;
            else
                failures.add (output.trim());
        }
    }

    hogging = false;
    for (auto& thread : hog)
        thread.join();

    EXPECT_EQ (found, scans) << failures.joinIntoString ("\n---\n");
}
#endif
