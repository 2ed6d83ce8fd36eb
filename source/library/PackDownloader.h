#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class API_Adaptor;
class LibraryManager;

/** "Pack Downloader": downloads every preset of one store pack with its audio clip through a service
    client of its own. Progress runs from 0 to (n - 1) / n over the pack's n presets. It keeps at most
    ten requests and downloads of its client unfinished (throttles), waits for the last downloads, then
    sends the manager's change message. A pack whose preset list is not known yet is asked for first. Every
    wait ends within 100 ms of a stop request; a stop empties its client's queue and sends nothing. Preset
    audio that arrives ("..._sample.flac") has its sampler preset queued. The last run's outcome (done, or
    failed and why) stays readable until the next run. */
class PackDownloader : public juce::Thread, private juce::ChangeListener
{
public:
    explicit PackDownloader (LibraryManager& owner);
    /** Stops the thread (2 s). */
    ~PackDownloader() override;

    /** Hands over the pack to download next (a handle to a "pack" item) and the product it belongs to when
        the item does not name it; call while the thread is stopped. */
    void setPack (const juce::ValueTree& packToDownload, const juce::String& productName = {});

    /** How the last run ended. */
    enum class Outcome
    {
        none,    ///< never ran, or stopped before its end
        running, ///< still downloading
        done,    ///< every preset of the pack is on disk
        failed   ///< some or all presets did not arrive (the reason says why)
    };
    struct Result
    {
        int packId = -1;
        Outcome outcome = Outcome::none;
        juce::String reason;
    };
    /** The last run's pack, outcome and reason. Any thread. */
    Result getResult() const;

    /** The pack id of the running download, -1 when none. Any thread. */
    int getPackId() const noexcept { return packId.load(); }

    /** 0 to 1, lock-free. */
    float getProgress() const noexcept { return progress.load(); }

    /** Its own client (tests watch it). */
    API_Adaptor& getClient() noexcept { return *client; }

    /** Requests waiting plus downloads unfinished above which the downloader waits. */
    static constexpr int maxUnfinished = 10;

private:
    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    int countUnfinished() const;
    void setResult (Outcome outcome, const juce::String& reason = {});
    /** Sleeps in 100 ms steps while the condition holds; false when asked to stop. */
    template <typename Condition>
    bool waitWhile (Condition condition);

    LibraryManager& manager;
    std::unique_ptr<API_Adaptor> client;
    /** Taken on the thread starting a download, read by the downloader while it runs. */
    juce::ValueTree pack;
    juce::String product;
    std::atomic<int> packId { -1 };
    mutable juce::CriticalSection resultLock;
    Result result;
    std::atomic<float> progress { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (PackDownloader)
};
