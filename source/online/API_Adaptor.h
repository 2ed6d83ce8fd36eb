#pragma once

#include <atomic>
#include <functional>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "core/replies/ServiceResponse.h"
#include "core/shared/ContentLimits.h"

class ServiceConnection;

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
    using Response = ServiceResponse;

    using ResponseList = juce::Array<Response, juce::CriticalSection>;

    /** Content-search parameters; copies and assignments take every field. */
    /** What a search asks for. Code sets it; a number no kind has asks for nothing. */
    enum class QueryKind : int
    {
        clipsAndClipPacks = 0,
        clipPacks = 1,
        presetsAndPresetPacks = 2,
        presetPacks = 3
    };

    /** True for the kinds that search audio clips or their packs (every number below 2). */
    static constexpr bool isClipKind (QueryKind kind) noexcept { return static_cast<int> (kind) < 2; }

    struct SearchQuery
    {
        juce::String search;
        /** Product whose content is searched (the processor's name, e.g. "Fervane 5"). */
        juce::String productName;
        /** Artist by name, used when artistId is -1. */
        juce::String artistName;
        int artistId = -1;
        juce::String genre;
        /** Pack by name, used when packId is -1. */
        juce::String packName;
        int packId = -1;
        float bpmLow = 0.0f;
        float bpmHigh = 0.0f;
        juce::String type;
        bool searchOnline = true;
        bool searchLocal = true;
        bool ownedOnly = false;
        int page = 1;
        int numPages = 1;
        QueryKind kind = QueryKind::clipsAndClipPacks;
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
        and returns that reply (not whatever is newest in the cache by then: the reply callback may
        have removed it, or another reply may have come in). Queued: queues the POST and returns an
        empty reply. */
    Response fetch (const juce::URL& url, bool synchronous);

    /** Asks for the account of email ("registration/get_user_info/", field "user_email").
        Synchronous: POSTs (6000 ms) and returns the reply as a tree "userData", not cached; an
        invalid tree when no JSON reply came. Queued: returns an invalid tree; the reply arrives
        through the cache. */
    juce::ValueTree getUserInfo (const juce::String& email, bool synchronous);

    //==============================================================================
    // Account operations: synchronous ones return the reply as a tree of their own type, not cached;
    // an invalid tree when no JSON reply came.

    /** "customer/register/" (6000 ms): tree "response". */
    juce::ValueTree createAccount (const juce::String& email, const juce::String& userName,
                                   const juce::String& password);
    /** "customer/login/" (8000 ms): tree "response". */
    juce::ValueTree login (const juce::String& email, const juce::String& password);
    /** "customer/google_login/" (8000 ms), exchanging the browser sign-in's code (with the run's proof-key
        verifier as "code_verifier" when given): tree "tree". */
    juce::ValueTree googleLogin (const juce::String& code, const juce::String& redirectUri,
                                 const juce::String& codeVerifier = {});
    /** "registration/get_user_info/" by "user_id"; sends nothing for an id below 1. Synchronous
        (5000 ms): tree "userData"; queued: an invalid tree, the reply comes through the cache. */
    juce::ValueTree getUserInfo (int userId, bool synchronous);
    /** "registration/set_user_info/" (3000 ms): "user_email", then every property of info whose text
        is not empty. True when the service answered without an error. */
    bool setUserInfo (const juce::ValueTree& info);
    /** "registration/upload_profile_image/" (10000 ms): the picture as "profile_image" (image/jpeg) and
        "user_email". Toasts "Profile Updated", or the refusal / "connection error" (also for no reply)
        and then sends an error e-mail. True when updated. Any thread but the message thread (panels go
        through a ServiceCall). */
    bool uploadProfileImage (const juce::File& image);

    //==============================================================================
    // Catalogue and store operations.

    /** "presets/get_preset/" by "preset_id" and the signed-in "user_email" (fetch). */
    Response getPreset (int presetId, bool synchronous);
    /** "presets/get_preset/" by "preset_name", "product_name" and the signed-in "user_email" (fetch). */
    Response getPreset (const juce::String& productName, const juce::String& presetName, bool synchronous);
    /** Queues "presets/get_pack/" by "id". */
    void requestPresetPack (int packId);
    /** Queues "presets/get_pack/" by "product_name" and "pack_name". */
    void requestPresetPack (const juce::String& productName, const juce::String& packName);
    /** Queues "clip/get_pack_info/" by "id". */
    void requestClipPackInfo (int packId);
    /** Queues "clip/get_pack_info/" by "name". */
    void requestClipPackInfo (const juce::String& packName);
    /** "clip/get_audio_info/" by "id", "owned" = "1" when owned, and "email" when set; nothing for an id of
        0 or less. Synchronous (3000 ms): stored in the cache without a change message, and returned;
        queued (or nothing sent): an empty reply. */
    Response getClipInfo (int clipId, bool synchronous, bool owned);
    /** "clip/get_audio_info/" by "pack" (when given), "email" (when the account has one) and "filename"
        (cleaned); nothing for an empty name. Synchronous (3000 ms): stored, change message, returns a
        copy of the stored reply's tree; queued: an invalid tree. */
    juce::ValueTree getClipInfo (const juce::String& fileName, bool synchronous, const juce::String& pack = {});
    /** Buys a preset ("presets/purchase/", 20000 ms, reply also cached). Not signed in: toast "Not Logged
        In!" and false. A reply with "balance" updates the account's balance, toasts "Purchase Complete!"
        and returns true; "Already Owned" returns true quietly; anything else is toasted and false.
        Any thread but the message thread (the browser buys through a ServiceCall). A failure's reason goes
        to failure when given ("the service did not answer", the service's own message, "sign in first"). */
    bool purchasePreset (int presetId, juce::String* failure = nullptr);
    /** Buys a pack ("presets/purchase_pack/") the same way; every refusal is toasted and false. */
    bool purchasePack (int packId, juce::String* failure = nullptr);
    /** Queues "clip/purchase/"; nothing for -1; not signed in: toast "Not Logged In!". */
    void purchaseClip (int clipId);
    /** "presets/upload_preset/" (fetch): the preset's properties (without "state" and "owned", empty names
        and texts), "asset_id" of its "asset" child when not -1, the file as "preset_file" (txt) and
        "user_email". */
    Response uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile, bool synchronous);
    /** Queues "updates/get_all_current_versions/" for "Windows". */
    void requestCurrentVersions();
    /** Developer accounts: queues a new pack picture ("presets/pack/update/", or "clips/pack/update/" for a
        clip pack) with "id", "user_email" and the picture as "pack_image", then asks for the pack again.
        The service refuses every other account. */
    void updatePackImage (int packId, const juce::File& image, bool clipPack);

    //==============================================================================
    // Searches (queued). The four that take a query make it the client's query first.

    void searchAudio (const SearchQuery& q);
    void searchClipPacks (const SearchQuery& q);
    void getPresets (const SearchQuery& q);
    void searchPresetPacks (const SearchQuery& q);
    /** The clips of one pack, page by page. */
    void searchAudioInPack (int packId, int page);
    /** The presets of one pack. */
    void getPresetsInPack (int packId);
    /** Clears first when asked, makes q the client's query and sends the searches its kind implies. */
    void search (const SearchQuery& q, bool clearFirst);
    /** Asks for the next page of the current query, when there is one. */
    void searchNextPage();

    /** The current content-search parameters (message thread). */
    SearchQuery query;

    //==============================================================================
    // Reports.

    /** Once per process: queues the usage record ("usage/start_session/"). Message thread. */
    void startSession (const juce::String& productName, float version);
    /** Once per process: uploads the crash log "crashLog" of the user data root from the message thread
        and deletes it; nothing when this client is gone by then. */
    void sendCrashLog();
    /** Sends an error e-mail ("send_error_email/", 5000 ms) on the calling thread; the reply is ignored. */
    static void sendErrorEmail (const juce::String& subject, const juce::String& message);
    /** The platform text of the reports: the system's name and " (64)" or " (32)". */
    static juce::String getPlatformText();
    /** The crash log file of the user data root. */
    static juce::File getCrashLogFile();

    //==============================================================================
    // Downloads: GET requests with the fields in the query, at most maxDownloads at once (further ones
    // wait for a slot), written under the final name + ".tmp" and moved into place when complete; a
    // finished file is reported as a cached reply whose address is the file's ("file:") and whose text is
    // its full path. Only https links, or plain http to a loopback host, are downloaded.

    /** The local cache file of a service address: "presets/download_preset/" maps to the user Presets
        folder / "product_name" / "preset_name" + ".fx" (with a "preset_id": servicePresetCopy); any other address to the user Downloads folder /
        its path, decoded, with "_" and "+" made spaces. Empty, "." and ".." segments and drive parts are
        dropped, each segment becomes a legal file name, and a result outside its folder is refused (an
        empty File). With the fallback, a preview ("..._p.mp3") maps to an existing audio file of the same
        base name when there is one. Any thread. */
    static juce::File getLocalFileForURL (const juce::URL& url, bool useLibraryFallback = false);

    /** Downloads an address to its local file unless that file is being downloaded. Any thread. */
    void downloadFile (const juce::URL& url);
    /** Drops the reply of the request in flight (the worker is asked to stop), then downloads the address. */
    void downloadFile (const juce::String& urlText);
    /** Queues the download of an address to a file, unless a download to that file is unfinished. */
    void queueDownload (const juce::URL& url, const juce::File& target);

    /** Queues the download of a preset ("presets/download_preset/") to presetDownloadTarget, the name in its
        display form; returns that target (empty when the names make none). Any thread. */
    juce::File downloadPreset (const juce::String& presetName, const juce::String& productName,
                               const juce::String& packFolder);

    /** Queues the download of the service's preset of that id ("presets/download_preset/" with its
        "preset_id") to servicePresetCopy; returns that target (empty when the names make none). For a
        preset whose name another preset on this computer has: its copy never lands among the musician's
        files. Any thread. */
    juce::File downloadPresetById (int presetId, const juce::String& presetName, const juce::String& productName);

    /** The user Downloads folder / "Shared Presets" / product / id / preset + ".fx": the service's copy of a
        preset kept apart from the Presets folders (no search lists it, no index takes it). Empty when a
        name cleans to nothing or the id is not positive. */
    static juce::File servicePresetCopy (int presetId, const juce::String& presetName, const juce::String& productName);
    /** "presets/download_preset/" for a preset name (display form) and product, with the signed-in account's
        e-mail, by which the service decides whether the preset may be downloaded. */
    static juce::URL presetDownloadAddress (const juce::String& presetName, const juce::String& productName);

    /** The user Presets folder / product / pack / preset + ".fx" (no pack: the product's folder);
        names pass the preset path cleaning. Empty when a name cleans to nothing. */
    static juce::File presetDownloadTarget (const juce::String& presetName, const juce::String& productName,
                                            const juce::String& packFolder);

    /** Asks for a clip's links ("clip/get_audio_info/", 10000 ms, not cached) and downloads its
        "download_link", else its "preview_link". Nothing for -1. */
    void downloadClip (int clipId, const juce::String& pack, bool owned);

    /** True while a queued, waiting or running download has target as its final or temporary file; an
        empty target matches any download. Any thread. */
    bool isDownloading (const juce::File& target = {}) const;

    /** Downloads queued, waiting for a slot or running: what consumers throttle on. Any thread. */
    int getNumUnfinishedDownloads() const;

    /** Downloads running at once; further ones wait for a free slot. */
    static constexpr int maxDownloads = 32;

    /** Largest download in bytes: a longer one (as announced, or as it arrives) fails and leaves nothing.
        ContentLimits::maxDownloadBytes unless a test lowers it. Any thread. */
    std::atomic<juce::int64> maxDownloadBytes { ContentLimits::maxDownloadBytes };

    //==============================================================================
    /** Converts and caches one reply, replacing cached replies of the same path, then calls the
        reply callback on this thread. Returns a copy of the stored reply. Skipped (an empty reply)
        for text that begins with "file". Any thread. */
    Response storeResponse (const juce::URL& url, const juce::String& text);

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
    /** Asks for nothing more, without waiting: empties the queue and the cache, stops the queue's timer and
        asks the worker to stop (its request in flight is cancelled). Afterwards the client may be destroyed on
        another thread, where its destructor waits for the worker and the download slots. Message thread. */
    void cancelAll();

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
    static constexpr int setUserInfoTimeoutMs = 3000;
    static constexpr int clipInfoTimeoutMs = 3000;
    static constexpr int crashLogTimeoutMs = 4000;
    static constexpr int userInfoByIdTimeoutMs = 5000;
    static constexpr int errorEmailTimeoutMs = 5000;
    static constexpr int createAccountTimeoutMs = 6000;
    static constexpr int loginTimeoutMs = 8000;
    static constexpr int profileImageTimeoutMs = 10000;
    static constexpr int downloadClipTimeoutMs = 10000;
    static constexpr int purchaseTimeoutMs = 20000;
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
        empty text without a connection, with an HTTP error status or when cancelled. Given the
        worker's client, the stream is cancelled by a stop request of that worker; otherwise, on a
        framework thread (a processor's job thread), by a stop request of that thread, so a
        synchronous request never holds a stopping thread past its time-out. */
    static juce::String post (const juce::URL& url, int timeoutMs, API_Adaptor* worker = nullptr);

    /** The body parsed into a tree of the given type; an invalid tree when the body is empty or
        not JSON, so callers can tell "no reply" from a refusal. */
    static juce::ValueTree parseReply (const juce::String& body, const juce::Identifier& type);

    class DownloadSlot;

    /** The worker's part of a download: applies the naming and skipping rules and hands it to a slot, or
        lets it wait for one. */
    void startDownload (const Request& request);
    /** Performs one download on a slot's thread: GET, status 200, bytes through the temporary file, move
        into place, report. False when it failed or was cancelled. */
    bool performDownload (const Request& request, DownloadSlot& slot);
    /** A slot's next waiting download (under downloadLock), or false. */
    bool takeWaitingDownload (Request& next);

    /** A purchase on the calling thread: the common steps of purchasePreset and purchasePack. */
    bool purchase (const juce::String& path, const juce::String& idField, int id, bool alreadyOwnedIsSuccess,
                   juce::String* failure);
    /** Posts the crash log (message thread). */
    void uploadCrashLogFile (const juce::URL& url);
    /** Sets a property of the shared account tree, on the message thread (posted from other threads). */
    static void setAccountProperty (const juce::Identifier& name, const juce::var& value);
    /** A search with the e-mail-if-set identity added, queued. */
    void queueWithEmail (juce::URL url);

    juce::Array<Request> requests;
    /** Target path of the download the worker is handing to a slot (under requestLock). */
    juce::String runningDownloadTarget;
    juce::CriticalSection requestLock;
    juce::OwnedArray<DownloadSlot> downloadSlots;
    /** Downloads waiting for a free slot, oldest first (under downloadLock). */
    juce::Array<Request> waitingDownloads;
    juce::CriticalSection downloadLock;
    ResponseList responses;
    std::function<void()> responseCallback;

    /** Starts the queue's timer on the message thread for a worker (the timer is the message thread's). */
    class QueueTimerStarter : public juce::AsyncUpdater
    {
    public:
        explicit QueueTimerStarter (API_Adaptor& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.keepQueueTimerRunning(); }

    private:
        API_Adaptor& owner;
    };
    /** Message thread: the queue's timer runs. */
    void keepQueueTimerRunning();
    QueueTimerStarter queueTimerStarter { *this };
    juce::CriticalSection callbackLock;
    /** The worker's request in flight, cancelled by a stop request. */
    ServiceConnection* inFlight = nullptr;
    juce::CriticalSection inFlightLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};

/** The local cache file of a service address: the same mapping as API_Adaptor::getLocalFileForURL, so the
    browser finds every file where the client stored it. Any thread. */
juce::File resolveDownloadCachePath (const juce::URL& url);
