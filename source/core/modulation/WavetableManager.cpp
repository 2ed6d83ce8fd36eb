/*
 * Renders band-limited wavetables on one background thread and hands them to readers as shared,
 * constant grids. A request goes through addRequest into queue; run takes it out, builds the grid
 * with no lock held, and publish stores it, counts it and announces it. The algorithm and file
 * renderers fill level 0 first, and renderUpperLevels derives the other levels from its spectrum.
 * tablesLock guards the three table stores and queueLock guards the queue; the two are never held
 * together.
 */
#include "core/modulation/WavetableManager.h"

#include "core/shared/ThreadStop.h"
#include <cmath>
#include <functional>
#include <thread>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
// Must equal 2^fftOrder (2^11 = 2048), because whole frames go to the transform; the fade from bin
// 512 in renderAlgorithmTable also relies on this length.
constexpr int tableSamples = 2048;
// The odd count puts skew 0 exactly on a frame: c / 32 - 1 gives -1 for frame 0, 0 for frame 32
// and 1 for frame 64.
constexpr int algorithmFrames = 65;
constexpr int fftOrder = 11;
constexpr int nyquistBin = tableSamples / 2;
constexpr int maxCorrections = 16;
constexpr float tableTwoPi = juce::MathConstants<float>::twoPi;
constexpr float tablePi = juce::MathConstants<float>::pi;

juce::String algorithmName (int n)
{
    return "ALG_" + juce::String (n);
}

bool renderShouldStop()
{
    auto* thread = juce::Thread::getCurrentThread();
    // The pointer is null on a thread that juce::Thread did not start, so a renderer called
    // directly from there runs to its end.
    return thread != nullptr && thread->threadShouldExit();
}

// Raised-cosine fade from 1 (at offset 0) to 0 (at offset width).
float fadeWeight (int offset, int width)
{
    // Width must not be 0. With width 64, offset 16 gives (1 + cos (pi / 4)) / 2 = 0.85 and offset
    // 32 gives 0.5.
    return (1.0f + std::cos (tablePi * (float) offset / (float) width)) * 0.5f;
}

// Interleaved bins of the framework's real-only transform: bin k at [2k, 2k + 1].
void scaleBin (std::vector<float>& work, int bin, float gain)
{
    // Both parts get the same gain, so the phase is kept. The highest bin, 1024, sits at 2048 and
    // 2049, past the length of one frame.
    work[(size_t) (2 * bin)] *= gain;
    work[(size_t) (2 * bin + 1)] *= gain;
}

// Fills levels 1 and up of the grid's first frames from their level 0. Each frame's spectrum is taken once and
// each level is the inverse of a copy of it with the bins its limit sets (limitLevel (bins, level)) scaled.
// Stops early when the calling thread is asked to exit.
template <typename LimitLevel>
void renderUpperLevels (WavetableGrid& grid, int frames, LimitLevel limitLevel)
{
    juce::dsp::FFT fft (fftOrder);
    // The transform works in place and needs twice the frame length. The inverse overwrites its
    // input, so work is refilled from spectrum for each level.
    std::vector<float> spectrum ((size_t) tableSamples * 2), work (spectrum.size());

    for (int f = 0; f < frames; ++f)
    {
        if (renderShouldStop())
            return;

        std::fill (spectrum.begin(), spectrum.end(), 0.0f);
        const float* source = grid.getFrame (0, f);
        std::copy (source, source + tableSamples, spectrum.begin());
        fft.performRealOnlyForwardTransform (spectrum.data(), true);

        for (int level = 1; level < WavetableGrid::numLevels; ++level)
        {
            std::copy (spectrum.begin(), spectrum.end(), work.begin());
            limitLevel (work, level);
            fft.performRealOnlyInverseTransform (work.data());
            std::copy (work.begin(), work.begin() + tableSamples, grid.getFrame (level, f));
        }
    }
}

struct Correction
{
    float position = 0.0f;
    float amplitude = 0.0f;
};

// Skew 0.5 at phi = pi gives pi - 0.5 = 2.64; skew -1 at phi = 0 gives -1, wrapped to 5.28. For
// skew within -1..1 the slope 1 - skew * sin (phi) is never negative, so the phase does not run
// backwards.
float distortedPhase (float phi, float skew)
{
    float theta = skew != 0.0f ? phi + skew * std::cos (phi) : phi;
    theta = std::fmod (theta, tableTwoPi);
    if (theta < 0.0f)
        theta += tableTwoPi;
    return theta;
}

void addIfInside (float* frame, int index, float value)
{
    // A correction also touches the neighbours of its position, so the index can fall just outside
    // the frame; that part is dropped, not wrapped round.
    if (index >= 0 && index < tableSamples)
        frame[index] += value;
}
} // namespace

void WavetableGrid::setSize (int samples, int frames)
{
    samplesPerFrame = juce::jmax (0, samples);
    numFrames = juce::jmax (0, frames);
    // The casts keep the product out of int range limits. A 65-frame table takes 11 x 2048 x 65 =
    // 1,464,320 floats, about 5.9 MB.
    data.assign ((size_t) numLevels * (size_t) samplesPerFrame * (size_t) numFrames, 0.0f);
}

WavetableManager::WavetableManager() : juce::Thread ("WavetableRenderThread")
{
    auto sine = std::make_shared<WavetableGrid>();
    makeSineTable (*sine);
    // Set before the manager can be reached and not assigned again, which is why it can be read
    // without a lock.
    defaultTable = std::move (sine);
}

WavetableManager::~WavetableManager()
{
    // The thread uses the queue, the map and the locks, so it has to stop before those members are
    // destroyed.
    stopThreadWithoutKilling (*this, 1000);
    masterReference.clear();
}

std::shared_ptr<WavetableManager> WavetableManager::getInstance()
{
    static WavetableManager instance;
    // Aliasing constructor with an empty owner: shares the address, owns nothing.
    return std::shared_ptr<WavetableManager> (std::shared_ptr<WavetableManager>(), &instance);
}

namespace
{
/** Stops the render thread when the framework shuts down (the program quits, or a host unloads the last
    plug-in instance), not later among the static objects that go after it; a manager used again after
    that starts its thread again. */
struct RenderThreadShutdown : juce::DeletedAtShutdown
{
    explicit RenderThreadShutdown (std::function<void()> stopToCall) : stop (std::move (stopToCall)) {}
    ~RenderThreadShutdown() override { stop(); }
    std::function<void()> stop;
};
} // namespace

void WavetableManager::startWhenSafe()
{
    // Lets the first caller through and turns later ones away until the shutdown hook below resets
    // the flag. Requests queued before the thread runs simply wait.
    if (started.exchange (true))
        return;

    juce::WeakReference<WavetableManager> weakThis (this);
    juce::MessageManager::callAsync (
        [weakThis]
        {
            auto* manager = weakThis.get();
            if (manager == nullptr || manager->isThreadRunning())
                return;

            manager->startThread (juce::Thread::Priority::background);
            // Owned by the framework: a DeletedAtShutdown object registers itself on construction
            // and is deleted at shutdown.
            new RenderThreadShutdown (
                [weakThis]
                {
                    if (auto* m = weakThis.get())
                    {
                        stopThreadWithoutKilling (*m, 1000);
                        // Reset only after the stop call has returned; otherwise a new start could
                        // find the old thread still running and return without starting one.
                        m->started.store (false);
                    }
                });
        });
}

// A name whose render is under way is in neither the map nor the queue, so it can be queued a
// second time; publish then replaces the first table.
void WavetableManager::addRequest (const Request& request)
{
    {
        std::shared_lock<std::shared_mutex> read (tablesLock);
        if (tables.find (request.name) != tables.end())
            return;
    }
    {
        const juce::ScopedLock sl (queueLock);
        for (auto& queued : queue)
            if (queued.name == request.name)
                return;
        queue.push_back (request);
    }
    // The signal stays set until the next wait, so one that arrives between run's empty check and
    // its wait is not lost.
    notify();
}

void WavetableManager::requestAlgorithmTable (int n)
{
    Request request;
    request.name = algorithmName (n);
    request.algorithm = true;
    request.index = n;
    addRequest (request);
}

std::shared_ptr<const WavetableGrid> WavetableManager::findTable (const juce::String& name) const
{
    std::shared_lock<std::shared_mutex> read (tablesLock);
    auto found = tables.find (name);
    return found != tables.end() ? found->second : defaultTable;
}

bool WavetableManager::tryFindAlgorithmTable (int n, std::shared_ptr<const WavetableGrid>& result) const noexcept
{
    std::shared_lock<std::shared_mutex> read (tablesLock, std::try_to_lock);
    if (! read.owns_lock())
        return false;

    // An n outside 0..15, or one not published yet, yields the default sine and still counts as
    // success.
    const bool known = n >= 0 && n < maxAlgorithmTables && algorithmTables[n] != nullptr;
    // Overwriting a table fetched earlier does not free it here, since the manager still holds it
    // in one of its stores.
    result = known ? algorithmTables[n] : defaultTable;
    return true;
}

bool WavetableManager::isPublished (const juce::String& name) const
{
    std::shared_lock<std::shared_mutex> read (tablesLock);
    return tables.find (name) != tables.end();
}

int WavetableManager::getQueueLength() const
{
    const juce::ScopedLock sl (queueLock);
    // The request being rendered has already left the queue, so 0 does not mean the thread is
    // idle.
    return (int) queue.size();
}

void WavetableManager::run()
{
    while (! threadShouldExit())
    {
        Request request;
        bool haveRequest = false;
        {
            // Held only to take the oldest request; rendering happens after its release, so
            // addRequest never waits for a render.
            const juce::ScopedLock sl (queueLock);
            if (! queue.empty())
            {
                request = queue.front();
                queue.erase (queue.begin());
                haveRequest = true;
            }
        }

        if (! haveRequest)
        {
            // Lasts 500 ms at most and is cut short by notify; the loop then tests the exit flag
            // again.
            wait (500);
            continue;
        }

        // Known to this thread alone until publish, so it is filled without a lock; after that it
        // is shared and must not change.
        auto grid = std::make_shared<WavetableGrid>();
        grid->ready = false;
        if (request.algorithm)
            renderAlgorithmTable (*grid, request.index);
        else
            renderFromAudioFile (*grid, request.source);
        grid->ready = true;

        // File tables pass -1, which keeps them out of algorithmTables and reachable by name only.
        publish (request.name, request.algorithm ? request.index : -1, std::move (grid));
    }
}

void WavetableManager::publish (const juce::String& name, int algorithmIndex,
                                std::shared_ptr<const WavetableGrid> table)
{
    {
        std::unique_lock<std::shared_mutex> write (tablesLock);
        auto& slot = tables[name];
        if (slot != nullptr)
            retiredTables.push_back (slot); // a reader may still hold it; it must not be freed there
        slot = table;

        // addRequest accepts any name, so the name is compared too: a request called "Lead" with
        // index 3 enters the map but must not take slot 3.
        if (algorithmIndex >= 0 && algorithmIndex < maxAlgorithmTables && name == algorithmName (algorithmIndex))
            algorithmTables[algorithmIndex] = table;

        // Counted under the same lock, so whoever sees the table also sees the count that includes it.
        publishCount.fetch_add (1, std::memory_order_acq_rel);
    }
    // Sent after the lock is released. Delivery is asynchronous, so several publishes may reach
    // listeners as one message.
    sendChangeMessage();
}

float WavetableManager::basicWave (int type, float theta)
{
    switch (type)
    {
        case 1: return -basicWave (2, theta);
        // Passes 0 at theta 0, nears 1 just below pi and restarts from -1 at pi, so the jump sits
        // in mid-cycle.
        case 2: return std::fmod (theta + tablePi, tableTwoPi) / tablePi - 1.0f;
        case 3:
        {
            // The quarter-cycle shift lines the peaks up with the sine: theta 0 gives w = 0.25 and
            // output 0, pi / 2 gives 0.5 and 1, 3 pi / 2 gives 0 and -1.
            const float w = std::fmod (theta + tablePi * 0.5f, tableTwoPi) / tableTwoPi;
            return w < 0.5f ? (2.0f * w - 0.5f) * 2.0f : (1.0f - 2.0f * (w - 0.5f) - 0.5f) * 2.0f;
        }
        case 4: return theta < tablePi ? 1.0f : -1.0f;
        case 5:
        {
            // Each thread its own generator: the framework's shared one is not synchronised.
            thread_local juce::Random noise (juce::Time::currentTimeMillis()
                                             ^ (juce::int64) std::hash<std::thread::id>() (std::this_thread::get_id()));
            return noise.nextFloat() * 2.0f - 1.0f;
        }
        default: return std::sin (theta);
    }
}

void WavetableManager::makeSineTable (WavetableGrid& grid)
{
    // A sine has a single harmonic, so the levels are identical; all are filled so that each level
    // index finds data.
    grid.setSize (tableSamples, 1);
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
    {
        auto* frame = grid.getFrame (level, 0);
        for (int s = 0; s < tableSamples; ++s)
            frame[s] = (float) std::sin (juce::MathConstants<double>::twoPi * s / tableSamples);
    }
    grid.ready = true;
}

void WavetableManager::renderAlgorithmTable (WavetableGrid& grid, int type)
{
    grid.setSize (tableSamples, algorithmFrames);
    // Matches basicWave, whose default case is the sine; such a table still gets all 65 skewed
    // frames.
    if (type > 5)
        type = 0;

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> work ((size_t) tableSamples * 2, 0.0f);
    std::vector<Correction> steps, corners;
    steps.reserve (maxCorrections);
    corners.reserve (maxCorrections);

    for (int c = 0; c < algorithmFrames; ++c)
    {
        if (renderShouldStop())
            return;

        const float skew = (float) c / 32.0f - 1.0f;
        float* frame = grid.getFrame (0, c);
        float prevTheta = 0.0f;

        for (int j = 0; j < tableSamples; ++j)
        {
            const float phi = std::fmod ((float) j / (float) tableSamples * tableTwoPi, tableTwoPi);
            const float theta = distortedPhase (phi, skew);

            // Without the j > 0 test, a frame with skew -1 would report a false crossing at once:
            // its first phase is 5.28 while prevTheta still holds its initial 0.
            if (j > 0 && prevTheta < tablePi && tablePi <= theta)
            {
                // Linear interpolation gives the fractional sample where the phase reaches pi. At
                // skew 0 the crossing is seen at j = 1024 and p = 1023 + 1 = 1024.
                const float p = (float) (j - 1) + (tablePi - prevTheta) / (theta - prevTheta);
                // The amplitude is the fall from 1 to -1. Corrections are collected here and
                // applied after the loop, because they may touch samples this loop has yet to
                // write.
                if (type == 4 && (int) steps.size() < maxCorrections)
                    steps.push_back ({ p, -2.0f });
                if (type == 3 && (int) corners.size() < maxCorrections)
                    corners.push_back ({ p, -1.0f / 256.0f });
            }

            frame[j] = basicWave (type, theta);
            prevTheta = theta;
        }

        // Polynomial corrections round off the square's jump and the triangle's corner.
        for (auto& s : steps)
        {
            const int i = (int) std::floor (s.position);
            const float u = s.position - (float) i;
            addIfInside (frame, i, s.amplitude * u * u * 0.5f);
            addIfInside (frame, i + 1, s.amplitude * (u - u * u * 0.5f - 0.5f));
        }
        for (auto& k : corners)
        {
            const int i = (int) std::floor (k.position);
            const float u = k.position - (float) i;
            const float v = u + 1.0f;
            addIfInside (frame, i - 1, k.amplitude * (u - 1.0f) * (u - 1.0f) * (u - 1.0f) / 6.0f);
            addIfInside (frame, i, k.amplitude * (u * u * 0.5f - u * u * u / 3.0f + u * 0.5f + 1.0f / 6.0f));
            addIfInside (frame, i + 1, k.amplitude * (v * v * v / 6.0f - v * v + v + 1.0f / 3.0f));
        }
        // Keeps the reserved capacity, and stops this frame's corrections from being applied to
        // the next one.
        steps.clear();
        corners.clear();

        // Level 0: no DC, no Nyquist, and the top half-octave faded out.
        std::fill (work.begin(), work.end(), 0.0f);
        std::copy (frame, frame + tableSamples, work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        scaleBin (work, 0, 0.0f);
        scaleBin (work, nyquistBin, 0.0f);
        // The gain is 1 at bin 512, 0.5 at bin 768 and almost 0 at bin 1023.
        for (int k = 512; k < nyquistBin; ++k)
            scaleBin (work, k, fadeWeight (k - 512, 512));
        fft.performRealOnlyInverseTransform (work.data());
        std::copy (work.begin(), work.begin() + tableSamples, frame);
    }

    // Each higher level fades out the bins above its edge.
    renderUpperLevels (grid, algorithmFrames,
                       [] (std::vector<float>& bins, int level)
                       {
                           // Level 1 has edge 512 and a 64-bin fade; level 5 has edge 32 and a
                           // 16-bin fade. At level 10 the edge is 1, and the minimum fade of 4
                           // lets bins 2, 3 and 4 through at 0.85, 0.5 and 0.15.
                           const int edge = nyquistBin >> level;
                           const int fade = juce::jlimit (4, 64, edge / 2);
                           for (int k = edge + 1; k <= nyquistBin; ++k)
                               scaleBin (bins, k,
                                         (k < edge + fade && k < nyquistBin) ? fadeWeight (k - edge, fade) : 0.0f);
                       });
}

void WavetableManager::renderFromAudioFile (WavetableGrid& grid, const juce::String& path)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // juce::File expects an absolute path, so a relative one is replaced by an empty File, which
    // fails existsAsFile and leads to the sine.
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    if (reader == nullptr || reader->lengthInSamples <= 0)
    {
        makeSineTable (grid);
        return;
    }

    // 5000 samples give 2 frames and the last 904 are dropped; fewer than 2048 give 0 frames. The
    // limit is applied in 64 bits, before the cast, so a huge length cannot overflow.
    const int frames = (int) juce::jmin ((juce::int64) 256, reader->lengthInSamples / tableSamples);
    if (frames <= 0)
    {
        makeSineTable (grid);
        return;
    }

    // Only the frames that are kept are read, so a long file costs no more than 256 frames.
    juce::AudioBuffer<float> samples (1, frames * tableSamples);
    reader->read (&samples, 0, frames * tableSamples, 0, true, false);

    // Level 0 keeps the file's samples as read, DC included.
    grid.setSize (tableSamples, frames);
    for (int f = 0; f < frames; ++f)
        std::copy (samples.getReadPointer (0, f * tableSamples),
                   samples.getReadPointer (0, f * tableSamples) + tableSamples, grid.getFrame (0, f));

    // Each higher level drops DC and the bins above its edge.
    renderUpperLevels (grid, frames,
                       [] (std::vector<float>& bins, int level)
                       {
                           // Halves per level, from 512 at level 1 down to 1, the fundamental, at
                           // level 10. There is no fade here, unlike in the algorithm tables.
                           const int edge = juce::jmax (nyquistBin >> level, 1);
                           scaleBin (bins, 0, 0.0f);
                           for (int k = edge + 1; k < nyquistBin; ++k)
                               scaleBin (bins, k, 0.0f);
                       });
}
