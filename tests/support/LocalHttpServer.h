#pragma once

#include <functional>
#include <juce_core/juce_core.h>

/** A one-connection-at-a-time HTTP server on 127.0.0.1 for service-client tests: records each
    request's path and body and answers with the reply function's JSON. While held, a request is
    answered only after release(). */
class LocalHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String path;
        juce::String body;
    };

    using ReplyFunction = std::function<juce::String (const Request&)>;

    explicit LocalHttpServer (ReplyFunction reply);
    ~LocalHttpServer() override;

    /** "http://127.0.0.1:<port>/". */
    juce::String getBaseAddress() const;

    /** Requests received so far. */
    juce::Array<Request> getRequests() const;
    /** Waits until n requests have arrived (answered or held). */
    bool waitForRequests (int n, int timeoutMs = 10000) const;

    /** Holds every following request until release(). */
    void hold();
    void release();

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);

    ReplyFunction reply;
    juce::StreamingSocket listener;
    mutable juce::CriticalSection lock;
    juce::Array<Request> requests;
    juce::WaitableEvent released { true };
};
