// What one more instance costs a host: the time to create and prepare one (made by the plug-in factory as
// the deliverables make it, and through the built VST3 loaded with the framework's hosting, which is what a
// host does), and the resident memory each instance adds once it has run.
//
//   create + prepare one instance        thread CPU time of createPluginFilter + prepareToPlay (48 kHz / 512),
//                                        the median and spread over several runs (goal <= 30 ms at the top)
//   create + prepare through the VST3    wall, this thread's CPU and the whole process's CPU time of
//                                        createInstanceFromDescription + prepareToPlay: the first load
//                                        (module loading and its first instance) and the following ones
//   resident memory per extra instance   measured in a process of its own (the program runs itself with
//                                        --memory): the growth of the resident set from 1 to 8 instances,
//                                        each prepared and fed 1 s of audio, over 7 (goal <= 8 MB)
//
// Pin the program to one core for steadier figures (taskset -c 2 fervane_instance_bench). Release build.
//
// Usage: fervane_instance_bench [runs, default 9]

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "CpuClock.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 512;
constexpr int memoryInstances = 8;

double processSeconds()
{
    return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
}
double wallSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

struct Spread
{
    double low = 0.0, median = 0.0, high = 0.0;
};

Spread spreadOf (std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort (values.begin(), values.end());
    return { values.front(), values[values.size() / 2], values.back() };
}

void printSpread (const char* label, const Spread& s)
{
    std::printf ("  %-34s median %7.1f ms   spread %7.1f - %7.1f ms\n", label, s.median, s.low, s.high);
}

/** Lets the message thread run what the instances posted (settings loads, deferred jobs). */
void runMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Feeds seconds of a quiet stereo tone through processor in host blocks. */
void feedAudio (juce::AudioProcessor& processor, double seconds)
{
    juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumInputChannels()), hostBlock);
    juce::MidiBuffer midi;
    const int blocks = (int) std::ceil (seconds * rate / hostBlock);
    double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < hostBlock; ++i)
        {
            const auto v = (float) (0.25 * std::sin (phase));
            phase += juce::MathConstants<double>::twoPi * 220.0 / rate;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, v);
        }
        processor.processBlock (buffer, midi);
    }
}

//==============================================================================
void printCreateAndPrepare (int runs)
{
    std::vector<double> create, prepare, together;
    for (int r = 0; r < runs; ++r)
    {
        // Thread CPU time (the page faults of fresh memory included), so other programs' load does not count.
        const auto t0 = threadSeconds();
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        const auto t1 = threadSeconds();
        p->prepareToPlay (rate, hostBlock);
        const auto t2 = threadSeconds();
        if (r == 0)
        {
            std::printf ("\nfirst create + prepare in the process: %.1f ms (thread CPU time)\n", 1000.0 * (t2 - t0));
            continue;
        }
        create.push_back (1000.0 * (t1 - t0));
        prepare.push_back (1000.0 * (t2 - t1));
        together.push_back (1000.0 * (t2 - t0));
        p.reset();
        runMessages (20);
    }
    std::printf ("create + prepare one instance (48 kHz / %d, thread CPU time, %d runs after the first):\n", hostBlock,
                 runs - 1);
    printSpread ("create", spreadOf (create));
    printSpread ("prepare", spreadOf (prepare));
    printSpread ("create + prepare (goal <= 30 ms)", spreadOf (together));
}

#ifdef FERVANE_VST3_BUNDLE
struct Timing
{
    double wall = 0.0, thread = 0.0, process = 0.0;
};

struct Stopwatch
{
    double wall = wallSeconds(), thread = threadSeconds(), process = processSeconds();
    Timing elapsed() const
    {
        return { 1000.0 * (wallSeconds() - wall), 1000.0 * (threadSeconds() - thread),
                 1000.0 * (processSeconds() - process) };
    }
};

void printTiming (const char* label, const Timing& t)
{
    std::printf ("  %-34s wall %7.1f ms   thread %7.1f ms   process %7.1f ms\n", label, t.wall, t.thread, t.process);
}

void printThroughVST3 (int runs)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;

    std::printf ("\ncreate + prepare through the built VST3 (the framework's hosting, 48 kHz / %d):\n", hostBlock);
    const Stopwatch scan;
    format.findAllTypesForFile (types, FERVANE_VST3_BUNDLE);
    printTiming ("scan (findAllTypesForFile, once)", scan.elapsed());
    if (types.size() != 1)
    {
        std::printf ("  (the built VST3 did not load: %s)\n", FERVANE_VST3_BUNDLE);
        return;
    }

    std::vector<double> wall, thread, process, createWall, prepareWall;
    for (int r = 0; r < runs; ++r)
    {
        const Stopwatch all;
        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types[0], rate, hostBlock, error);
        const auto created = all.elapsed();
        if (plugin == nullptr)
        {
            std::printf ("  (no instance: %s)\n", error.toRawUTF8());
            return;
        }
        plugin->prepareToPlay (rate, hostBlock);
        const auto t = all.elapsed();
        if (r == 0)
        {
            printTiming ("first create", created);
            printTiming ("first create + prepare", t);
        }
        else
        {
            wall.push_back (t.wall);
            thread.push_back (t.thread);
            process.push_back (t.process);
            createWall.push_back (created.wall);
            prepareWall.push_back (t.wall - created.wall);
        }
        plugin.reset();
        runMessages (20);
    }
    std::printf (
        "  then %d more runs, each the only instance in the process (what goes with the last one is built again):\n",
        runs - 1);
    printSpread ("create, wall", spreadOf (createWall));
    printSpread ("prepare, wall", spreadOf (prepareWall));
    printSpread ("create + prepare, wall", spreadOf (wall));
    printSpread ("create + prepare, thread CPU", spreadOf (thread));
    printSpread ("create + prepare, process CPU", spreadOf (process));

    // A host with the plug-in on another track already: the shared parts stay alive between the runs.
    juce::String error;
    auto resident = format.createInstanceFromDescription (*types[0], rate, hostBlock, error);
    if (resident == nullptr)
        return;
    resident->prepareToPlay (rate, hostBlock);
    runMessages (100);
    wall.clear();
    thread.clear();
    process.clear();
    for (int r = 0; r < runs; ++r)
    {
        const Stopwatch all;
        auto plugin = format.createInstanceFromDescription (*types[0], rate, hostBlock, error);
        if (plugin == nullptr)
            return;
        plugin->prepareToPlay (rate, hostBlock);
        const auto t = all.elapsed();
        wall.push_back (t.wall);
        thread.push_back (t.thread);
        process.push_back (t.process);
        plugin.reset();
        runMessages (20);
    }
    std::printf ("  %d runs beside a live instance (another track has the plug-in already):\n", runs);
    printSpread ("create + prepare, wall", spreadOf (wall));
    printSpread ("create + prepare, thread CPU", spreadOf (thread));
    printSpread ("create + prepare, process CPU", spreadOf (process));
}
#endif

//==============================================================================
/** Resident set size in bytes, from /proc/self/statm. */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}

/** The child's part: 1 instance, then 8, each prepared and fed 1 s of audio; prints the figures on one line. */
int measureMemory (bool throughVST3)
{
    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
#ifdef FERVANE_VST3_BUNDLE
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    if (throughVST3)
    {
        format.findAllTypesForFile (types, FERVANE_VST3_BUNDLE);
        if (types.size() != 1)
            return 1;
    }
#else
    if (throughVST3)
        return 1;
#endif

    // Growth of the resident set in each step of the extra instances (created, prepared, after the audio).
    double grownByCreate = 0.0, grownByPrepare = 0.0, grownByAudio = 0.0;
    auto addInstance = [&]
    {
        const bool extra = ! instances.empty();
        const auto r0 = residentBytes();
        std::unique_ptr<juce::AudioProcessor> p;
#ifdef FERVANE_VST3_BUNDLE
        if (throughVST3)
        {
            juce::String error;
            p = format.createInstanceFromDescription (*types[0], rate, hostBlock, error);
        }
        else
#endif
            p.reset (createPluginFilter());
        if (p == nullptr)
            return false;
        runMessages (50);
        const auto r1 = residentBytes();
        p->prepareToPlay (rate, hostBlock);
        runMessages (50);
        const auto r2 = residentBytes();
        feedAudio (*p, 1.0);
        runMessages (50);
        const auto r3 = residentBytes();
        if (extra)
        {
            grownByCreate += r1 - r0;
            grownByPrepare += r2 - r1;
            grownByAudio += r3 - r2;
        }
        instances.push_back (std::move (p));
        return true;
    };

    const auto before = residentBytes();
    if (! addInstance())
        return 1;
    runMessages (300);
    const auto one = residentBytes();
    while ((int) instances.size() < memoryInstances)
        if (! addInstance())
            return 1;
    runMessages (300);
    const auto all = residentBytes();

    const double extras = memoryInstances - 1;
    std::printf ("memory %.0f %.0f %.0f %.0f %.0f %.0f\n", before, one, all, grownByCreate / extras,
                 grownByPrepare / extras, grownByAudio / extras);
    std::fflush (stdout);
    instances.clear();
    runMessages (100);
    return 0;
}

void printMemory (bool throughVST3)
{
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (! child.start (juce::StringArray { self, throughVST3 ? "--memory-vst3" : "--memory" }))
    {
        std::printf ("  (the measuring process did not start)\n");
        return;
    }
    const auto out = child.readAllProcessOutput();
    double before = 0.0, one = 0.0, all = 0.0;
    const auto line = out.fromLastOccurrenceOf ("memory ", false, false).trim();
    const auto parts = juce::StringArray::fromTokens (line, " ", "");
    if (parts.size() < 3)
    {
        std::printf ("  (the measuring process failed: %s)\n", out.trim().toRawUTF8());
        return;
    }
    before = parts[0].getDoubleValue();
    one = parts[1].getDoubleValue();
    all = parts[2].getDoubleValue();
    const double mb = 1024.0 * 1024.0;
    std::printf ("  %-34s first instance %6.1f MB   1 -> %d: %6.1f MB   per extra instance %5.2f MB\n",
                 throughVST3 ? "through the built VST3" : "made by the plug-in factory", (one - before) / mb,
                 memoryInstances, (all - one) / mb, (all - one) / mb / (memoryInstances - 1));
    if (parts.size() >= 6)
        std::printf ("  %-34s of which: create %5.2f MB, prepare %5.2f MB, 1 s of audio %5.2f MB\n", "",
                     parts[3].getDoubleValue() / mb, parts[4].getDoubleValue() / mb, parts[5].getDoubleValue() / mb);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String first = argc > 1 ? juce::String (argv[1]) : juce::String();
    if (first == "--memory" || first == "--memory-vst3")
        return measureMemory (first == "--memory-vst3");

    const int runs = first.isNotEmpty() ? juce::jlimit (3, 100, first.getIntValue()) : 9;
    std::printf ("Fervane 5 instance benchmark: %d runs per timing row.\n", runs);

    printCreateAndPrepare (runs);
#ifdef FERVANE_VST3_BUNDLE
    printThroughVST3 (runs);
#endif
    std::printf ("\nresident memory per extra instance (%d instances, after 1 s of audio each; goal <= 8 MB):\n",
                 memoryInstances);
    printMemory (false);
#ifdef FERVANE_VST3_BUNDLE
    printMemory (true);
#endif
    return 0;
}
