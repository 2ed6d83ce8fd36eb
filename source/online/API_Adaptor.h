#pragma once

#include <atomic>
#include <functional>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/*  Client of the vendor's REST service. Each consumer owns one. Synchronous operations run the POST
    on the calling thread; queued operations append a request that the worker thread "API connection"
    performs, one request per thread start; each reply is stored in the reply cache (one per endpoint
    path, aged out after 5000 ms), then the reply callback runs on the storing thread and a change
    message follows. The queue and cache locks are held only to copy, append or remove one element,
    never across a network call. Replies handed out are deep copies: no reply tree is shared between
    threads.

    Stopping the worker (stopThread, or the destructor) first cancels the request in flight, so the
    thread ends within its time-out; only that request's reply is dropped.

    The base address is read at each request: setBaseAddress (tests), else the environment variable
    FERVANE_SERVICE_URL, else the "serviceAddress" setting, else the product's address. It must be
    https, or plain http to a loopback host; otherwise nothing is sent.

    The signed-in identity is a locked snapshot of the shared account tree, refreshed on the thread
    that changes the tree (the message thread); workers never read the live tree.
*/
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    private juce::Timer,
                    private juce::Thread::Listener
{
public:
    enum RequestKind
    {
        postRequest = 1,
        downloadRequest = 3,
        longPostRequest = 4
    };

    /** One queued request: address with its form fields and files, kind, and a download's target path. */
    struct Request
    {
        juce::URL url;
        int kind = postRequest;
        juce::String target;
    };

    /** One cached reply. For a finished download, url is the local file's and text its full path. */
    struct Response
    {
        juce::String text;
        juce::ValueTree tree { "response" };
        juce::uint32 receivedAt = 0;
        juce::URL url;

        /** The same reply with its own copy of the tree. */
        Response deepCopy() const;
    };

    using ResponseList = juce::Array<Response, juce::CriticalSection>;

    /** Search parameters: the words to search for. */
    struct SearchQuery
    {
        juce::String searchText;
    };

    /** The signed-in account as the requests send it: a snapshot of the shared account tree. */
    struct Identity
    {
        /** The account's "email" as text (empty when missing). */
        juce::String email;
        /** True when the account tree has an "email" property (also an empty one). */
        bool hasEmail = false;
        /** The account's "id", -1 when missing. */
        int id = -1;

        /** True when email is neither empty nor the address that means that nobody is signed in. */
        bool isSignedInEmail() const;
    };

    /** A client with its worker stopped and empty queue and cache. Any thread. */
    API_Adaptor();
    /** Stops the timer and the worker (2000 ms, the request in flight cancelled first); queued
        requests are never sent. */
    ~API_Adaptor() override;

    //==============================================================================
    /** The service's base address, ending in "/"; empty when the configured address breaks the
        https / loopback rule (then nothing is sent). Any thread. */
    static juce::String getBaseAddress();
    /** Replaces the base address for the rest of the process (tests); empty text removes it. Any thread. */
    static void setBaseAddress (const juce::String& newBaseAddress);
    /** Sets the address that the settings hold ("serviceAddress"), consulted after the environment.
        Any thread. */
    static void setSettingsBaseAddress (const juce::String& address);
    /** The product's built-in service address. */
    static juce::String getDefaultBaseAddress();
    /** True for an https address, or an http address whose host is 127.0.0.1, ::1 or localhost. */
    static bool isAllowedServiceAddress (const juce::URL& url);
    /** The base address followed by an endpoint path such as "customer/login/"; an empty address
        when there is no allowed base address. */
    static juce::URL makeAddress (const juce::String& path);

    /** Points every client's identity at the shared account tree and follows its changes. Message
        thread (the thread that changes the tree). */
    static void setUserData (juce::ValueTree accountTree);
    /** A copy of the identity snapshot. Any thread. */
    static Identity getIdentity();

    //==============================================================================
    /** Queues a request unless one with the same address and fields is waiting; starts the worker,
        or restarts the 100 ms timer when it runs. Any thread. */
    void addRequest (const juce::URL& url, int kind, const juce::String& target = {});

    /** Synchronous: POSTs on the calling thread (5000 ms), stores the reply, sends a change message
        and returns the newest cached reply. Queued: queues the POST and returns an empty reply. */
    Response fetch (const juce::URL& url, bool synchronous);

    /** Asks for the account of email ("registration/get_user_info/", field "user_email").
        Synchronous: POSTs (6000 ms) and returns the reply as a tree "userData", not cached; an
        invalid tree when no JSON reply came. Queued: returns an invalid tree; the reply arrives
        through the cache. */
    juce::ValueTree getUserInfo (const juce::String& email, bool synchronous);

    //==============================================================================
    /** Queues the download of a preset ("presets/download_preset/") to presetDownloadTarget. Any
        thread. */
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packFolder);

    /** The user Presets folder / product / pack / preset + ".fx" (no pack: the product's folder);
        names pass the preset path cleaning. Empty when a name cleans to nothing. */
    static juce::File presetDownloadTarget (const juce::String& presetName, const juce::String& productName,
                                            const juce::String& packFolder);

    /** True while a queued or running download has target as its file; an empty target matches any
        download. Any thread. */
    bool isDownloading (const juce::File& target = {}) const;

    //==============================================================================
    /** Converts and caches one reply, replacing cached replies of the same path, then calls the
        reply callback on this thread. Skipped for text that begins with "file". Any thread. */
    void storeResponse (const juce::URL& url, const juce::String& text);

    /** Drops cached replies older than 5000 ms (wrap-around safe). Any thread. */
    void purgeOldResponses();
    /** The same, with "now" given as a millisecond-counter value. */
    void purgeOldResponses (juce::uint32 now);

    /** Drops every cached reply whose address with fields equals the given reply's. Any thread. */
    void removeResponse (const Response& response);

    /** Deep copies of the cache, oldest first; purges old replies first when more than nine are
        cached. The cache is not changed. Any thread. */
    void takeResponses (ResponseList& result);
    /** The same copies, returned. */
    ResponseList getResponses();
    /** A deep copy of the cached reply at index, or a default reply. Any thread. */
    Response getResponse (int index);
    /** A deep copy of the newest cached reply, or a default reply. Any thread. */
    Response getLastResponse();
    /** Number of cached replies. Any thread. */
    int getNumResponses() const;

    /** Empties the cache and the request queue. Any thread. */
    void clearAll();

    /** Number of requests waiting. Any thread. */
    int getNumQueuedRequests() const;

    /** Starts the worker when requests wait, then purges old replies. */
    virtual void checkQueue();

    /** Sets the function called after every stored reply, on the storing thread (empty by default).
        Setting it waits for a call in progress, so after clearing it no call runs. Any thread. */
    void setResponseCallback (std::function<void()> callback);

    /** True while a long POST runs. */
    std::atomic<bool> busy { false };

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** Connection time-outs in milliseconds. */
    static constexpr int postTimeoutMs = 3000;
    static constexpr int fetchTimeoutMs = 5000;
    static constexpr int userInfoTimeoutMs = 6000;
    static constexpr int longPostTimeoutMs = 150000;
    /** Age after which a cached reply is dropped. */
    static constexpr juce::uint32 maxResponseAgeMs = 5000;

private:
    friend struct API_AdaptorTestAccess;

    void run() override;
    void timerCallback() override;
    void exitSignalSent() override;

    /** POSTs url with its fields (form-encoded, or multipart when it carries files); the body, or
        empty text without a connection, with an HTTP error status or when cancelled. On the worker
        the stream can be cancelled by a stop request. */
    juce::String post (const juce::URL& url, int timeoutMs, bool cancellable);

    /** The body parsed into a tree of the given type; an invalid tree when the body is empty or
        not JSON, so callers can tell "no reply" from a refusal. */
    static juce::ValueTree parseReply (const juce::String& body, const juce::Identifier& type);

    /** Downloads request into its target through a ".tmp" file, then caches a reply whose address
        is the file's and whose text is its full path. Worker thread. */
    void performDownload (const Request& request);

    juce::Array<Request> requests;
    /** Target path of the download the worker is performing (under requestLock). */
    juce::String runningDownloadTarget;
    juce::CriticalSection requestLock;
    ResponseList responses;
    std::function<void()> responseCallback;
    juce::CriticalSection callbackLock;
    /** The worker's stream in flight, cancelled by a stop request. */
    juce::WebInputStream* inFlight = nullptr;
    juce::CriticalSection inFlightLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
