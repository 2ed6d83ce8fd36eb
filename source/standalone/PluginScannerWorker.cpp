/*
 * Takes scan requests from the coordinating process, runs them through a format manager and sends
 * the results back as XML text. A request is decoded in handleMessageFromCoordinator, waits as a
 * queued call on the message thread, and then passes through scan, whose text returns as raw UTF-8
 * bytes. The single worker lives in a file-local static from a successful startPluginScannerWorker
 * until stopPluginScannerWorker.
 */
#include "standalone/PluginScannerWorker.h"

#include "standalone/CustomPluginScanner.h"

namespace
{
std::unique_ptr<PluginScannerWorker>& processWorker()
{
    static std::unique_ptr<PluginScannerWorker> worker;
    return worker;
}
} // namespace

PluginScannerWorker::PluginScannerWorker()
{
    formatManager.addFormat (new juce::VST3PluginFormat());
#if JUCE_PLUGINHOST_VST
    formatManager.addFormat (new juce::VSTPluginFormat());
#endif
}

PluginScannerWorker::~PluginScannerWorker()
{
    // Queued scans hold only weak references. Clearing the master makes them read null, so a call
    // dispatched after this point does nothing instead of using a deleted worker.
    masterReference.clear();
}

void PluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    if (message.isEmpty())
        return;

    juce::String formatName, fileOrIdentifier;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! CustomPluginScanner::readRequest (message, formatName, fileOrIdentifier))
            return;
    }

    // Queued on the message thread, one scan after the other in the order they came.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<PluginScannerWorker> (this), formatName, fileOrIdentifier]
        {
            if (auto* worker = weak.get())
            {
                const auto text = worker->scan (formatName, fileOrIdentifier);
                worker->sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
            }
        });
}

juce::String PluginScannerWorker::scan (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formatManager.getFormats())
    {
        if (format->getName() == formatName)
        {
            format->findAllTypesForFile (found, fileOrIdentifier);
            break;
        }
    }

    juce::XmlElement list ("LIST");

    // release() passes ownership of each element to the list, which deletes its children.
    for (auto* description : found)
        list.addChildElement (description->createXml().release());

    return list.toString();
}

void PluginScannerWorker::handleConnectionLost()
{
    // In the standalone program this leads to shutdown(), which deletes this worker.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        juce::MessageManager::getInstance()->stopDispatchLoop();
}

bool startPluginScannerWorker (const juce::String& commandLine)
{
    auto worker = std::make_unique<PluginScannerWorker>();

    // A command line without the worker id gives false, and the caller goes on with its ordinary
    // start-up.
    if (! worker->initialiseFromCommandLine (commandLine, CustomPluginScanner::scannerWorkerId,
                                             CustomPluginScanner::workerTimeoutMs))
        return false;

    processWorker() = std::move (worker);
    return true;
}

void stopPluginScannerWorker()
{
    // Does nothing when no worker was kept.
    processWorker().reset();
}
