#include "standalone/CustomPluginScanner.h"

#include "core/shared/MySharedData.h"
#include "core/state/TreeFiles.h"
#include "standalone/PluginScannerWorker.h"

namespace
{
juce::File& workerExecutableForTesting()
{
    static juce::File executable;
    return executable;
}

/** The zero-terminated UTF-8 string that starts at offset, or false when no zero byte ends it. */
bool readZeroTerminated (const juce::MemoryBlock& message, size_t& offset, juce::String& text)
{
    const auto* bytes = static_cast<const char*> (message.getData());
    const auto size = message.getSize();

    for (auto end = offset; end < size; ++end)
    {
        if (bytes[end] == 0)
        {
            text = juce::String::fromUTF8 (bytes + offset, (int) (end - offset));
            offset = end + 1;
            return true;
        }
    }

    return false;
}
} // namespace

CustomPluginScanner::~CustomPluginScanner()
{
    dropSuperprocess();
    const std::lock_guard<std::mutex> lock (mutex);
    reply.reset();
}

bool CustomPluginScanner::scansInProcess()
{
    if (workerExecutableForTesting() != juce::File())
        return false;

    return juce::JUCEApplicationBase::createInstance == nullptr;
}

juce::File CustomPluginScanner::getWorkerExecutable()
{
    if (workerExecutableForTesting() != juce::File())
        return workerExecutableForTesting();

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

void CustomPluginScanner::setWorkerExecutableForTesting (const juce::File& executable)
{
    workerExecutableForTesting() = executable;
}

juce::MemoryBlock CustomPluginScanner::makeRequest (const juce::String& formatName,
                                                    const juce::String& fileOrIdentifier)
{
    juce::MemoryOutputStream stream;
    stream.writeString (formatName);
    stream.writeString (fileOrIdentifier);
    return stream.getMemoryBlock();
}

bool CustomPluginScanner::readRequest (const juce::MemoryBlock& message, juce::String& formatName,
                                       juce::String& fileOrIdentifier)
{
    size_t offset = 0;
    return readZeroTerminated (message, offset, formatName) && readZeroTerminated (message, offset, fileOrIdentifier);
}

void CustomPluginScanner::dropSuperprocess()
{
    // Deleting the coordinator closes the connection, whose thread may be reporting to us: it is
    // deleted outside the lock that that report takes.
    superprocess.reset();
}

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (scansInProcess())
    {
        dropSuperprocess();
        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    // A worker lost between two files (its connection reports that on its own thread, at any time) is
    // replaced before the request goes out.
    if (superprocess != nullptr && isConnectionLost())
        dropSuperprocess();

    if (superprocess == nullptr)
    {
        {
            // Cleared before the launch: a loss the new connection reports during it must stay seen.
            const std::lock_guard<std::mutex> lock (mutex);
            connectionLost = false;
        }
        superprocess = std::make_unique<Superprocess> (*this);
        ++workersStarted;
        // A failed launch shows itself as a lost connection or a failed send below.
        superprocess->launchWorkerProcess (getWorkerExecutable(), scannerWorkerId, workerTimeoutMs, 0);
    }

    {
        std::lock_guard<std::mutex> lock (mutex);
        gotResult = false;
        reply.reset();
    }

    if (isConnectionLost() || ! superprocess->sendMessageToWorker (makeRequest (format.getName(), fileOrIdentifier)))
    {
        dropSuperprocess();
        return false;
    }

    std::unique_lock<std::mutex> lock (mutex);

    while (! gotResult && ! connectionLost && ! shouldExit())
        condition.wait_for (lock, std::chrono::milliseconds (50));

    if (! gotResult)
    {
        // Lost: the file fails. Cancelled: nothing was found, which is no failure.
        const bool lost = connectionLost;
        lock.unlock();
        dropSuperprocess();
        return ! lost;
    }

    if (reply != nullptr)
        readTypes (*reply, result);

    return true;
}

std::unique_ptr<juce::XmlElement> CustomPluginScanner::readReply (const juce::MemoryBlock& message)
{
    auto parsed = parseXmlBytes (message.getData(), message.getSize());
    return parsed != nullptr && parsed->hasTagName ("LIST") ? std::move (parsed) : nullptr;
}

void CustomPluginScanner::readTypes (const juce::XmlElement& reply, juce::OwnedArray<juce::PluginDescription>& result)
{
    for (auto* child : reply.getChildWithTagNameIterator ("PLUGIN"))
    {
        auto description = std::make_unique<juce::PluginDescription>();

        if (description->loadFromXml (*child))
            result.add (description.release());
    }
}

bool CustomPluginScanner::isConnectionLost()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return connectionLost;
}

void CustomPluginScanner::scanFinished()
{
    dropSuperprocess();
}

void CustomPluginScanner::Superprocess::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    auto parsed = readReply (message);

    {
        const std::lock_guard<std::mutex> lock (owner.mutex);
        owner.reply = std::move (parsed);
        owner.gotResult = true;
    }

    owner.condition.notify_one();
}

void CustomPluginScanner::Superprocess::handleConnectionLost()
{
    {
        const std::lock_guard<std::mutex> lock (owner.mutex);
        owner.reply.reset();
        owner.connectionLost = true;
    }

    owner.condition.notify_one();
}
