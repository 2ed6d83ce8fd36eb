#include "SignInTestSupport.h"
#include "TestSupport.h"

#include "core/shared/MySharedData.h"
#include "online/API_Adaptor.h"
#include "online/PartnerLoginManager.h"

namespace signintest
{
SignInRig::SignInRig() : data (MySharedData::getInstance())
{
    API_Adaptor::setBaseAddress (standIn.getBaseAddress());
    firstPort = findFreePortBlock (numPorts);

    auto settings = data->getSettings (PartnerLoginManager::settingsName);
    settings.setProperty ("clientId", StandInCatalogue::googleClientId, nullptr);
    settings.setProperty ("authorisationAddress", standIn.getBaseAddress(), nullptr);
    settings.setProperty ("siteAddress", standIn.getBaseAddress(), nullptr);
    settings.setProperty ("firstPort", firstPort, nullptr);
    settings.setProperty ("numPorts", numPorts, nullptr);

    WebPageLauncher::setOpener (
        [this] (const juce::String& address)
        {
            juce::MessageManager::callAsync ([] {}); // keeps the loop awake for tests that pump it
            opened.add (address);
            return true;
        });
}

SignInRig::~SignInRig()
{
    // The opener captures this rig, so it is replaced before the list it adds to is destroyed.
    WebPageLauncher::setOpener ({});
    API_Adaptor::setBaseAddress ({});
}

// Tries up to 200 random starts from 20000 to 49999 and returns 0 if none works. The ports are
// free again on return, so another process could still take one before the caller does.
int findFreePortBlock (int numPorts)
{
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const auto first = 20000 + random.nextInt (30000);
        PortBlocker probe;
        for (int i = 0; i < numPorts; ++i)
            probe.take (first + i);
        // All sockets are held together until the count. If 20103 is taken in a block of six from
        // 20100, five sockets are open and another start is tried.
        if ((int) probe.sockets.size() == numPorts)
            return first;
    }
    return 0;
}

// A port that cannot be bound is passed over without an error; callers see it in the number of
// sockets.
void PortBlocker::take (int port)
{
    auto socket = std::make_unique<juce::StreamingSocket>();
    if (socket->createListener (port, "127.0.0.1"))
        sockets.push_back (std::move (socket));
}

juce::String rawGet (int port, const juce::String& target, const juce::String& host, const juce::String& method)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 30000))
        return {};

    // Target, host and method go in unescaped, so a test can send a request that a normal client
    // would refuse to make.
    const auto request = method + " " + target
                         + " HTTP/1.1\r\nHost: " + (host.isEmpty() ? "127.0.0.1:" + juce::String (port) : host)
                         + "\r\nConnection: close\r\n\r\n";
    socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    juce::MemoryBlock received;
    char chunk[4096];
    // Reads until the server closes the connection, which the Connection header asks for, or until
    // 30 seconds pass with nothing arriving.
    while (socket.waitUntilReady (true, 30000) == 1)
    {
        const auto n = socket.read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            break;
        received.append (chunk, (size_t) n);
    }
    return received.toString();
}

juce::String bodyOf (const juce::String& answer)
{
    // Without an empty line in the answer the result is empty.
    return answer.fromFirstOccurrenceOf ("\r\n\r\n", false, false);
}

juce::String HeadlessBrowser::findProgram()
{
    for (const auto* name : { "/usr/bin/chromium", "/usr/bin/chromium-headless-shell", "/usr/bin/chromium-browser" })
        if (juce::File (name).existsAsFile())
            return name;
    return {};
}

HeadlessBrowser::HeadlessBrowser (const juce::String& address)
    : profile (juce::String(), juce::TemporaryFile::useHiddenFile)
{
    // TemporaryFile just picks an unused name, so the directory is made here. A profile of its own
    // keeps this Chromium from handing the address to one already running.
    profile.getFile().createDirectory();
    // Flags of 0 capture no output, so there is no pipe to be emptied while the browser runs.
    process.start (juce::StringArray { findProgram(), "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                       "--disable-extensions", "--disable-background-networking",
                                       "--user-data-dir=" + profile.getFile().getFullPathName(), address },
                   0);
}

juce::String pageAfterScripts (const juce::String& address, int budgetMs, int timeoutMs)
{
    if (HeadlessBrowser::findProgram().isEmpty())
        return {};

    juce::TemporaryFile profile (juce::String(), juce::TemporaryFile::useHiddenFile);
    profile.getFile().createDirectory();
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { HeadlessBrowser::findProgram(), "--headless", "--no-sandbox",
                                             "--disable-gpu", "--no-first-run", "--disable-extensions",
                                             "--disable-background-networking",
                                             "--user-data-dir=" + profile.getFile().getFullPathName(), "--dump-dom",
                                             "--virtual-time-budget=" + juce::String (budgetMs), address },
                         juce::ChildProcess::wantStdOut))
        return {};

    // The page is printed once, at the end (far less than a pipe holds).
    const bool finished = pumpMessageLoopUntil ([&] { return ! process.isRunning(); }, timeoutMs);
    // A browser stopped at the timeout yields an empty string, not a partial page.
    if (! finished)
        process.kill();
    const auto page = finished ? process.readAllProcessOutput() : juce::String();
    profile.getFile().deleteRecursively();
    return page;
}

HeadlessBrowser::~HeadlessBrowser()
{
    // Killed and waited for first, so that it no longer writes into the profile while that is
    // deleted. The contents have to go explicitly, as TemporaryFile does not remove a directory
    // that still has files in it.
    process.kill();
    process.waitForProcessToFinish (30000);
    profile.getFile().deleteRecursively();
}
} // namespace signintest
