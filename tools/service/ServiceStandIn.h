#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <juce_data_structures/juce_data_structures.h>

class StandInCatalogue;

/*  A local stand-in of the vendor's REST service for tests and manual runs: an HTTP/1.1 server bound
    to 127.0.0.1 on a free port that serves several connections at once, records every request
    (method, path, fields in order, multipart parts) and answers from, in this order, the scripted
    handler of the path, the static file map (GET), a catch-all reply function, and the catalogue
    (StandInCatalogue), which answers every endpoint the client knows with the JSON its readers expect.

    Every wait is bounded (a connection is dropped after idleTimeoutMs of silence, a held request waits at most
    the hold time-out); the destructor closes the listener and ends every connection, waiting for each
    connection's thread (none is killed), so the server stops with its owner. Only loopback traffic:
    nothing else is ever bound or contacted.
*/
class ServiceStandIn : private juce::Thread
{
public:
    /** One multipart part (fields without file name are also in the fields). */
    struct Part
    {
        juce::String name, fileName, contentType;
        juce::MemoryBlock data;
    };

    /** One received request. */
    struct Request
    {
        juce::String method;
        /** Path without the query, starting with "/" (e.g. "/customer/login/"). */
        juce::String path;
        /** The form fields in the order sent: the query's for GET, the body's (form or multipart) for POST. */
        juce::StringArray fieldNames, fieldValues;
        juce::Array<Part> parts;
        juce::String contentType;
        /** The raw body as text. */
        juce::String body;

        /** The value of the first field of that name; empty when missing. */
        juce::String field (const juce::String& name) const;
        bool hasField (const juce::String& name) const { return fieldNames.contains (name); }
        /** The endpoint path relative to the base address ("customer/login/"). */
        juce::String endpoint() const { return path.substring (1); }
    };

    /** One answer. */
    struct Reply
    {
        int status = 200;
        juce::String contentType { "application/json" };
        juce::MemoryBlock body;
        /** Sent as the "Location" header when not empty (a redirect). */
        juce::String location;

        static Reply json (const juce::String& text, int status = 200);
        /** A "302 Found" to address. */
        static Reply redirect (const juce::String& address);
        static Reply bytes (const juce::MemoryBlock& data, const juce::String& contentType, int status = 200);
    };

    using Handler = std::function<Reply (const Request&)>;
    using TextReplyFunction = std::function<juce::String (const Request&)>;

    /** A stand-in answering from its catalogue, on port (0: a free one). */
    explicit ServiceStandIn (int port = 0);
    /** A stand-in answering every request that has no handler or file with the function's JSON (status 200). */
    explicit ServiceStandIn (TextReplyFunction replyForEveryPath);
    ~ServiceStandIn() override;

    /** "http://127.0.0.1:<port>/"; empty when no port could be bound. */
    juce::String getBaseAddress() const;
    int getPort() const;

    /** Answers requests to endpoint (e.g. "customer/login/") with handler; an empty handler removes it. */
    void setHandler (const juce::String& endpoint, Handler handler);
    /** Answers requests to endpoint with fixed JSON and status. */
    void setReply (const juce::String& endpoint, const juce::String& json, int status = 200);
    /** Serves data for GET requests of path (relative, e.g. "media/a.wav"), whatever the query. */
    void addFile (const juce::String& path, const juce::MemoryBlock& data,
                  const juce::String& contentType = "application/octet-stream", int status = 200);

    /** The accounts, products, presets, packs and clips the stand-in answers from. */
    StandInCatalogue& getCatalogue();

    /** Requests received so far, in arrival order. */
    juce::Array<Request> getRequests() const;
    /** The requests to one endpoint. */
    juce::Array<Request> getRequests (const juce::String& endpoint) const;
    void clearRequests();
    /** Waits until n requests have arrived (answered or held). */
    bool waitForRequests (int n, int timeoutMs = 30000) const;

    /** Holds every following request until release() (or at most holdTimeoutMs); with an endpoint (e.g.
        "presets/download_preset/"), only the requests to it. */
    void hold (const juce::String& endpoint = {});
    void release();

    static constexpr int holdTimeoutMs = 30000;
    static constexpr int idleTimeoutMs = 30000;
    /** Connections served at once, each on one of the stand-in's threads (a further one waits its turn). */
    static constexpr int maxConnections = 40;
    /** How long stopping waits for each thread; every wait of theirs ends on a stop well before. */
    static constexpr int stopTimeoutMs = 30000;

private:
    class Connection;

    void run() override;
    Reply answer (const Request& request);
    /** The oldest accepted connection that no thread serves yet, or null. */
    std::unique_ptr<juce::StreamingSocket> takeAcceptedConnection();
    void record (const Request& request);
    bool waitWhileHeld (const Request& request) const;

    juce::StreamingSocket listener;
    /** Made and started with the stand-in, stopped by its destructor. */
    juce::OwnedArray<Connection> connections;
    /** Accepted connections waiting for a thread (under lock). */
    std::deque<std::unique_ptr<juce::StreamingSocket>> accepted;
    std::unique_ptr<StandInCatalogue> catalogue;
    TextReplyFunction catchAll;

    mutable juce::CriticalSection lock;
    juce::Array<Request> requests;
    std::map<juce::String, Handler> handlers;
    std::map<juce::String, Reply> files;
    std::atomic<bool> held { false };
    /** The endpoint hold() holds, empty for all; set before held. */
    juce::String heldEndpoint;
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE (ServiceStandIn)
};
