#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

/** The worker side of the plug-in scan, living in a copy of the standalone program started with the
    scanner worker's command line. Each request names a format and a file; the file is scanned on the
    message thread and the reply lists the types found ("LIST" of "PLUGIN" elements; empty for an
    unknown format). The connection's thread only queues the scans, so it keeps answering the
    coordinator's pings while a slow plug-in loads. When the coordinator goes, the program quits.
*/
class PluginScannerWorker : public juce::ChildProcessWorker
{
public:
    PluginScannerWorker();
    ~PluginScannerWorker() override;

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    /** The reply to a request for that format and file: the XML text of the "LIST" element. Message
        thread. */
    juce::String scan (const juce::String& formatName, const juce::String& fileOrIdentifier);

private:
    std::mutex mutex;
    juce::AudioPluginFormatManager formatManager;
    juce::WeakReference<PluginScannerWorker>::Master masterReference;
    friend class juce::WeakReference<PluginScannerWorker>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerWorker)
};
