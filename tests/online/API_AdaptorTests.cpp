#include <gtest/gtest.h>

#include <cstdlib>

#include "ServiceStandIn.h"
#include "core/shared/MySharedData.h"
#include "online/API_Adaptor.h"
#include "support/TestSupport.h"

struct API_AdaptorTestAccess
{
    static API_Adaptor::ResponseList& cache (API_Adaptor& client) { return client.responses; }
};

namespace
{
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

juce::URL address (const juce::String& path)
{
    return API_Adaptor::makeAddress (path);
}
} // namespace

// A queued request reaches the service form-encoded; the worker stores the reply as a tree, calls the
// callback on its own thread and sends a change message.
TEST (API_Adaptor, QueuedPostIsStoredAndReported)
{
    ServiceStandIn server ([] (const ServiceStandIn::Request&)
                           { return juce::String (R"({"email":"ann@x.org","id":7})"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());

    API_Adaptor client;
    ChangeCounter changes;
    client.addChangeListener (&changes);
    std::atomic<int> calls { 0 };
    std::atomic<bool> calledOnWorker { false };
    client.setResponseCallback (
        [&]
        {
            calledOnWorker = juce::Thread::getCurrentThread() == &client;
            ++calls;
        });

    EXPECT_FALSE (client.getUserInfo ("ann@x.org", false).isValid());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return changes.count > 0; }));

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].path, "/registration/get_user_info/");
    EXPECT_EQ (requests[0].body, "user_email=ann%40x.org");

    EXPECT_EQ (calls.load(), 1);
    EXPECT_TRUE (calledOnWorker.load());
    const auto reply = client.getLastResponse();
    EXPECT_EQ (reply.url.toString (false), server.getBaseAddress() + "registration/get_user_info/");
    EXPECT_EQ (reply.tree.getType().toString(), "response");
    EXPECT_EQ (reply.tree["email"].toString(), "ann@x.org");
    EXPECT_EQ ((int) reply.tree["id"], 7);
    client.removeChangeListener (&changes);
}

// Fields go out in the order they were added: form-encoded without files, multipart with them (the
// fields first, then the file parts with their names, file names and content types).
TEST (API_Adaptor, RequestsAreEncodedAsFormOrMultipartInFieldOrder)
{
    ServiceStandIn server ([] (const ServiceStandIn::Request&) { return juce::String ("{}"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    const auto form = address ("form/")
                          .withParameter ("z", "last & first")
                          .withParameter ("a", "1")
                          .withParameter ("m", juce::CharPointer_UTF8 ("\xc3\xbc=+"));
    client.fetch (form, true);

    juce::TemporaryFile upload (".txt");
    ASSERT_TRUE (upload.getFile().replaceWithText ("preset body"));
    const auto multipart = address ("multi/")
                               .withParameter ("name", "Warm")
                               .withParameter ("id", "3")
                               .withFileToUpload ("preset_file", upload.getFile(), "txt");
    client.addRequest (multipart, API_Adaptor::postRequest);
    ASSERT_TRUE (server.waitForRequests (2));

    const auto requests = server.getRequests();
    EXPECT_TRUE (requests[0].contentType.startsWith ("application/x-www-form-urlencoded"));
    EXPECT_EQ (requests[0].fieldNames.joinIntoString ("|"), "z|a|m");
    EXPECT_EQ (requests[0].fieldValues.joinIntoString ("|"),
               juce::String (juce::CharPointer_UTF8 ("last & first|1|\xc3\xbc=+")));

    EXPECT_TRUE (requests[1].contentType.startsWith ("multipart/form-data; boundary="));
    EXPECT_EQ (requests[1].fieldNames.joinIntoString ("|"), "name|id");
    EXPECT_EQ (requests[1].fieldValues.joinIntoString ("|"), "Warm|3");
    ASSERT_EQ (requests[1].parts.size(), 3);
    const auto file = requests[1].parts[2];
    EXPECT_EQ (file.name, "preset_file");
    EXPECT_EQ (file.fileName, upload.getFile().getFileName());
    EXPECT_EQ (file.contentType, "txt");
    EXPECT_EQ (file.data.toString(), "preset body");
}

// While a request is in flight, the same address with the same fields queues once; other fields
// queue again. Every queued request is then worked off, one per worker start.
TEST (API_Adaptor, DuplicateRequestsQueueOnce)
{
    ServiceStandIn server ([] (const ServiceStandIn::Request&) { return juce::String ("{}"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    server.hold();
    client.addRequest (address ("a/").withParameter ("k", "0"), API_Adaptor::postRequest);
    ASSERT_TRUE (server.waitForRequests (1));

    client.addRequest (address ("a/").withParameter ("k", "1"), API_Adaptor::postRequest);
    client.addRequest (address ("a/").withParameter ("k", "1"), API_Adaptor::postRequest);
    client.addRequest (address ("a/").withParameter ("k", "1"), API_Adaptor::downloadRequest, "/tmp/x");
    client.addRequest (address ("a/").withParameter ("k", "2"), API_Adaptor::postRequest);
    EXPECT_EQ (client.getNumQueuedRequests(), 2);

    server.release();
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&] {
            return server.getRequests().size() == 3 && ! client.isThreadRunning() && client.getNumQueuedRequests() == 0;
        }));
    const auto requests = server.getRequests();
    EXPECT_EQ (requests[1].body, "k=1");
    EXPECT_EQ (requests[2].body, "k=2");
    // One reply per path: the last one stored.
    ASSERT_EQ (client.getResponses().size(), 1);
    EXPECT_EQ (client.getLastResponse().url.getParameterValues()[0], "2");
}

// The cache keeps one reply per path, removes by exact fields and ages replies out after 5000 ms,
// also across a wrap-around of the millisecond counter.
TEST (API_Adaptor, CacheReplacesRemovesAndAges)
{
    API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
    API_Adaptor client;
    auto& cache = API_AdaptorTestAccess::cache (client);

    client.storeResponse (address ("p/").withParameter ("id", "1"), "{}");
    client.storeResponse (address ("p/").withParameter ("id", "2"), "{}");
    client.storeResponse (address ("q/").withParameter ("id", "1"), "{}");
    client.storeResponse (address ("r/"), "file:///tmp/x");
    ASSERT_EQ (client.getResponses().size(), 2);
    EXPECT_EQ (client.getResponses()[0].url.getParameterValues()[0], "2");

    API_Adaptor::Response other;
    other.url = address ("q/").withParameter ("id", "3");
    client.removeResponse (other);
    EXPECT_EQ (client.getResponses().size(), 2);
    client.removeResponse (client.getResponses()[1]);
    EXPECT_EQ (client.getResponses().size(), 1);

    struct Case
    {
        juce::uint32 receivedAt;
        juce::uint32 ageMs;
        bool kept;
    };
    const auto now = juce::Time::getMillisecondCounter();
    for (const auto c : { Case { now, 5000, true }, Case { now, 5001, false }, Case { now, 0, true },
                          // Stored just before the counter wrapped round, purged just after.
                          Case { 0xfffffff0u, 4000, true }, Case { 0xfffffff0u, 6000, false } })
    {
        SCOPED_TRACE ("age " + juce::String (c.ageMs) + " from " + juce::String ((juce::int64) c.receivedAt));
        client.clearAll();
        client.storeResponse (address ("p/"), "{}");
        cache.getReference (0).receivedAt = c.receivedAt;
        client.purgeOldResponses (c.receivedAt + c.ageMs);
        EXPECT_EQ (client.getNumResponses(), c.kept ? 1 : 0);
    }
}

// Replies leave the client as deep copies: a consumer changing its copy changes nobody else's.
TEST (API_Adaptor, RepliesAreHandedOutAsDeepCopies)
{
    API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
    API_Adaptor client;
    client.storeResponse (address ("p/"), R"({"name":"n","pack":{"id":1}})");

    auto list = client.getResponses();
    list.getReference (0).tree.setProperty ("name", "changed", nullptr);
    list.getReference (0).tree.getChild (0).setProperty ("id", 2, nullptr);
    auto last = client.getLastResponse();
    last.tree.removeAllChildren (nullptr);
    client.getResponse (0).tree.setProperty ("name", "again", nullptr);

    const auto fresh = client.getResponse (0);
    EXPECT_EQ (fresh.tree["name"].toString(), "n");
    EXPECT_EQ ((int) fresh.tree.getChild (0)["id"], 1);
    EXPECT_FALSE (fresh.tree == API_AdaptorTestAccess::cache (client).getReference (0).tree);
    EXPECT_EQ (client.getResponse (5).tree.getType().toString(), "response");
}

// fetch: synchronous stores, notifies and returns the reply at once; queued returns an empty reply and
// the stored reply follows through the worker.
TEST (API_Adaptor, FetchSynchronousAndQueued)
{
    ServiceStandIn server;
    server.setReply ("news/", R"([{"headline":"h"}])");
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;
    ChangeCounter changes;
    client.addChangeListener (&changes);

    const auto now = client.fetch (address ("news/").withParameter ("OS", "Windows"), true);
    EXPECT_EQ (now.tree.getChild (0)["headline"].toString(), "h");
    EXPECT_EQ (client.getNumResponses(), 1);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return changes.count == 1; }));

    client.clearAll();
    const auto later = client.fetch (address ("news/"), false);
    EXPECT_TRUE (later.text.isEmpty());
    EXPECT_EQ (later.tree.getNumChildren(), 0);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return changes.count >= 2 && client.getNumResponses() == 1; }));
    EXPECT_EQ (client.getLastResponse().tree.getChild (0)["headline"].toString(), "h");
    EXPECT_EQ (server.getRequests().size(), 2);
    client.removeChangeListener (&changes);
}

// A client asked to stop cancels the request in flight: the worker ends well within its time-out while
// the service still holds the request, only that request's reply is dropped, and replies stored
// meanwhile by other threads stay. Destroying a client with a request in flight ends just as fast.
TEST (API_Adaptor, StoppingCancelsTheRequestInFlight)
{
    ServiceStandIn server ([] (const ServiceStandIn::Request&) { return juce::String (R"({"late":1})"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());

    {
        API_Adaptor client;
        server.hold();
        client.addRequest (address ("slow/"), API_Adaptor::longPostRequest);
        ASSERT_TRUE (server.waitForRequests (1));

        const auto start = juce::Time::getMillisecondCounter();
        client.signalThreadShouldExit();
        client.storeResponse (address ("meanwhile/"), R"({"kept":1})");
        EXPECT_TRUE (client.stopThread (30000));
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1500u);

        server.release();
        pumpMessageLoop (200);
        ASSERT_EQ (client.getNumResponses(), 1);
        EXPECT_EQ (client.getLastResponse().url.toString (false), server.getBaseAddress() + "meanwhile/");
        EXPECT_FALSE (client.busy.load());
    }

    server.hold();
    auto client = std::make_unique<API_Adaptor>();
    client->addRequest (address ("slow/").withParameter ("n", "2"), API_Adaptor::postRequest);
    ASSERT_TRUE (server.waitForRequests (2));
    const auto start = juce::Time::getMillisecondCounter();
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1500u);
    server.release();
}

// Synchronous account requests give an invalid tree when no JSON came (no connection, empty body,
// text, an HTTP error), so callers can tell that from a refusal, which is a valid tree.
TEST (API_Adaptor, AccountRepliesTellNoReplyFromRefusal)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    struct Case
    {
        const char* body;
        int status;
        bool valid;
    };
    for (const auto c :
         { Case { R"({"name":"Ann"})", 200, true }, Case { R"({"error_message":"Unknown user"})", 200, true },
           Case { "", 200, false }, Case { "<html>busy</html>", 200, false }, Case { "{}", 500, false } })
    {
        SCOPED_TRACE (c.body);
        server.setReply ("registration/get_user_info/", c.body, c.status);
        const auto tree = client.getUserInfo ("ann@x.org", true);
        EXPECT_EQ (tree.isValid(), c.valid);
        if (c.valid)
        {
            EXPECT_EQ (tree.getType().toString(), "userData");
        }
    }
    EXPECT_TRUE (client.getResponses().isEmpty());

    API_Adaptor::setBaseAddress ("http://127.0.0.1:1/");
    EXPECT_FALSE (client.getUserInfo ("ann@x.org", true).isValid());
}

// The base address: the test setting, then FERVANE_SERVICE_URL, then the settings, then the product's
// address; https anywhere, plain http only to a loopback host, anything else sends nothing.
TEST (API_Adaptor, BaseAddressSourcesAndTheHttpsRule)
{
    struct Case
    {
        const char *test, *environment, *setting, *expected;
    };
    const Case cases[] = {
        { "", "", "", "https://api.quillmere.com/" },
        { "", "", "https://settings.example/api", "https://settings.example/api/" },
        { "", "https://env.example/", "https://settings.example/", "https://env.example/" },
        { "http://127.0.0.1:8000", "https://env.example/", "", "http://127.0.0.1:8000/" },
        { "http://localhost:8000/", "", "", "http://localhost:8000/" },
        { "http://[::1]:8000/", "", "", "http://[::1]:8000/" },
        { "HTTPS://Upper.example/", "", "", "HTTPS://Upper.example/" },
        { "http://api.quillmere.com/", "", "", "" },
        { "", "http://10.0.0.1/", "", "" },
        { "", "", "http://settings.example/", "" },
        { "http://127.0.0.1.evil.example/", "", "", "" },
        { "http://127.0.0.1@evil.example/", "", "", "" },
        { "ftp://127.0.0.1/", "", "", "" },
        { "file:///tmp/", "", "", "" },
        { "127.0.0.1:8000", "", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.test) + " | " + c.environment + " | " + c.setting);
        API_Adaptor::setBaseAddress (c.test);
        setenv ("FERVANE_SERVICE_URL", c.environment, 1);
        API_Adaptor::setSettingsBaseAddress (c.setting);
        EXPECT_EQ (API_Adaptor::getBaseAddress(), juce::String (c.expected));
        EXPECT_EQ (API_Adaptor::makeAddress ("customer/login/").isEmpty(), juce::String (c.expected).isEmpty());
    }
    unsetenv ("FERVANE_SERVICE_URL");

    // A refused address is never contacted, also when a caller built it by hand.
    ServiceStandIn server;
    API_Adaptor::setBaseAddress ("http://api.quillmere.com/");
    API_Adaptor client;
    const auto reply = client.fetch (juce::URL ("http://example.invalid/customer/login/"), true);
    EXPECT_TRUE (reply.text.isEmpty());
    EXPECT_TRUE (server.getRequests().isEmpty());
}

// The identity that requests send is a snapshot of the shared account tree, following its changes on
// the message thread; a worker never reads the live tree.
TEST (API_Adaptor, IdentityFollowsTheAccountTree)
{
    juce::ValueTree account ("userData");
    API_Adaptor::setUserData (account);
    EXPECT_FALSE (API_Adaptor::getIdentity().hasEmail);
    EXPECT_EQ (API_Adaptor::getIdentity().id, -1);

    account.setProperty ("email", "ann@x.org", nullptr);
    account.setProperty ("id", 7, nullptr);
    juce::ValueTree child ("Fervane5");
    account.appendChild (child, nullptr);
    child.setProperty ("email", "other@x.org", nullptr);
    auto identity = API_Adaptor::getIdentity();
    EXPECT_EQ (identity.email, "ann@x.org");
    EXPECT_EQ (identity.id, 7);
    EXPECT_TRUE (identity.isSignedInEmail());

    account.setProperty ("email", MySharedData::signedOutEmail, nullptr);
    EXPECT_FALSE (API_Adaptor::getIdentity().isSignedInEmail());
    account.removeAllProperties (nullptr);
    identity = API_Adaptor::getIdentity();
    EXPECT_FALSE (identity.hasEmail);
    EXPECT_EQ (identity.id, -1);

    // A queued download sends what the snapshot holds.
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    account.setProperty ("email", "bo@x.org", nullptr);
    API_Adaptor client;
    client.downloadPreset ("Warm", "Fervane 5", "");
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_EQ (server.getRequests()[0].field ("user_email"), "bo@x.org");
}

// A synchronous request hands back the reply it stored, also when the reply callback has already
// taken it out of the cache and another reply is cached: never the newest cached one instead.
TEST (API_Adaptor, SynchronousRequestsReturnTheReplyTheyStored)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    // An unrelated reply waits in the cache.
    client.storeResponse (address ("presets/get_preset/"), R"({"id":103,"name":"Crunch Bus"})");

    // Like the processor's reply table, the callback removes what it handled.
    client.setResponseCallback (
        [&client]
        {
            const auto newest = client.getLastResponse();
            if (! newest.url.toString (false).endsWith ("get_preset/"))
                client.removeResponse (newest);
        });

    const auto fetched = client.fetch (address ("clip/get_audio_info/").withParameter ("id", "201"), true);
    EXPECT_EQ ((int) fetched.tree["id"], 201);
    EXPECT_EQ (fetched.tree["title"].toString(), "Kick 01");
    EXPECT_TRUE (fetched.url.toString (false).endsWith ("clip/get_audio_info/"));

    const auto clip = client.getClipInfo (202, true, false);
    EXPECT_EQ ((int) clip.tree["id"], 202);

    const auto byName = client.getClipInfo ("Kick 01.wav", true);
    EXPECT_EQ ((int) byName["id"], 201);

    // Only the unrelated reply is left, untouched.
    ASSERT_EQ (client.getNumResponses(), 1);
    EXPECT_EQ ((int) client.getLastResponse().tree["id"], 103);
    client.setResponseCallback (nullptr);
}

// A synchronous request made on a job thread ends with that thread's stop request instead of
// holding the thread until the service answers.
TEST (API_Adaptor, SynchronousRequestOnAThreadEndsWithItsStopRequest)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    server.hold();

    struct Job : juce::Thread
    {
        Job() : juce::Thread ("job") {}
        void run() override { reply = client.fetch (API_Adaptor::makeAddress ("presets/get_preset/"), true); }
        API_Adaptor client;
        API_Adaptor::Response reply;
    } job;

    job.startThread();
    ASSERT_TRUE (server.waitForRequests (1));

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (job.stopThread (30000)) << "the job had to be killed";
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u);
    EXPECT_EQ (job.reply.tree.getNumProperties(), 0);
    server.release();
}

// The worker leaves the queue's timer to the message thread (ThreadSanitizer reports the worker reading
// the timer's state while the message thread starts it otherwise): requests queued in pairs, the second
// while the worker starts on the first, are all answered.
TEST (API_Adaptor, TheWorkerLeavesTheQueueTimerToTheMessageThread)
{
    ServiceStandIn server ([] (const ServiceStandIn::Request&) { return juce::String ("{}"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());

    API_Adaptor client;
    constexpr int pairs = 6;
    for (int i = 0; i < pairs; ++i)
    {
        for (int j = 0; j < 2; ++j)
            client.addRequest (address ("presets/get_pack/").withParameter ("pack_id", juce::String (2 * i + j)),
                               API_Adaptor::postRequest);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return server.getRequests().size() == 2 * (i + 1); }));
    }
    EXPECT_TRUE (
        pumpMessageLoopUntil ([&] { return client.getNumQueuedRequests() == 0 && ! client.isThreadRunning(); }));
}
