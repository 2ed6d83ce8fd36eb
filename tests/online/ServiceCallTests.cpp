#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "ServiceStandIn.h"
#include "online/API_Adaptor.h"
#include "online/PanelClient.h"
#include "online/ServiceCall.h"
#include "support/TestSupport.h"

// A request runs on the call's thread and its reply step on the message thread, after start returned; a
// second start while one runs sends nothing; queued requests run one after another in order.
TEST (ServiceCall, RepliesArriveOnTheMessageThreadOneRequestAtATime)
{
    ServiceStandIn standIn;
    API_Adaptor::setBaseAddress (standIn.getBaseAddress());
    ServiceCall call;
    int stateChanges = 0;
    call.onStateChange = [&] { ++stateChanges; };

    standIn.hold();
    std::atomic<bool> requestOnMessageThread { true };
    juce::ValueTree reply;
    bool replyOnMessageThread = false;
    ASSERT_TRUE (call.start (
        [&]() -> ServiceCall::ReplyStep
        {
            requestOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            API_Adaptor client;
            const auto r = client.login ("ann", "secret");
            return [&, r]
            {
                replyOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                reply = r;
            };
        }));
    EXPECT_TRUE (call.isRunning());
    EXPECT_EQ (stateChanges, 1);
    EXPECT_FALSE (call.start ([] { return ServiceCall::ReplyStep(); })) << "a second request while one runs";

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return standIn.getRequests().size() == 1; }));
    pumpMessageLoop (50);
    EXPECT_FALSE (reply.isValid());
    standIn.release();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! call.isRunning(); }));
    EXPECT_FALSE (requestOnMessageThread.load());
    EXPECT_TRUE (replyOnMessageThread);
    EXPECT_EQ ((int) reply["id"], 7);
    EXPECT_EQ (stateChanges, 2);
    EXPECT_EQ (standIn.getRequests ("customer/login/").size(), 1);

    // Edits all go out, in order, one at a time.
    standIn.clearRequests();
    juce::StringArray applied;
    for (const auto* name : { "first", "second", "third" })
        call.queue (
            [name]() -> ServiceCall::ReplyStep
            {
                API_Adaptor client;
                client.setUserInfo (juce::ValueTree ("userInfo").setProperty ("headline", name, nullptr));
                return [] {};
            });
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! call.isRunning(); }));
    const auto sent = standIn.getRequests ("registration/set_user_info/");
    ASSERT_EQ (sent.size(), 3);
    EXPECT_EQ (sent[0].field ("headline"), "first");
    EXPECT_EQ (sent[2].field ("headline"), "third");
    API_Adaptor::setBaseAddress ({});
}

// The owner going while its request waits on the service: the request is cancelled, the destructor returns
// at once and the late reply step never runs.
TEST (ServiceCall, DestructionCancelsTheRequestAndDropsItsReply)
{
    ServiceStandIn standIn;
    API_Adaptor::setBaseAddress (standIn.getBaseAddress());
    auto ran = std::make_shared<std::atomic<int>> (0);
    auto call = std::make_unique<ServiceCall>();
    standIn.hold();
    call->start (
        [ran]() -> ServiceCall::ReplyStep
        {
            API_Adaptor client;
            client.login ("ann", "secret");
            return [ran] { ++*ran; };
        });
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return standIn.getRequests().size() == 1; }));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    call.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0) << "the destructor waited for the service";
    standIn.release();
    pumpMessageLoop (300);
    EXPECT_EQ (ran->load(), 0);
    API_Adaptor::setBaseAddress ({});
}

// A panel's client going while its request waits on the service and another is queued: closing never waits
// for the service (the request is cancelled and ends on its own), the queued request is never sent, and the
// panel hears nothing more.
TEST (PanelClient, ClosingCancelsWithoutWaitingAndSendsNothingMore)
{
    ServiceStandIn standIn;
    API_Adaptor::setBaseAddress (standIn.getBaseAddress());
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++heard; }
        int heard = 0;
    } listener;

    auto client = std::make_unique<PanelClient> (listener);
    standIn.hold();
    (*client)->fetch (API_Adaptor::makeAddress ("marketing/get_news/"), false);
    (*client)->requestCurrentVersions();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return standIn.getRequests().size() == 1; }));
    pumpMessageLoop (200);

    MessageStallProbe probe;
    pumpMessageLoop (100);
    probe.reset();
    client.reset();
    pumpMessageLoop (100);
    const auto stall = probe.mostBlockedStall();
    // Waiting for the cancelled request's thread sleeps out the socket's wait (about a second).
    EXPECT_LT (stall.blockedBesidesDiskMs(), 300.0) << "closing waited for the service: " << stall.describe();

    standIn.release();
    pumpMessageLoop (1500);
    EXPECT_EQ (standIn.getRequests ("updates/get_all_current_versions/").size(), 0) << "the queued request went out";
    EXPECT_EQ (standIn.getRequests().size(), 1);
    EXPECT_EQ (listener.heard, 0);
    API_Adaptor::setBaseAddress ({});
}

// The stall probe tells a service wait from busy work: a request made on the message thread while the
// stand-in holds its reply shows as blocked time on the network, about as long as the hold; as long a spell
// of work on the message thread shows as time on a core or in the run queue, hardly blocked at all. The
// same request through a call leaves the message thread off the network.
TEST (ServiceCall, TheStallProbeTellsAServiceWaitFromBusyWork)
{
    ServiceStandIn standIn;
    API_Adaptor::setBaseAddress (standIn.getBaseAddress());
    MessageStallProbe probe;
    constexpr double spellMs = 400.0;

    std::vector<std::thread> releasers;
    // The reply comes a spell after the request arrived.
    const auto holdForASpell = [&]
    {
        standIn.clearRequests();
        standIn.hold();
        releasers.emplace_back (
            [&standIn]
            {
                standIn.waitForRequests (1);
                juce::Thread::sleep ((int) spellMs);
                standIn.release();
            });
    };
    const auto onMessageThread = [&] (std::function<void()> work)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        probe.reset();
        juce::MessageManager::callAsync (
            [work, done]
            {
                work();
                *done = true;
            });
        EXPECT_TRUE (pumpMessageLoopUntil ([done] { return done->load(); }));
        pumpMessageLoop (10);
    };

    holdForASpell();
    onMessageThread (
        []
        {
            API_Adaptor client;
            client.login ("ann", "secret");
        });
    const auto waited = probe.mostBlockedStall();
    EXPECT_GT (waited.blockedMs, spellMs * 0.75) << waited.describe();
    EXPECT_GT (waited.networkMs, spellMs * 0.5) << waited.describe();
    EXPECT_GE (waited.wallMs, waited.blockedMs);

    onMessageThread (
        []
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + spellMs;
            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
            }
        });
    const auto worked = probe.longestStall();
    EXPECT_LT (worked.blockedMs, 50.0) << worked.describe();
    EXPECT_LT (worked.networkMs, 1.0) << worked.describe();
    EXPECT_LT (probe.mostBlockedStall().blockedMs, 50.0) << probe.mostBlockedStall().describe();
    EXPECT_GT (worked.onCpuMs + worked.runQueueMs, spellMs * 0.75) << worked.describe();

    ServiceCall call;
    bool replied = false;
    holdForASpell();
    probe.reset();
    call.start (
        [&replied]() -> ServiceCall::ReplyStep
        {
            API_Adaptor client;
            client.login ("ann", "secret");
            return [&replied] { replied = true; };
        });
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return replied; }));
    const auto offThread = probe.mostNetworkStall();
    EXPECT_LT (offThread.networkMs, 50.0) << offThread.describe();

    for (auto& t : releasers)
        t.join();
    API_Adaptor::setBaseAddress ({});
}
