#pragma once

#include <memory>
#include <juce_core/juce_core.h>

/*  One HTTP request of the service client, following redirects itself so that every hop keeps to the
    address rule of the first (API_Adaptor::isAllowedServiceAddress: https, or plain http to a loopback
    host); the framework's own following would take a chain anywhere. At most maxRedirects hops: 301, 302
    and 303 turn a POST into a GET without its fields, 307 and 308 send it again with them. A refused hop, a
    redirect without an address and a longer chain fail the request, with the reason in getFailureReason
    (also written to the log).

    connect and the reads run on one thread; cancel may be called from any other thread meanwhile.
*/
class ServiceConnection
{
public:
    /** A request of url (its fields in the body when usePost, else in the query); nothing is sent yet. */
    ServiceConnection (const juce::URL& url, bool usePost, int connectionTimeoutMs);
    ~ServiceConnection();

    /** Opens the address, following redirects; true once the head of a reply that is not a redirect has
        arrived (whatever its status). Calling thread. */
    bool connect();

    /** The final reply's status; 0 before connect or without a reply. */
    int getStatusCode() const { return statusCode; }
    /** The final reply's body, after a successful connect; null otherwise. Calling thread. */
    juce::WebInputStream* getStream() { return succeeded ? stream.get() : nullptr; }
    /** The address that gave the final reply (or the last one tried). */
    juce::URL getFinalAddress() const { return address; }
    /** Why connect failed; empty after a success. */
    juce::String getFailureReason() const { return failure; }

    /** Stops a connect or read in progress and any later one. Any thread. */
    void cancel();

    /** Redirects followed at most before a request fails. */
    static constexpr int maxRedirects = 5;

    /** The address a "Location" names, resolved against the address that sent it: absolute,
        scheme-relative ("//host/p"), host-relative ("/p") or relative to its folder ("p", "../p"). */
    static juce::String resolveLocation (const juce::URL& from, const juce::String& location);

private:
    bool fail (const juce::String& reason);

    juce::URL address;
    bool post;
    const int timeoutMs;
    int statusCode = 0;
    bool succeeded = false;
    juce::String failure;

    juce::CriticalSection lock;
    bool cancelled = false;
    std::unique_ptr<juce::WebInputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (ServiceConnection)
};
