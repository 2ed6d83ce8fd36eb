// Measures what the open main editor costs the message thread while audio runs: an instance made by the
// plug-in entry, its editor in a desktop window at scale 1 (software renderer), a thread feeding the
// chain's programme through processBlock in real time (512-sample blocks at 48 kHz, sleeping between
// blocks to keep pace), and the message loop running for the measured time. Two cases:
//
//   rack closed        the editor as it opens
//   every modulator    one modulator of each type (and two macros) in the rack, the rack shown
//
// Each row is the message thread's CPU time (CLOCK_THREAD_CPUTIME_ID, so the X server's drawing is not
// counted) as a percentage of one core over the measured wall time, and the audio thread's beside it.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1600x1200x24" taskset -c 2,3 fervane_editor_bench
//
// Usage: fervane_editor_bench [seconds per case, default 10] [closed|rack|both, default both]
// The thread ids are printed before each case, for a profiler attached to the message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "CpuClock.h"
#include "core/InternalPlugin.h"
#include "support/ChainSignal.h"
#include "support/EveryModulator.h"
#include "support/TestDisplay.h"
#include "ui/AP_Editor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
// The framework's own step of its message loop (what runDispatchLoop calls): it waits in poll until
// something arrives, as a host's event loop does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 512;

long kernelThreadId()
{
    return (long) syscall (SYS_gettid);
}

/** Feeds processBlock in real time on a thread of its own, measuring its own CPU time. */
class AudioFeed : private juce::Thread
{
public:
    explicit AudioFeed (juce::AudioProcessor& p) : juce::Thread ("editor bench audio"), processor (p)
    {
        processor.setPlayConfigDetails (2, 2, rate, hostBlock);
        processor.prepareToPlay (rate, hostBlock);
        startThread (juce::Thread::Priority::high);
    }
    ~AudioFeed() override
    {
        stopThread (2000);
        processor.releaseResources();
    }

    /** Starts counting the audio thread's CPU time from now. */
    void markStart() { markRequested.store (true); }
    double cpuSinceMark() const { return cpu.load(); }
    long getTid() const { return tid.load(); }

private:
    void run() override
    {
        tid.store (kernelThreadId());
        const auto signal = makeChainSignal (rate, (int) rate * 4);
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        const juce::ScopedNoDenormals noDenormals;
        const auto blockMs = 1000.0 * hostBlock / rate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        int position = 0;
        double mark = threadSeconds();
        while (! threadShouldExit())
        {
            if (markRequested.exchange (false))
                mark = threadSeconds();
            if (position + hostBlock > signal.getNumSamples())
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal, ch, position, hostBlock);
            position += hostBlock;
            processor.processBlock (buffer, midi);
            cpu.store (threadSeconds() - mark);

            next += blockMs;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                juce::Thread::sleep ((int) wait);
            else if (wait < -100.0)
                next = juce::Time::getMillisecondCounterHiRes(); // fell far behind: start the pace again
        }
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> markRequested { false };
    std::atomic<double> cpu { 0.0 };
    std::atomic<long> tid { 0 };
};

void setParameter (InternalPlugin& processor, const juce::String& name, float valueInUnits)
{
    for (auto* param : processor.params)
        if (param->getName (100) == name)
        {
            param->setCurrentValue (valueInUnits);
            return;
        }
    std::fprintf (stderr, "no parameter %s\n", name.toRawUTF8());
}

struct Result
{
    double messagePercent, audioPercent;
};

Result runCase (bool withEveryModulator, double seconds)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* plugin = dynamic_cast<InternalPlugin*> (processor.get());
    if (plugin == nullptr)
        return { 0.0, 0.0 };

    // Switched on with some drive and compression, so the meters, scope and curves have work to show.
    setParameter (*plugin, "intPlugEnabled", 1.0f);
    setParameter (*plugin, "Drive", 12.0f);
    setParameter (*plugin, "Fatten", 40.0f);
    setParameter (*plugin, "Threshold", -24.0f);
    if (withEveryModulator)
        addEveryModulator (*plugin);

    AudioFeed feed (*processor);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    if (editor == nullptr)
        return { 0.0, 0.0 };
    editor->setScaleFactor (1.0f);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);

    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (300);
    if (withEveryModulator)
        if (auto* shell = dynamic_cast<AP_Editor*> (editor.get()))
        {
            shell->getLayout().automationButton.triggerClick();
            mm->runDispatchLoopUntil (300);
        }

    // A second to settle (first paints, caches, the feeds filling), then the measured stretch.
    mm->runDispatchLoopUntil (1000);
    std::printf ("  editor %d x %d; message thread tid %ld, audio thread tid %ld\n", editor->getWidth(),
                 editor->getHeight(), kernelThreadId(), feed.getTid());
    std::fflush (stdout);

    feed.markStart();
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    const auto cpuStart = threadSeconds();
    // runDispatchLoopUntil would poll with 1 ms sleeps, waking the thread a thousand times a second;
    // this loop waits for messages instead. The timers wake it at least every few milliseconds.
    const auto end = wallStart + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
    const auto cpu = threadSeconds() - cpuStart;
    const auto audioCpu = feed.cpuSinceMark();
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;

    editor.reset();
    return { 100.0 * cpu / wall, 100.0 * audioCpu / wall };
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? juce::jlimit (1.0, 600.0, juce::String (argv[1]).getDoubleValue()) : 10.0;
    const juce::String which = argc > 2 ? juce::String (argv[2]) : juce::String ("both");

    prepareTestDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);

    std::printf ("Main editor at scale 1, audio at 48 kHz in 512-sample blocks, %.0f s per case\n", seconds);
    std::printf ("| %-40s | %22s | %6s | %20s |\n", "case", "message thread, % core", "goal", "audio thread, % core");
    std::printf ("|%s|%s|%s|%s|\n", std::string (42, '-').c_str(), std::string (24, '-').c_str(),
                 std::string (8, '-').c_str(), std::string (22, '-').c_str());
    std::fflush (stdout);

    const struct
    {
        const char* name;
        const char* key;
        bool everyModulator;
        const char* goal;
    } cases[] = { { "rack closed", "closed", false, "<= 10" },
                  { "one modulator of each type open", "rack", true, "<= 25" } };

    for (const auto& c : cases)
    {
        if (which != "both" && which != c.key)
            continue;
        const auto r = runCase (c.everyModulator, seconds);
        std::printf ("| %-40s | %22.1f | %6s | %20.1f |\n", c.name, r.messagePercent, c.goal, r.audioPercent);
        std::fflush (stdout);
    }

    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
