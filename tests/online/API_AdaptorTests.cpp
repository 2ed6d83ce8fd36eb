#include <gtest/gtest.h>

#include "online/API_Adaptor.h"
#include "online/JsonToJuceReader.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

namespace
{
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

juce::URL address (const juce::String& path) { return API_Adaptor::makeAddress (path); }
} // namespace

// A queued request reaches the service form-encoded; the worker stores the reply as a tree, calls the
// callback on its own thread and sends a change message.
TEST (API_Adaptor, QueuedPostIsStoredAndReported)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return juce::String (R"({"email":"ann@x.org","id":7})"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());

    API_Adaptor client;
    ChangeCounter changes;
    client.addChangeListener (&changes);
    std::atomic<int> calls { 0 };
    std::atomic<bool> calledOnWorker { false };
    client.setResponseCallback ([&]
                                {
                                    calledOnWorker = juce::Thread::getCurrentThread() == &client;
                                    ++calls;
                                });

    EXPECT_FALSE (client.getUserInfo ("ann@x.org", false).isValid());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return changes.count > 0; }));

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1);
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

// While a request is in flight, the same address with the same fields queues once; other fields
// queue again. Every queued request is then worked off, one per worker start.
TEST (API_Adaptor, DuplicateRequestsQueueOnce)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return juce::String ("{}"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    server.hold();
    client.addRequest (address ("a/").withParameter ("k", "0"), API_Adaptor::postRequest);
    ASSERT_TRUE (server.waitForRequests (1));

    client.addRequest (address ("a/").withParameter ("k", "1"), API_Adaptor::postRequest);
    client.addRequest (address ("a/").withParameter ("k", "1"), API_Adaptor::postRequest);
    client.addRequest (address ("a/").withParameter ("k", "2"), API_Adaptor::postRequest);
    EXPECT_EQ (client.getNumQueuedRequests(), 2);

    server.release();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return server.getRequests().size() == 3 && ! client.isThreadRunning()
                                                    && client.getNumQueuedRequests() == 0; }));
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

    struct Case { juce::uint32 ageMs; bool kept; };
    for (const auto c : { Case { 5000, true }, Case { 5001, false }, Case { 0, true } })
    {
        SCOPED_TRACE ("age " + juce::String (c.ageMs));
        client.clearAll();
        client.storeResponse (address ("p/"), "{}");
        // Unsigned arithmetic: an arrival "in the future" of a wrapped counter still ages correctly.
        client.responses.getReference (0).receivedAt = juce::Time::getMillisecondCounter() - c.ageMs;
        client.purgeOldResponses();
        EXPECT_EQ (client.responses.size(), c.kept ? 1 : 0);
    }
}

// A synchronous user-info request returns the reply as a "userData" tree and caches nothing.
TEST (API_Adaptor, SynchronousUserInfo)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return juce::String (R"({"name":"Ann"})"); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    const auto tree = client.getUserInfo ("ann@x.org", true);
    EXPECT_EQ (tree.getType().toString(), "userData");
    EXPECT_EQ (tree["name"].toString(), "Ann");
    EXPECT_TRUE (client.getResponses().isEmpty());
}

// The reply trees keep the service readers' layout: object keys reversed, arrays in order.
TEST (JsonToJuceReader, ConvertsObjectsAndArrays)
{
    juce::ValueTree tree ("response");
    ASSERT_TRUE (JsonToJuceReader().parse (
        R"({"name":"n","id":7,"presets":["a","b"],"producer":{"id":3},"items":[{"a":1},{"b":2}],"rows":[[1,2],[3]]})", tree));

    EXPECT_EQ (tree.getPropertyName (0).toString(), "id");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "name");
    EXPECT_TRUE (tree["id"].isInt());
    ASSERT_EQ (tree.getNumChildren(), 4);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "rows");
    EXPECT_EQ (tree.getChild (0).getChild (0)["1"].toString(), "2");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "items");
    EXPECT_EQ ((int) tree.getChild (1).getChild (1)["b"], 2);
    EXPECT_EQ ((int) tree.getChild (2)["id"], 3);
    EXPECT_EQ (tree.getChild (3)["1"].toString(), "b");

    juce::ValueTree untouched ("response");
    EXPECT_FALSE (JsonToJuceReader().parse ("not json", untouched));
    EXPECT_TRUE (JsonToJuceReader().parse ("", untouched));
    EXPECT_EQ (untouched.getNumProperties() + untouched.getNumChildren(), 0);
}
