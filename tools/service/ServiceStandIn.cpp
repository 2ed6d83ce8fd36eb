/*
 * Serves HTTP on the local machine in place of a real service, records the requests it gets and
 * answers them with replies set beforehand or from a built-in catalogue. One thread accepts
 * sockets and queues them; a fixed set of connection threads takes them from the queue, and each
 * reads a request, records it, waits if it is held, then answers and closes. The lock guards the
 * queue, the recorded requests and the set replies, while the held and stopping flags are read
 * without it. Recording comes before holding, so a caller can hold an endpoint, wait until the
 * request has arrived, act, and then release it.
 */
#include "ServiceStandIn.h"

#include <csignal>

#include "StandInCatalogue.h"

namespace
{
// Tested before each read, so the buffer can pass this limit by up to one chunk.
constexpr int maxHeaderBytes = 65536;
constexpr int maxBodyBytes = 64 * 1024 * 1024;

// Plus signs are replaced before the escapes are decoded. The other way round, an escaped plus
// would turn into a space: "a+b%2Bc" must give "a b+c".
juce::String decodeFormText (const juce::String& text)
{
    return juce::URL::removeEscapeChars (text.replaceCharacter ('+', ' '));
}

// Names and values are added in pairs, so an index fits both lists. "a=1&b&c=x=y" adds a with "1",
// b with an empty value and c with "x=y".
void addFormFields (const juce::String& text, juce::StringArray& names, juce::StringArray& values)
{
    for (const auto& pair : juce::StringArray::fromTokens (text, "&", {}))
    {
        // Skips the empty pieces that "&&" or a trailing "&" leaves.
        if (pair.isEmpty())
            continue;
        // Decoded after splitting, so an escaped "&" or "=" stays inside its name or value.
        names.add (decodeFormText (pair.upToFirstOccurrenceOf ("=", false, false)));
        values.add (decodeFormText (pair.fromFirstOccurrenceOf ("=", false, false)));
    }
}

// The first matching line wins and case doesn't matter. The line is cut at its first colon, so a
// value with colons of its own stays whole. A missing header gives an empty string.
juce::String headerValue (const juce::StringArray& headerLines, const juce::String& name)
{
    for (const auto& line : headerLines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

/** The value of key="value" (or key=value) inside a header such as Content-Disposition. */
juce::String headerParameter (const juce::String& header, const juce::String& key)
{
    // The quote character keeps a semicolon inside quotes from splitting the value: name="a;b"
    // gives a;b.
    for (auto token : juce::StringArray::fromTokens (header, ";", "\""))
    {
        token = token.trim();
        if (token.upToFirstOccurrenceOf ("=", false, false).trim().equalsIgnoreCase (key))
            return token.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
    }
    return {};
}

// Compares bytes and not text, because an uploaded body may contain zero bytes. Returns -1 if
// nothing is found, also when the data is shorter than the text.
int indexOf (const juce::MemoryBlock& data, const juce::String& what, size_t from)
{
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto* needle = what.toRawUTF8();
    const auto n = (size_t) what.getNumBytesAsUTF8();

    for (size_t i = from; i + n <= data.getSize(); ++i)
        if (memcmp (bytes + i, needle, n) == 0)
            return (int) i;
    return -1;
}

// Adds to the request what it can read, part by part. If the body breaks off, the parts found so
// far stay.
void parseMultipart (const juce::MemoryBlock& body, const juce::String& boundary, ServiceStandIn::Request& request)
{
    // In the body, each boundary has two dashes in front that the header's boundary value lacks.
    const auto delimiter = "--" + boundary;
    auto pos = indexOf (body, delimiter, 0);

    // At most one part per delimiter found; ends at the closing delimiter or the end of the data.
    while (pos >= 0)
    {
        const auto partStart = (size_t) pos + (size_t) delimiter.getNumBytesAsUTF8();
        // Two more dashes after the delimiter mark the last one; fewer than two bytes left also
        // ends the loop.
        if (partStart + 2 > body.getSize()
            || memcmp (static_cast<const char*> (body.getData()) + partStart, "--", 2) == 0)
            break;

        const auto headerEnd = indexOf (body, "\r\n\r\n", partStart);
        // The line break before a delimiter belongs to the delimiter, so it is searched for along
        // with it and stays out of the part's data.
        const auto next = indexOf (body, "\r\n" + delimiter, partStart);
        if (headerEnd < 0 || next < 0 || headerEnd > next)
            break;

        const auto headers = juce::StringArray::fromLines (
            juce::String::fromUTF8 (static_cast<const char*> (body.getData()) + partStart, headerEnd - (int) partStart)
                .trim());
        const auto disposition = headerValue (headers, "Content-Disposition");

        ServiceStandIn::Part part;
        part.name = headerParameter (disposition, "name");
        part.fileName = headerParameter (disposition, "filename");
        part.contentType = headerValue (headers, "Content-Type");
        part.data.append (static_cast<const char*> (body.getData()) + headerEnd + 4, (size_t) (next - (headerEnd + 4)));

        // A part without a file name is a plain form field and is listed with the others, so
        // field() finds it. Uploaded files are found in parts alone.
        if (! disposition.containsIgnoreCase ("filename="))
        {
            request.fieldNames.add (part.name);
            request.fieldValues.add (part.data.toString());
        }
        request.parts.add (part);
        // Steps over the line break, so pos is at the dashes of the delimiter, as the top of the
        // loop expects.
        pos = next + 2;
    }
}
} // namespace

//==============================================================================
juce::String ServiceStandIn::Request::field (const juce::String& name) const
{
    // Returns the first value if a name occurs more than once. A missing field and an empty one
    // look the same.
    const auto i = fieldNames.indexOf (name);
    return i < 0 ? juce::String() : fieldValues[i];
}

ServiceStandIn::Reply ServiceStandIn::Reply::json (const juce::String& text, int status)
{
    Reply r;
    r.status = status;
    // The length is in UTF-8 bytes, not characters, and leaves out the closing zero.
    // Content-Length is later taken from this size.
    r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return r;
}

// Has no body; write() turns location into the Location header.
ServiceStandIn::Reply ServiceStandIn::Reply::redirect (const juce::String& address)
{
    Reply reply;
    reply.status = 302;
    reply.contentType = "text/plain";
    reply.location = address;
    return reply;
}

ServiceStandIn::Reply ServiceStandIn::Reply::bytes (const juce::MemoryBlock& data, const juce::String& contentType,
                                                    int status)
{
    Reply r;
    r.status = status;
    r.contentType = contentType;
    // Copy-assigning an empty MemoryBlock trips the sanitizer in the framework: assign a copy instead.
    r.body = juce::MemoryBlock (data);
    return r;
}

//==============================================================================
/** One of the stand-in's connection threads, all started with it: each takes the next accepted connection, reads
    one request (bounded), records it, answers and closes, then waits for the next. */
class ServiceStandIn::Connection : public juce::Thread
{
public:
    explicit Connection (ServiceStandIn& s) : juce::Thread ("Stand-in connection"), server (s) {}

    // Stopped here and not in the base class, because run() uses the socket and the server
    // reference, which must still exist while the thread ends.
    ~Connection() override { stopThread (stopTimeoutMs); }

    void run() override
    {
        while (! threadShouldExit())
        {
            connection = server.takeAcceptedConnection();

            if (connection == nullptr)
            {
                // Ends early when run() of the server calls notify. The 100 ms limit makes the
                // thread look at the queue again in any case.
                wait (100);
                continue;
            }

            Request request;
            // An incomplete, oversized or malformed request is neither recorded nor answered; the
            // connection is just closed.
            if (readRequest (request))
            {
                // Must come before the wait, or waitForRequests couldn't see a request that is
                // being held.
                server.record (request);
                if (server.waitWhileHeld (request) && ! threadShouldExit())
                    write (server.answer (request));
            }
            // One request per connection, which fits the "Connection: close" that write() sends.
            connection->close();
            connection.reset();
        }
    }

private:
    /** Waits for data in short steps, so a stop ends the connection at once; false after idleTimeoutMs of silence. */
    bool waitForData()
    {
        for (int waited = 0; waited < idleTimeoutMs && ! threadShouldExit(); waited += 50)
        {
            const auto ready = connection->waitUntilReady (true, 50);
            // Zero means nothing came in this step; a negative value is a socket error and gives
            // false.
            if (ready != 0)
                return ready > 0;
        }
        return false;
    }

    // Adds whatever has arrived, up to one chunk, without waiting for the chunk to fill. False
    // means silence, an error, a stop or a client that hung up.
    bool readMore (juce::MemoryBlock& received)
    {
        char chunk[16384];
        if (! waitForData())
            return false;
        const auto n = connection->read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            return false;
        received.append (chunk, (size_t) n);
        return true;
    }

    bool readRequest (Request& request)
    {
        juce::MemoryBlock received;
        int headerEnd = -1;

        // Searches from the start each time, so an end of headers split between two chunks is
        // still found.
        while ((headerEnd = indexOf (received, "\r\n\r\n", 0)) < 0)
            if ((int) received.getSize() > maxHeaderBytes || ! readMore (received))
                return false;

        const auto lines = juce::StringArray::fromLines (received.toString().substring (0, headerEnd));
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
        const auto headers = juce::StringArray (lines.begin() + 1, lines.size() - 1);
        // A missing header reads as 0, so a plain GET has an empty body.
        const auto contentLength = headerValue (headers, "Content-Length").getIntValue();

        // The request line needs method, target and version. The size is checked before any more
        // of the body is read.
        if (requestLine.size() < 3 || contentLength < 0 || contentLength > maxBodyBytes)
            return false;

        // curl waits for this before sending a large body.
        if (headerValue (headers, "Expect").equalsIgnoreCase ("100-continue"))
            connection->write ("HTTP/1.1 100 Continue\r\n\r\n", 25);

        // Part of the body may have come with the headers. With headerEnd at 200 and a length of
        // 50, reading stops once 254 bytes are there.
        while ((int) received.getSize() < headerEnd + 4 + contentLength)
            if (! readMore (received))
                return false;

        juce::MemoryBlock body (static_cast<const char*> (received.getData()) + headerEnd + 4, (size_t) contentLength);
        const auto target = requestLine[1];

        request.method = requestLine[0];
        request.path = target.upToFirstOccurrenceOf ("?", false, false);
        request.contentType = headerValue (headers, "Content-Type");
        request.body = body.toString();

        // Query fields go in first, so field() prefers them to body fields of the same name.
        if (target.contains ("?"))
            addFormFields (target.fromFirstOccurrenceOf ("?", false, false), request.fieldNames, request.fieldValues);

        // Multipart parsing works on the raw bytes, not on the text in request.body. Any other
        // POST body is read as form fields, whatever its content type.
        if (request.contentType.startsWithIgnoreCase ("multipart/form-data"))
            parseMultipart (body, headerParameter (request.contentType, "boundary"), request);
        else if (request.method == "POST")
            addFormFields (request.body, request.fieldNames, request.fieldValues);

        return true;
    }

    void write (const Reply& reply)
    {
        // The reason text is coarse: 404 goes out as "404 Error".
        const auto reason = reply.status == 302 ? " Found" : (reply.status < 400 ? " OK" : " Error");
        const auto location = reply.location.isNotEmpty() ? "\r\nLocation: " + reply.location : juce::String();
        const auto head = "HTTP/1.1 " + juce::String (reply.status) + reason + "\r\nContent-Type: " + reply.contentType
                          + location + "\r\nContent-Length: " + juce::String ((juce::int64) reply.body.getSize())
                          + "\r\nConnection: close\r\n\r\n";
        connection->write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
        if (reply.body.getSize() > 0)
            connection->write (reply.body.getData(), (int) reply.body.getSize());
    }

    // Outlives this thread, because the server's destructor deletes the connections before its own
    // members go.
    ServiceStandIn& server;
    std::unique_ptr<juce::StreamingSocket> connection;
};

//==============================================================================
ServiceStandIn::ServiceStandIn (int port)
    : juce::Thread ("Service stand-in"), catalogue (std::make_unique<StandInCatalogue>())
{
    // Started at once, so a burst of requests is served without waiting for threads to be made.
    for (int i = 0; i < maxConnections; ++i)
        connections.add (new Connection (*this))->startThread();

#if JUCE_LINUX || JUCE_MAC
    // A client that hangs up (a cancelled request) must not kill the process while we answer it.
    std::signal (SIGPIPE, SIG_IGN);
#endif
    // Port 0 lets the system pick a free one. The port must be bound before the base address is
    // built from it, and the accepting thread starts last.
    listener.createListener (port, "127.0.0.1");
    catalogue->setBaseAddress (getBaseAddress());
    startThread();
}

ServiceStandIn::ServiceStandIn (TextReplyFunction replyForEveryPath) : ServiceStandIn (0)
{
    // The threads are already running by now, so even here the lock is needed.
    const juce::ScopedLock sl (lock);
    catchAll = std::move (replyForEveryPath);
}

ServiceStandIn::~ServiceStandIn()
{
    // Set first, so a request that is being held gives up and its thread can end.
    stopping = true;
    signalThreadShouldExit();
    // Wakes the accepting thread, which may be blocked waiting for a connection.
    listener.close();
    // The accepting thread has to end before the connections are cleared, since it goes through
    // that list to notify them.
    stopThread (stopTimeoutMs);

    // Every connection thread is asked first, so they end together; each is then waited for. (The framework's
    // thread pool gave its threads half a second, and killed one that a busy machine let run later.)
    for (auto* connection : connections)
        connection->signalThreadShouldExit();
    connections.clear();
}

juce::String ServiceStandIn::getBaseAddress() const
{
    return getPort() > 0 ? "http://127.0.0.1:" + juce::String (getPort()) + "/" : juce::String();
}

int ServiceStandIn::getPort() const
{
    return listener.getBoundPort();
}

// An empty handler removes the entry, so the endpoint falls back to the other sources in answer().
void ServiceStandIn::setHandler (const juce::String& endpoint, Handler handler)
{
    const juce::ScopedLock sl (lock);
    if (handler)
        handlers[endpoint] = std::move (handler);
    else
        handlers.erase (endpoint);
}

void ServiceStandIn::setReply (const juce::String& endpoint, const juce::String& json, int status)
{
    setHandler (endpoint, [json, status] (const Request&) { return Reply::json (json, status); });
}

void ServiceStandIn::addFile (const juce::String& path, const juce::MemoryBlock& data, const juce::String& contentType,
                              int status)
{
    const juce::ScopedLock sl (lock);
    // Replaces an earlier file at the same path. Served for GET only, and a handler for the same
    // endpoint goes first.
    files[path] = Reply::bytes (data, contentType, status);
}

StandInCatalogue& ServiceStandIn::getCatalogue()
{
    return *catalogue;
}

juce::Array<ServiceStandIn::Request> ServiceStandIn::getRequests() const
{
    // Returns a copy, so the caller can go through it while connection threads add more.
    const juce::ScopedLock sl (lock);
    return requests;
}

juce::Array<ServiceStandIn::Request> ServiceStandIn::getRequests (const juce::String& endpoint) const
{
    juce::Array<Request> result;
    for (const auto& r : getRequests())
        if (r.endpoint() == endpoint)
            result.add (r);
    return result;
}

void ServiceStandIn::clearRequests()
{
    const juce::ScopedLock sl (lock);
    requests.clear();
}

// Checks every 5 ms and counts requests to all endpoints since the last clearRequests(). Returns
// true at once if enough are there already.
bool ServiceStandIn::waitForRequests (int n, int timeoutMs) const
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

void ServiceStandIn::hold (const juce::String& endpoint)
{
    {
        // The name is stored before held is set, so it is in place once the hold takes effect. An
        // empty name holds every endpoint.
        const juce::ScopedLock sl (lock);
        heldEndpoint = endpoint;
    }
    held = true;
}

void ServiceStandIn::release()
{
    held = false;
}

// False means the server is stopping and no answer should be sent.
bool ServiceStandIn::waitWhileHeld (const Request& request) const
{
    juce::String endpoint;
    {
        const juce::ScopedLock sl (lock);
        endpoint = heldEndpoint;
    }
    if (endpoint.isNotEmpty() && request.endpoint() != endpoint)
        return ! stopping;

    // A hold that is never released ends after about holdTimeoutMs, and the request is then
    // answered as usual.
    for (int waited = 0; held && ! stopping && waited < holdTimeoutMs; waited += 5)
        juce::Thread::sleep (5);
    return ! stopping;
}

void ServiceStandIn::record (const Request& request)
{
    const juce::ScopedLock sl (lock);
    requests.add (request);
}

// Looks for an answer in a fixed order: handler, file for a GET, the reply for every path, then
// the catalogue.
ServiceStandIn::Reply ServiceStandIn::answer (const Request& request)
{
    Handler handler;
    TextReplyFunction textReply;
    {
        const juce::ScopedLock sl (lock);
        // Copied under the lock and called after it is let go, so a slow handler doesn't block the
        // other threads. Several threads may run the same handler at once.
        textReply = catchAll;
        if (auto h = handlers.find (request.endpoint()); h != handlers.end())
            handler = h->second;
        else if (auto f = files.find (request.endpoint()); f != files.end() && request.method == "GET")
            return f->second;
    }

    if (handler)
        return handler (request);
    if (textReply)
        return Reply::json (textReply (request));
    return catalogue->answer (request);
}

void ServiceStandIn::run()
{
    while (! threadShouldExit())
    {
        // Blocks until a client connects. Closing the listener makes it return null, which ends
        // the thread.
        std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());
        if (socket == nullptr || threadShouldExit())
            return;

        {
            const juce::ScopedLock sl (lock);
            accepted.push_back (std::move (socket));
        }

        // Wakes all of them, though just one gets the socket; the rest find the queue empty and
        // wait again. A busy thread looks at the queue when it has finished.
        for (auto* connection : connections)
            connection->notify();
    }
}

// Hands out sockets in the order they came and returns null at once if there are none. The waiting
// is done in Connection::run().
std::unique_ptr<juce::StreamingSocket> ServiceStandIn::takeAcceptedConnection()
{
    const juce::ScopedLock sl (lock);

    if (accepted.empty())
        return {};

    auto next = std::move (accepted.front());
    accepted.pop_front();
    return next;
}
