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
    sends the manager's change message. Every wait ends within 100 ms of a stop request; a stop empties
    its client's queue and sends nothing. Preset audio that arrives ("..._sample.flac") has its sampler
    preset queued. */
class PackDownloader : public juce::Thread, private juce::ChangeListener
{
public:
    explicit PackDownloader (LibraryManager& owner);
    /** Stops the thread (2 s). */
    ~PackDownloader() override;

    /** Hands over the pack to download next (a handle to a "pack" item); call while the thread is stopped. */
    void setPack (const juce::ValueTree& packToDownload);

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
    /** Sleeps in 100 ms steps while the condition holds; false when asked to stop. */
    template <typename Condition>
    bool waitWhile (Condition condition);

    LibraryManager& manager;
    std::unique_ptr<API_Adaptor> client;
    /** Taken on the thread starting a download, read by the downloader while it runs. */
    juce::ValueTree pack;
    std::atomic<int> packId { -1 };
    std::atomic<float> progress { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (PackDownloader)
};
