/*
 * Turns a generator's settings into wave outlines, either directly on the calling thread or on a
 * worker. For the worker, start stores a snapshot and wakes run, which renders without holding the
 * lock, publishes the paths and calls onFinished; takeResult then swaps them out and clears busy.
 * The renderer stays claimed until that result is collected, and start refuses new work meanwhile.
 */
#include "ui/WavePreviewRenderer.h"

#include <cmath>

#include "core/modulation/WaveGenerator.h"
#include "core/shared/ThreadStop.h"

WavePreviewRenderer::WavePreviewRenderer (std::function<void()> callback)
    : juce::Thread ("Waveform Preview"), onFinished (std::move (callback))
{
}

WavePreviewRenderer::~WavePreviewRenderer()
{
    // The exit flag goes up before the signal, so a worker woken from its wait sees it and leaves
    // the loop.
    signalThreadShouldExit();
    wake.signal();
    stopThreadWithoutKilling (*this, 2000);
}

void WavePreviewRenderer::renderPreviewPaths (const WaveGenerator* generator, int w, int h, Paths& out)
{
    if (w <= 0 || h <= 0)
        return;
    for (auto& path : out)
        path.clear();
    if (generator == nullptr)
        return;

    // A 100 px wide box gives n = 200, a 20 px wide one the minimum of 64.
    const int n = sampleCountFor (w);
    juce::AudioBuffer<float> buffer (1, n);

    for (int type = 0; type < numPreviews; ++type)
    {
        generator->renderWaveform (buffer, n, type);
        const auto* samples = buffer.getReadPointer (0);
        auto& path = out[(size_t) type];
        // A point takes three floats (marker, x, y), and there are n + 1 points: the start, n - 1
        // samples and the end.
        path.preallocateSpace (3 * (n + 2));
        path.startNewSubPath (0.0f, 0.0f);
        for (int i = 1; i < n; ++i)
        {
            // Screen y grows downwards, hence the minus: in a 40 px high box a sample of 1 lands
            // at y = -18.
            const float s = std::isfinite (samples[i]) ? juce::jlimit (-100.0f, 100.0f, samples[i]) : 0.0f;
            path.lineTo ((float) i / (float) n * (float) w, -s * 0.45f * (float) h);
        }
        path.lineTo ((float) w, 0.0f);
        padFlatPath (path);
    }
}

void WavePreviewRenderer::padFlatPath (juce::Path& path)
{
    const auto bounds = path.getBounds();
    // A path 200 wide and 0.05 high gets a stroke from y = -10 to 10; one of exactly zero height
    // is left as it is.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f && bounds.getHeight() < 0.1f)
    {
        path.startNewSubPath (0.0f, -0.05f * bounds.getWidth());
        path.lineTo (0.0f, 0.05f * bounds.getWidth());
    }
}

std::shared_ptr<WaveGenerator> WavePreviewRenderer::takeSnapshot (const WaveGenerator& generator)
{
    auto copy = std::make_shared<WaveGenerator>();
    copy->waveType = generator.waveType.load();
    copy->skew = generator.skew.load();
    copy->blepOvertoneDepth = generator.blepOvertoneDepth.load();
    copy->toneOffset = generator.toneOffset.load();
    copy->pitchRatio = generator.pitchRatio.load();
    copy->volume = generator.volume.load();
    return copy;
}

bool WavePreviewRenderer::start (std::shared_ptr<WaveGenerator> snapshot, int w, int h)
{
    if (busy.exchange (true))
        return false;

    {
        const juce::ScopedLock sl (lock);
        job = std::move (snapshot);
        jobWidth = w;
        jobHeight = h;
        finished = false;
    }

    // The thread starts with the first job and then stays up, waiting for later ones.
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::background);
    wake.signal();
    return true;
}

bool WavePreviewRenderer::takeResult (Paths& out)
{
    std::shared_ptr<WaveGenerator> done;
    {
        const juce::ScopedLock sl (lock);
        if (! finished)
            return false;
        for (size_t k = 0; k < result.size(); ++k)
            out[k].swapWithPath (result[k]);
        finished = false;
        done = std::move (job); // the snapshot goes on this thread
    }
    // Cleared last, so no new job can be stored before the old one has been moved out.
    busy = false;
    return true;
}

void WavePreviewRenderer::run()
{
    while (! threadShouldExit())
    {
        std::shared_ptr<const WaveGenerator> snapshot;
        int w = 0, h = 0;
        {
            const juce::ScopedLock sl (lock);
            // While a result waits to be taken, job is still set; the check keeps it from being
            // rendered again.
            if (! finished)
                snapshot = job;
            w = jobWidth;
            h = jobHeight;
        }

        if (snapshot == nullptr)
        {
            wake.wait (500);
            continue;
        }

        Paths paths;
        renderPreviewPaths (snapshot.get(), w, h, paths);
        // Drops the worker's reference before finished is set, so the snapshot's release is left
        // to takeResult.
        snapshot.reset();

        {
            const juce::ScopedLock sl (lock);
            result = std::move (paths);
            finished = true;
        }
        if (onFinished != nullptr && ! threadShouldExit())
            onFinished();
    }
}
