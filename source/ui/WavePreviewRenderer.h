#pragma once

#include <array>
#include <functional>
#include <memory>

#include <juce_graphics/juce_graphics.h>

class WaveGenerator;

/** Renders the wave previews of the waveform combo box: one path per basic wave type 0..4, drawn from a
    generator's current settings and tables. The background render works on a snapshot of the generator
    taken on the message thread, never on the live generator that the audio thread writes, on one worker
    thread ("Waveform Preview") that the owner holds and that stops with it. At most one job at a time.
*/
class WavePreviewRenderer : private juce::Thread
{
public:
    static constexpr int numPreviews = 5;
    using Paths = std::array<juce::Path, numPreviews>;

    /** onFinished runs on the worker after each finished job (the owner posts itself a message there). */
    explicit WavePreviewRenderer (std::function<void()> onFinished);
    /** Stops the worker (waiting up to 2000 ms; a job in progress ends early). */
    ~WavePreviewRenderer() override;

    /** Samples a preview of a combo box width px wide: max (2 width, 64). */
    static int sampleCountFor (int width) noexcept { return juce::jmax (2 * width, 64); }

    /** Renders the five previews for a w x h box: path k runs from (0, 0) through (i / n w,
        -clamp (sample i, -100, 100) 0.45 h) to (w, 0), a non-finite sample counting as 0. Without a generator,
        or for an empty size, the paths are left empty. Any thread; reads only generator. */
    static void renderPreviewPaths (const WaveGenerator* generator, int w, int h, Paths& out);

    /** A path of some width but less than 0.1 high gets a short vertical stroke at x = 0, so fitting it to
        a box does not blow a nearly flat line up. */
    static void padFlatPath (juce::Path& path);

    /** A copy of what the previews read of generator (wave type, skew, overtone depth, tone offset and pitch
        ratio, volume). Message thread. */
    static std::shared_ptr<WaveGenerator> takeSnapshot (const WaveGenerator& generator);

    /** Starts rendering snapshot at w x h on the worker unless a job is running; returns whether it started.
        Message thread. */
    bool start (std::shared_ptr<WaveGenerator> snapshot, int w, int h);

    /** True from start until the result has been taken. Any thread. */
    bool isBusy() const noexcept { return busy.load(); }

    /** Moves the finished paths into out and releases the snapshot; false while nothing is finished.
        Message thread. */
    bool takeResult (Paths& out);

private:
    void run() override;

    std::function<void()> onFinished;
    juce::WaitableEvent wake;
    juce::CriticalSection lock;
    std::shared_ptr<WaveGenerator> job; // under lock
    int jobWidth = 0, jobHeight = 0;    // under lock
    Paths result;                       // under lock
    bool finished = false;              // under lock
    std::atomic<bool> busy { false };

    JUCE_DECLARE_NON_COPYABLE (WavePreviewRenderer)
};
