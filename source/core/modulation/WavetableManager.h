#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

/** One named wavetable: 11 band-limiting levels, each holding every frame, each frame one cycle of
    samplesPerFrame values. Level 0 is the full band; each higher level keeps about half the harmonics
    of the one below. Never changed once published, so readers share it without a lock. */
struct WavetableGrid
{
    static constexpr int numLevels = 11;

    std::vector<float> data;
    int samplesPerFrame = 2048;
    int numFrames = 256;
    bool ready = false;

    /** Drops the data and allocates samples x frames x 11 zeroed floats (counts clamped to at least 0). */
    void setSize (int samples, int frames);

    /** True when the grid is finished and has at least one frame of at least one sample. */
    bool isUsable() const noexcept
    {
        return ready && numFrames > 0 && samplesPerFrame > 0
               && data.size() >= (size_t) numLevels * (size_t) numFrames * (size_t) samplesPerFrame;
    }

    /** Start of one frame at one level; both indices must be in range. */
    float* getFrame (int level, int frame) noexcept
    {
        return data.data() + ((size_t) level * (size_t) numFrames + (size_t) frame) * (size_t) samplesPerFrame;
    }
    const float* getFrame (int level, int frame) const noexcept
    {
        return data.data() + ((size_t) level * (size_t) numFrames + (size_t) frame) * (size_t) samplesPerFrame;
    }
};

/*  The process-wide renderer and store of wavetables. Tables are named ("ALG_" + the algorithm number
    for the basic shapes), rendered on request by one background thread, "WavetableRenderThread", and
    published into a map that any thread reads. A name that is not rendered yet reads as a one-frame sine.

    Readers on the audio thread use tryFindAlgorithmTable: no string, no allocation, no blocking lock;
    the publish count tells them when a newer table may be waiting. Every replaced table is kept until
    the manager goes, so a reader never frees one on its own thread.
*/
class WavetableManager : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    /** One render job: an algorithm table (index = the shape number) or a table cut from an audio file. */
    struct Request
    {
        juce::String name;
        bool algorithm = true;
        int index = 0;
        juce::String source;
    };

    ~WavetableManager() override;

    /** The one manager of the process, created on first use; the pointer does not own it. Any thread. */
    static std::shared_ptr<WavetableManager> getInstance();

    /** Starts the render thread from the message thread, once per manager; later calls do nothing. Any thread. */
    void startWhenSafe();

    /** Queues a render unless the name is published or already queued, and wakes the render thread. Any thread
        except the audio thread (it locks and may allocate). */
    void addRequest (const Request& request);

    /** Queues "ALG_" + n as an algorithm table (see addRequest). Not the audio thread. */
    void requestAlgorithmTable (int n);

    /** The published table of that name, else the default sine table. Never null. Not the audio thread. */
    std::shared_ptr<const WavetableGrid> findTable (const juce::String& name) const;

    /** Audio-thread lookup of "ALG_" + n: never blocks or allocates. Returns false (and leaves result alone)
        when the lock is busy; otherwise sets result to the published table or the default one. */
    bool tryFindAlgorithmTable (int n, std::shared_ptr<const WavetableGrid>& result) const noexcept;

    /** Grows by one after every published table. Any thread. */
    juce::uint32 getPublishCount() const noexcept { return publishCount.load (std::memory_order_acquire); }

    /** True once a table of that name has been published. Any thread except the audio thread. */
    bool isPublished (const juce::String& name) const;

    /** Requests waiting for the render thread. Any thread except the audio thread. */
    int getQueueLength() const;

    /** The sine table returned for names not rendered yet. Any thread. */
    std::shared_ptr<const WavetableGrid> getDefaultTable() const noexcept { return defaultTable; }

    /** Basic shape for the tables: 0 sine, 1 falling ramp, 2 rising ramp, 3 triangle, 4 square, 5 noise;
        other types give a sine. theta in radians, 0..2 pi. */
    static float basicWave (int type, float theta);

    /** Fills the grid with one frame of a sine at every level and marks it ready. */
    static void makeSineTable (WavetableGrid& grid);

    /** Renders the 65-frame skew-distorted, band-limited table of one basic shape. Stops early (keeping
        what is done) when the calling thread is asked to exit. */
    static void renderAlgorithmTable (WavetableGrid& grid, int type);

    /** Cuts up to 256 frames of 2048 samples from the file's first channel; a missing, unreadable or too short
        file gives the sine table. */
    static void renderFromAudioFile (WavetableGrid& grid, const juce::String& path);

    /** Number of published algorithm tables reachable without strings. */
    static constexpr int maxAlgorithmTables = 16;

private:
    WavetableManager();

    void run() override;
    void publish (const juce::String& name, int algorithmIndex, std::shared_ptr<const WavetableGrid> table);

    mutable std::shared_mutex tablesLock;
    juce::CriticalSection queueLock;
    std::map<juce::String, std::shared_ptr<const WavetableGrid>> tables;
    std::shared_ptr<const WavetableGrid> algorithmTables[maxAlgorithmTables];
    std::vector<std::shared_ptr<const WavetableGrid>> retiredTables;
    std::vector<Request> queue;
    std::shared_ptr<const WavetableGrid> defaultTable;
    std::atomic<bool> started { false };
    std::atomic<juce::uint32> publishCount { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WavetableManager)
    JUCE_DECLARE_NON_COPYABLE (WavetableManager)
};
