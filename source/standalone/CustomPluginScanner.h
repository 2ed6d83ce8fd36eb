#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <memory>
#include <mutex>

/** The custom scanner of the shared known-plug-in list. In the standalone program every plug-in file
    is scanned by a worker: a second copy of the program's executable started with the worker id
    scannerWorkerId, which one scan keeps for all its files. A plug-in that crashes or hangs the worker
    fails (and blacklists) only its own file; the next file starts a fresh worker. Inside a plug-in
    host, where no application runs, the files are scanned in the host's process.

    Messages: a request is the format name and the file path or identifier, each UTF-8 followed by a
    zero byte; the reply is the XML text of a "LIST" element holding one "PLUGIN" element per type found.
*/
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    /** The command-line id of the worker process. */
    static constexpr const char* scannerWorkerId = "QmScanner";

    /** How long either side goes without hearing from the other before it counts the connection lost
        (the framework's 8 s is shorter than a worker's start on a loaded machine). A crashed worker is
        noticed after this time. */
    static constexpr int workerTimeoutMs = 20000;

    CustomPluginScanner() = default;
    ~CustomPluginScanner() override;

    /** Scans one file into result. Returns false (the list then blacklists the file) when the worker
        could not be reached or was lost during the scan; true otherwise, also when nothing was found
        or the scan was cancelled. Blocks the scanning thread until the reply comes. */
    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    /** Ends the worker of the scan that just finished. */
    void scanFinished() override;

    /** The request message for one file. */
    static juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Reads a request: the two zero-terminated strings, ignoring any bytes after the second zero.
        False for a message that does not hold both. */
    static bool readRequest (const juce::MemoryBlock& message, juce::String& formatName,
                             juce::String& fileOrIdentifier);

    /** Reads a worker's reply: its "LIST" element, or nullptr for a message that is not one (not UTF-8 text,
        not XML, another element). */
    static std::unique_ptr<juce::XmlElement> readReply (const juce::MemoryBlock& message);

    /** Adds to result the types a reply lists (its "PLUGIN" elements that describe a type). */
    static void readTypes (const juce::XmlElement& reply, juce::OwnedArray<juce::PluginDescription>& result);

    /** True when scans run in this process (no application is being run: a plug-in host). */
    static bool scansInProcess();

    /** The executable started as the worker: this program's own unless another was set. */
    static juce::File getWorkerExecutable();

    /** Makes every scanner start executable as its worker and scan out of process even without an
        application (an empty File restores both). For tests. */
    static void setWorkerExecutableForTesting (const juce::File& executable);

    /** Workers started by this scanner so far. */
    int getNumWorkersStarted() const noexcept { return workersStarted; }

    class Superprocess;

private:
    void dropSuperprocess();
    bool isConnectionLost();

    std::unique_ptr<Superprocess> superprocess;
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_ptr<juce::XmlElement> reply;
    bool gotResult = false;
    bool connectionLost = false;
    int workersStarted = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};

/** The coordinator side of one worker process. */
class CustomPluginScanner::Superprocess : public juce::ChildProcessCoordinator
{
public:
    explicit Superprocess (CustomPluginScanner& ownerToUse) : owner (ownerToUse) {}
    ~Superprocess() override { killWorkerProcess(); }

    void handleMessageFromWorker (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

private:
    CustomPluginScanner& owner;

    JUCE_DECLARE_NON_COPYABLE (Superprocess)
};

/** Makes this process the plug-in scanner's worker when commandLine was made by a coordinator for
    the worker id: returns true then (the process serves scans until its coordinator goes, then quits).
    Returns false, changing nothing, for any other command line. */
bool startPluginScannerWorker (const juce::String& commandLine);

/** Ends this process's scanner worker, if it is one (the program's shutdown). */
void stopPluginScannerWorker();
