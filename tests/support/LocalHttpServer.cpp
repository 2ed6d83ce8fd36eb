/*
 * Answers HTTP requests on a background thread, one connection after another. The thread accepts a
 * connection, reads one whole request, records it under the lock, waits for the released event and
 * then writes the reply. Test threads touch the same state through getRequests, hold and release.
 */
#include "LocalHttpServer.h"

LocalHttpServer::LocalHttpServer (ReplyFunction replyFunction)
    : juce::Thread ("Local HTTP server"), reply (std::move (replyFunction))
{
    released.signal();
    // Port 0 lets the system pick a free port; getBaseAddress asks the listener which one it got.
    listener.createListener (0, "127.0.0.1");
    startThread();
}

LocalHttpServer::~LocalHttpServer()
{
    // The exit flag goes up first, so the loop ends once it is woken. The signal frees a request
    // still held in serve, and closing the listener ends the wait for a next connection.
    signalThreadShouldExit();
    released.signal();
    listener.close();
    stopThread (5000);
}

juce::String LocalHttpServer::getBaseAddress() const
{
    return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/";
}

juce::Array<LocalHttpServer::Request> LocalHttpServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    return requests;
}

bool LocalHttpServer::waitForRequests (int n, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (getRequests().size() < n)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

void LocalHttpServer::hold()
{
    released.reset();
}

void LocalHttpServer::release()
{
    released.signal();
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection == nullptr)
            return;
        serve (*connection);
    }
}

void LocalHttpServer::serve (juce::StreamingSocket& connection)
{
    juce::MemoryBlock received;
    char chunk[4096];
    int headerEnd = -1;
    int contentLength = 0;

    // Read until the headers and the announced body are in.
    for (;;)
    {
        if (connection.waitUntilReady (true, 5000) != 1)
            return;
        const int n = connection.read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            return;
        received.append (chunk, (size_t) n);

        const auto text = received.toString();
        if (headerEnd < 0)
        {
            headerEnd = text.indexOf ("\r\n\r\n");
            if (headerEnd >= 0)
                for (const auto& line : juce::StringArray::fromLines (text.substring (0, headerEnd)))
                    if (line.startsWithIgnoreCase ("Content-Length:"))
                        contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        }
        // Headers ending at index 60 with a Content-Length of 10 need 60 + 4 + 10 = 74 bytes.
        // Without that header the length stays 0 and the blank line ends the request.
        if (headerEnd >= 0 && (int) received.getSize() >= headerEnd + 4 + contentLength)
            break;
    }

    const auto text = received.toString();
    Request request;
    // "POST /a?b=1 HTTP/1.1" gives "/a?b=1": the query stays in the path.
    request.path = text.upToFirstOccurrenceOf ("\r\n", false, false).fromFirstOccurrenceOf (" ", false, false)
                       .upToLastOccurrenceOf (" ", false, false);
    request.body = text.substring (headerEnd + 4);
    {
        // Recorded before the wait below, so waitForRequests also sees a held request. The lock is
        // dropped first, or getRequests would block for as long as the hold lasts.
        const juce::ScopedLock sl (lock);
        requests.add (request);
    }

    released.wait (-1);

    const auto body = reply (request);
    const auto response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body;
    connection.write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
}
