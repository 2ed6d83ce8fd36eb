/*
 * Sends form POSTs to the service, either on the calling thread or through a queue that a worker
 * empties one request per run, and turns the replies into cached trees. A queued request goes from
 * addRequest through run and post to storeResponse, which caches the reply and calls the callback;
 * the timer then starts the worker again while requests wait. The service address and the account
 * identity are shared by all clients behind one lock, while queue, cache, callback and running
 * stream each have a lock per client. The allowed-address rule is applied both when an address is
 * built and again just before sending.
 */
#include "online/API_Adaptor.h"

#include "core/shared/ClampedInt.h"
#include "online/API_AdaptorDownloadSlot.h"
#include "online/JsonToJuceReader.h"
#include "online/ServiceConnection.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "core/shared/ThreadStop.h"

namespace
{
const char* const productServiceAddress = "https://api.quillmere.com/";
const char* const serviceAddressVariable = "FERVANE_SERVICE_URL";

/** Keeps the identity snapshot in step with the shared account tree; called on the thread that
    changes the tree. */
struct IdentityFollower : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override;
};

struct ServiceSettings
{
    // Guards the two addresses, the userData handle and the identity. It is held for copies and
    // assignments, not while account properties are written.
    juce::CriticalSection lock;
    juce::String testAddress;
    juce::String settingsAddress;
    // Starts as a valid empty tree, so setAccountProperty has something to write to before
    // setUserData supplies the real account.
    juce::ValueTree userData { "userData" };
    API_Adaptor::Identity identity;
    IdentityFollower follower;
};

ServiceSettings& settings()
{
    // Built on first use, which the language makes safe when several threads arrive together.
    static ServiceSettings s;
    return s;
}

API_Adaptor::Identity readIdentity (const juce::ValueTree& tree)
{
    API_Adaptor::Identity identity;
    // A missing email also reads as empty text, so this flag is what tells "no property" from
    // "property set to empty".
    identity.hasEmail = tree.hasProperty ("email");
    identity.email = tree["email"].toString();
    identity.id = tree.hasProperty ("id") ? clampedInt (tree, "id") : -1;
    return identity;
}

void IdentityFollower::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Also called for the children's properties: the snapshot is always read from the account itself.
    auto& s = settings();
    const juce::ScopedLock sl (s.lock);
    s.identity = readIdentity (s.userData);
}

void IdentityFollower::valueTreeRedirected (juce::ValueTree& tree)
{
    valueTreePropertyChanged (tree, {});
}

/** Cancels a request when the thread it was made on is asked to stop. */
class CancelOnThreadExit : private juce::Thread::Listener
{
public:
    CancelOnThreadExit (ServiceConnection& s, juce::Thread* t) : stream (s), thread (t)
    {
        if (thread != nullptr)
            thread->addListener (this);
    }

    ~CancelOnThreadExit() override
    {
        // Removal waits for a call in progress, so the stream is never cancelled once it is gone.
        if (thread != nullptr)
            thread->removeListener (this);
    }

    // Needed beside the listener: a stop request made before registration sends no further signal
    // and shows only in this flag.
    bool isExiting() const { return thread != nullptr && thread->threadShouldExit(); }

private:
    // Runs on the thread that asks for the stop, while the stream's own thread may be blocked in
    // the connection or the read.
    void exitSignalSent() override { stream.cancel(); }

    ServiceConnection& stream;
    juce::Thread* thread;
};

juce::String withTrailingSlash (juce::String address)
{
    // Empty text stays empty; a lone "/" would no longer count as "not set".
    return address.isEmpty() || address.endsWithChar ('/') ? address : address + "/";
}
} // namespace

//==============================================================================
bool API_Adaptor::Identity::isSignedInEmail() const
{
    return email.isNotEmpty() && email != MySharedData::signedOutEmail;
}

//==============================================================================
API_Adaptor::API_Adaptor() : juce::Thread ("API connection")
{
    responses.ensureStorageAllocated (4);
    addListener (this);

    if (getCrashLogFile().existsAsFile())
        sendCrashLog();
}

API_Adaptor::~API_Adaptor()
{
    // The order matters: a pending starter would start the timer again, and a timer tick could
    // start the worker again, so each goes before what it would revive.
    queueTimerStarter.cancelPendingUpdate();
    stopTimer();
    stopThreadWithoutKilling (*this, 2000);
    // Stays registered until the worker has stopped, because the stop signal reaches
    // exitSignalSent through this registration.
    removeListener (this);
    masterReference.clear();

    // Cancels unfinished downloads: every slot is asked first, so they end together.
    for (auto* slot : downloadSlots)
        slot->signalThreadShouldExit();
    downloadSlots.clear();
}

//==============================================================================
juce::String API_Adaptor::getDefaultBaseAddress()
{
    return productServiceAddress;
}

bool API_Adaptor::isAllowedServiceAddress (const juce::URL& url)
{
    const auto text = url.toString (false);
    const auto scheme = text.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    auto authority = text.fromFirstOccurrenceOf ("://", false, false)
                         .upToFirstOccurrenceOf ("/", false, false)
                         .upToFirstOccurrenceOf ("?", false, false)
                         .upToFirstOccurrenceOf ("#", false, false);

    if (! text.contains ("://"))
        return false;

    // A user part ("http://127.0.0.1@host/") does not make a host local.
    authority = authority.fromLastOccurrenceOf ("@", false, false);
    // A bracketed IPv6 host contains colons itself, so it is cut after "]" and keeps its brackets:
    // "[::1]:8080" becomes "[::1]", the form compared below.
    const auto host = (authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                      : authority.upToFirstOccurrenceOf (":", false, false))
                          .toLowerCase();
    if (host.isEmpty())
        return false;
    if (scheme == "https")
        return true;
    return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
}

juce::String API_Adaptor::getBaseAddress()
{
    juce::String address;
    {
        auto& s = settings();
        const juce::ScopedLock sl (s.lock);
        address = s.testAddress.isNotEmpty() ? s.testAddress : juce::String();

        // A variable holding only spaces is trimmed to empty and counts as not set.
        if (address.isEmpty())
            address = juce::SystemStats::getEnvironmentVariable (serviceAddressVariable, {}).trim();
        if (address.isEmpty())
            address = s.settingsAddress;
    }

    if (address.isEmpty())
        address = productServiceAddress;

    address = withTrailingSlash (address);
    // A refused address gives empty text and does not fall back to the next candidate, so a bad
    // override stops the requests instead of sending them elsewhere.
    return isAllowedServiceAddress (juce::URL (address)) ? address : juce::String();
}

void API_Adaptor::setBaseAddress (const juce::String& newBaseAddress)
{
    auto& s = settings();
    const juce::ScopedLock sl (s.lock);
    s.testAddress = newBaseAddress.trim();
}

void API_Adaptor::setSettingsBaseAddress (const juce::String& address)
{
    auto& s = settings();
    const juce::ScopedLock sl (s.lock);
    s.settingsAddress = address.trim();
}

juce::URL API_Adaptor::makeAddress (const juce::String& path)
{
    const auto base = getBaseAddress();
    // The empty address needs no check by callers: fields may still be added to it, and post
    // returns without connecting.
    return base.isEmpty() ? juce::URL() : juce::URL (base + path);
}

void API_Adaptor::setUserData (juce::ValueTree accountTree)
{
    auto& s = settings();
    const auto identity = readIdentity (accountTree);
    const juce::ScopedLock sl (s.lock);
    // Listeners belong to this ValueTree object, so ours is removed before the assignment, which
    // would otherwise report a redirection, and is added again to follow the new tree.
    s.userData.removeListener (&s.follower);
    s.userData = accountTree;
    s.userData.addListener (&s.follower);
    // Attaching a listener reports nothing by itself, so the first snapshot is stored by hand.
    s.identity = identity;
}

void API_Adaptor::setAccountProperty (const juce::Identifier& name, const juce::var& value)
{
    // The account tree changes on the message thread only.
    const auto set = [name, value]
    {
        auto& s = settings();
        juce::ValueTree account;
        {
            const juce::ScopedLock sl (s.lock);
            // Copies only the handle, which refers to the same tree. The write happens after the
            // lock is released, because it calls the tree's listeners, and the follower still
            // hears it through userData.
            account = s.userData;
        }
        account.setProperty (name, value, nullptr);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        set();
    else
        juce::MessageManager::callAsync (set);
}

API_Adaptor::Identity API_Adaptor::getIdentity()
{
    auto& s = settings();
    const juce::ScopedLock sl (s.lock);
    return s.identity;
}

//==============================================================================
void API_Adaptor::addRequest (const juce::URL& url, int kind, const juce::String& target)
{
    // Only address and fields are compared, not kind or target. A request the worker has already
    // taken is no longer in the list, so the same one can be queued again while it runs.
    const auto key = url.toString (true);
    {
        const juce::ScopedLock sl (requestLock);
        for (int i = requests.size(); --i >= 0;)
            if (requests.getReference (i).url.toString (true) == key)
                return;
        requests.add ({ url, kind, target });
    }

    // A running worker takes no second request, so something must start it again once it ends;
    // that is the timer's task.
    if (! isThreadRunning())
        startThread();
    else if (juce::MessageManager::existsAndIsCurrentThread())
        startTimer (100);
    else
        queueTimerStarter.triggerAsyncUpdate();
}

void API_Adaptor::keepQueueTimerRunning()
{
    // Starting a running timer would begin its 100 ms anew and push the next tick back.
    if (! isTimerRunning())
        startTimer (100);
}

API_Adaptor::Response API_Adaptor::fetch (const juce::URL& url, bool synchronous)
{
    if (! synchronous)
    {
        // The queued form runs with postTimeoutMs (3000 ms), not the 5000 ms of the synchronous
        // one.
        addRequest (url, postRequest);
        return {};
    }

    // A failed POST gives empty text, which is stored like any reply, so the callback and the
    // change message follow a failure too.
    auto stored = storeResponse (url, post (url, fetchTimeoutMs));
    sendChangeMessage();
    return stored;
}

juce::ValueTree API_Adaptor::getUserInfo (const juce::String& email, bool synchronous)
{
    const auto url = makeAddress ("registration/get_user_info/").withParameter ("user_email", email);
    if (! synchronous)
    {
        addRequest (url, postRequest);
        return {};
    }

    return parseReply (post (url, userInfoTimeoutMs), "userData");
}

juce::ValueTree API_Adaptor::parseReply (const juce::String& body, const juce::Identifier& type)
{
    juce::var parsed;
    // Valid JSON that is a bare value, such as 5 or "ok", is refused as well: only an object or an
    // array can become a tree.
    if (body.trim().isEmpty() || JsonToJuceReader::parseJson (body, parsed).failed()
        || ! (parsed.isArray() || parsed.getDynamicObject() != nullptr))
        return {};

    juce::ValueTree tree (type);
    JsonToJuceReader().convertVar (parsed, tree, 0);
    return tree;
}

//==============================================================================
API_Adaptor::Response API_Adaptor::storeResponse (const juce::URL& url, const juce::String& text)
{
    if (text.startsWith ("file"))
        return {};

    // Built in place: copy-assigning a URL trips the sanitizer in the framework's MemoryBlock.
    Response response { text, juce::ValueTree ("response"), juce::Time::getMillisecondCounter(), url };
    JsonToJuceReader().parse (text, response.tree);

    // The fields are left out, so replies to "presets/get_preset/" for preset 1 and then preset 2
    // leave only the second in the cache.
    const auto path = url.toString (false);
    {
        const juce::ScopedLock sl (responses.getLock());
        for (int i = responses.size(); --i >= 0;)
            if (responses.getReference (i).url.toString (false) == path)
                responses.remove (i);
        responses.add (response);
    }

    // Taken before the callback, which may remove the reply from the cache.
    auto stored = response.deepCopy();

    {
        // The cache lock is already released, so the callback may read or remove replies. Holding
        // callbackLock lets one storing thread at a time run it.
        const juce::ScopedLock cl (callbackLock);
        if (responseCallback)
            responseCallback();
    }

    return stored;
}

void API_Adaptor::setResponseCallback (std::function<void()> callback)
{
    const juce::ScopedLock cl (callbackLock);
    responseCallback = std::move (callback);
}

void API_Adaptor::purgeOldResponses()
{
    purgeOldResponses (juce::Time::getMillisecondCounter());
}

void API_Adaptor::purgeOldResponses (juce::uint32 now)
{
    const juce::ScopedLock sl (responses.getLock());
    for (int i = responses.size(); --i >= 0;)
        if ((juce::uint32) (now - responses.getReference (i).receivedAt) > maxResponseAgeMs)
            responses.remove (i);
}

void API_Adaptor::removeResponse (const Response& response)
{
    // Fields count here, unlike in storeResponse: a newer reply of the same path with other fields
    // stays.
    const auto key = response.url.toString (true);
    const juce::ScopedLock sl (responses.getLock());
    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true) == key)
            responses.remove (i);
}

void API_Adaptor::takeResponses (ResponseList& result)
{
    if (responses.size() > 9)
        purgeOldResponses();

    // Copied into a local array first, so the cache lock and the caller's lock are never held
    // together and cannot deadlock.
    juce::Array<Response> copies;
    {
        const juce::ScopedLock sl (responses.getLock());
        copies.ensureStorageAllocated (responses.size());
        for (const auto& r : responses)
            copies.add (r.deepCopy());
    }

    const juce::ScopedLock rl (result.getLock());
    result.clearQuick();
    result.addArray (copies);
}

API_Adaptor::ResponseList API_Adaptor::getResponses()
{
    ResponseList result;
    takeResponses (result);
    return result;
}

API_Adaptor::Response API_Adaptor::getResponse (int index)
{
    const juce::ScopedLock sl (responses.getLock());
    // The lock spans both the range check and the copy, so the reply at index cannot be removed in
    // between.
    return juce::isPositiveAndBelow (index, responses.size()) ? responses.getReference (index).deepCopy() : Response();
}

API_Adaptor::Response API_Adaptor::getLastResponse()
{
    const juce::ScopedLock sl (responses.getLock());
    return responses.isEmpty() ? Response() : responses.getReference (responses.size() - 1).deepCopy();
}

int API_Adaptor::getNumResponses() const
{
    return responses.size();
}

void API_Adaptor::clearAll()
{
    // A request the worker has already taken is not affected: its reply can still enter the cache
    // afterwards, unless the worker is also asked to stop.
    responses.clear();
    const juce::ScopedLock sl (requestLock);
    requests.clear();
}

void API_Adaptor::cancelAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    clearAll();
    // The timer and its starter belong to the message thread: stopped here, they never run while the
    // client goes elsewhere.
    queueTimerStarter.cancelPendingUpdate();
    stopTimer();
    signalThreadShouldExit();
}

int API_Adaptor::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (requestLock);
    return requests.size();
}

void API_Adaptor::checkQueue()
{
    if (getNumQueuedRequests() > 0)
        startThread();
    purgeOldResponses();
}

//==============================================================================
void API_Adaptor::run()
{
    // The timer picks up what is queued after this request; only the message thread touches it. A client
    // let go (cancelAll) has it stopped for good.
    if (! threadShouldExit())
        queueTimerStarter.triggerAsyncUpdate();

    Request request;
    {
        const juce::ScopedLock sl (requestLock);
        if (! requests.isEmpty())
            request = requests.removeAndReturn (0);
        // Set under the lock that removes the request, so a reader holding requestLock finds the
        // download either in the queue or here, with no gap.
        if (request.kind == downloadRequest)
            runningDownloadTarget = request.target;
    }

    switch (request.kind)
    {
        case postRequest:
        {
            const auto body = post (request.url, postTimeoutMs, this);
            // Abandoned by a stop request: only this request's reply is dropped.
            if (threadShouldExit())
                return;
            storeResponse (request.url, body);
            break;
        }
        case longPostRequest:
        {
            busy = true;
            const auto body = post (request.url, longPostTimeoutMs, this);
            // Cleared before the reply is stored, so the reply callback already sees busy as
            // false.
            busy = false;
            if (threadShouldExit())
                return;
            storeResponse (request.url, body);
            break;
        }
        case downloadRequest:
        {
            startDownload (request);
            // Cleared only after startDownload has returned, so the target stays visible
            // throughout the handover.
            const juce::ScopedLock sl (requestLock);
            runningDownloadTarget.clear();
            break;
        }
        default: break;
    }

    // After a download request this tells only that the handover is done, not that the file has
    // arrived.
    sendChangeMessage();
}

void API_Adaptor::exitSignalSent()
{
    // A pointer that is not null under this lock refers to a live stream, since post clears it
    // under the same lock before the stream is destroyed.
    const juce::ScopedLock sl (inFlightLock);
    if (inFlight != nullptr)
        inFlight->cancel();
}

void API_Adaptor::timerCallback()
{
    // Keeps ticking until the worker has ended. With A running and B queued, the first tick after
    // A starts the worker for B, whose run starts the timer again; with nothing queued, the timer
    // stays stopped.
    if (isThreadRunning())
        return;
    stopTimer();
    checkQueue();
}

juce::String API_Adaptor::post (const juce::URL& url, int timeoutMs, API_Adaptor* worker)
{
    // Checked again because callers can pass addresses that makeAddress did not build.
    if (url.isEmpty() || ! isAllowedServiceAddress (url))
        return {};

    // Declared before cancelOnExit, so it is destroyed after it and outlives the listener that
    // refers to it.
    ServiceConnection stream (url, true, timeoutMs);

    if (worker != nullptr)
    {
        const juce::ScopedLock sl (worker->inFlightLock);
        // The stop flag is set before exitSignalSent takes this lock, so a stop request is either
        // seen here or finds the stream published below; it cannot slip between.
        if (worker->threadShouldExit())
            return {};
        worker->inFlight = &stream;
    }

    // A synchronous request on another framework thread ends with that thread's stop request.
    const CancelOnThreadExit cancelOnExit (stream, worker == nullptr ? juce::Thread::getCurrentThread() : nullptr);
    // Checked after registering, so a stop before that point shows here and a later one reaches
    // the listener. With a worker this is false, so inFlight is not left set.
    if (cancelOnExit.isExiting())
        return {};

    juce::String body;
    // A status of 400 or above leaves the body empty, which callers cannot tell from a failed
    // connection.
    if (stream.connect() && stream.getStatusCode() < 400)
        body = stream.getStream()->readEntireStreamAsString();

    if (worker != nullptr)
    {
        // Waits for a cancel in progress, then withdraws the pointer before the stream goes out of
        // scope.
        const juce::ScopedLock sl (worker->inFlightLock);
        worker->inFlight = nullptr;
    }

    return body;
}
