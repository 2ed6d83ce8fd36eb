#include <gtest/gtest.h>

#include "ServiceStandIn.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "online/ServiceConnection.h"
#include "support/TestSupport.h"

namespace
{
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

bool settle (API_Adaptor& client)
{
    return pumpMessageLoopUntil ([&] { return client.getNumUnfinishedDownloads() == 0 && ! client.isThreadRunning(); });
}

/** Where a redirect points, relative to the stand-in at port; "127.1" reaches the stand-in too, but is
    not one of the loopback names the address rule accepts for plain http, so following it shows. */
struct Target
{
    const char* name;
    juce::String (*make) (int port);
    bool allowed;
};

const Target targets[] = {
    { "same host", [] (int port) { return "http://127.0.0.1:" + juce::String (port) + "/final/"; }, true },
    { "localhost", [] (int port) { return "http://localhost:" + juce::String (port) + "/final/"; }, true },
    { "path only", [] (int) { return juce::String ("/final/"); }, true },
    { "relative", [] (int) { return juce::String ("../final/"); }, true },
    { "plain http elsewhere", [] (int port) { return "http://127.1:" + juce::String (port) + "/final/"; }, false },
    { "user part", [] (int port) { return "http://127.0.0.1@127.1:" + juce::String (port) + "/final/"; }, false },
    { "file", [] (int) { return juce::String ("file:///etc/hostname"); }, false },
};

const int redirectStatuses[] = { 301, 302, 303, 307, 308 };

ServiceStandIn::Reply redirectTo (const juce::String& address, int status)
{
    auto reply = ServiceStandIn::Reply::redirect (address);
    reply.status = status;
    return reply;
}
} // namespace

// A request that is redirected follows each hop only while it keeps to https or plain http to a loopback
// host: otherwise the request fails there and the refused host is never contacted. 301, 302 and 303 turn
// a POST into a GET without its fields; 307 and 308 send it again with them.
TEST (ServiceRedirects, EveryHopKeepsToTheAddressRule)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;
    server.setReply ("final/", R"({"arrived":1})");

    for (const auto status : redirectStatuses)
    {
        for (const auto& target : targets)
        {
            SCOPED_TRACE (juce::String (status) + " to " + target.name);
            const auto location = target.make (server.getPort());
            server.setHandler ("first/",
                               [&] (const ServiceStandIn::Request&) { return redirectTo (location, status); });
            server.clearRequests();

            const auto reply = client.fetch (API_Adaptor::makeAddress ("first/").withParameter ("n", "1"), true);

            const auto followed = server.getRequests ("final/");
            if (! target.allowed)
            {
                EXPECT_TRUE (reply.text.isEmpty());
                EXPECT_TRUE (followed.isEmpty());
                continue;
            }

            EXPECT_EQ (reply.text, R"({"arrived":1})");
            EXPECT_EQ (followed.size(), 1);
            const bool keepsPost = status == 307 || status == 308;
            if (followed.size() == 1)
            {
                EXPECT_EQ (followed[0].method, keepsPost ? "POST" : "GET");
                EXPECT_EQ (followed[0].field ("n"), keepsPost ? "1" : "");
            }
        }
    }

    // A download is a GET on every hop; a refused hop leaves no file.
    server.addFile ("media/real.wav", bytesOf ("RIFFdata"), "audio/wav");
    for (const auto status : redirectStatuses)
    {
        for (const bool allowed : { true, false })
        {
            SCOPED_TRACE (juce::String (status) + (allowed ? " allowed" : " refused"));
            const auto host = allowed ? juce::String ("127.0.0.1") : juce::String ("127.1");
            const auto name = "moved" + juce::String (status) + (allowed ? "a" : "r") + ".wav";
            server.setHandler ("media/" + name,
                               [&] (const ServiceStandIn::Request&) {
                                   return redirectTo ("http://" + host + ":" + juce::String (server.getPort())
                                                          + "/media/real.wav",
                                                      status);
                               });
            server.clearRequests();

            client.downloadFile (juce::URL (server.getBaseAddress() + "media/" + name));
            EXPECT_TRUE (settle (client));

            const auto file = UserDownloadsFolder().getChildFile ("media/" + name);
            EXPECT_EQ (file.existsAsFile(), allowed);
            if (allowed)
            {
                EXPECT_EQ (file.loadFileAsString(), "RIFFdata");
            }
            EXPECT_EQ (server.getRequests ("media/real.wav").size(), allowed ? 1 : 0);
            EXPECT_FALSE (file.getSiblingFile (name + ".tmp").exists());
        }
    }
}

// A chain of redirects ends after five hops: five arrive, a sixth fails the request before it is sent, and
// a redirect to itself ends the same way.
TEST (ServiceRedirects, AChainEndsAfterFiveHops)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;
    server.setReply ("final/", R"({"arrived":1})");

    for (int hop = 1; hop <= 6; ++hop)
    {
        const auto next = hop == 6 ? juce::String ("/final/") : "/chain/" + juce::String (hop + 1) + "/";
        server.setHandler ("chain/" + juce::String (hop) + "/",
                           [next] (const ServiceStandIn::Request&) { return redirectTo (next, 302); });
    }
    server.setHandler ("loop/", [] (const ServiceStandIn::Request&) { return redirectTo ("/loop/", 307); });

    struct Case
    {
        const char* start;
        bool arrives;
        int requests;
    };
    for (const auto c : { Case { "chain/2/", true, 6 }, Case { "chain/1/", false, 6 }, Case { "loop/", false, 6 } })
    {
        SCOPED_TRACE (c.start);
        server.clearRequests();
        const auto reply = client.fetch (API_Adaptor::makeAddress (c.start), true);
        EXPECT_EQ (reply.text.isNotEmpty(), c.arrives);
        EXPECT_EQ (server.getRequests().size(), c.requests);
    }
}

// A redirect's address is read against the address that sent it, as browsers do.
TEST (ServiceRedirects, LocationsResolveAgainstTheSendingAddress)
{
    const juce::URL from ("http://127.0.0.1:9/a/b/?x=1");
    struct Case
    {
        const char *location, *resolved;
    };
    const Case cases[] = {
        { "https://h.example/p?q", "https://h.example/p?q" },
        { "HTTP://h.example/p", "HTTP://h.example/p" },
        { "//other.example/p", "http://other.example/p" },
        { "/p?q=1", "http://127.0.0.1:9/p?q=1" },
        { "c", "http://127.0.0.1:9/a/b/c" },
        { "../c", "http://127.0.0.1:9/a/c" },
        { "../../../../c", "http://127.0.0.1:9/c" },
        { "./c/.", "http://127.0.0.1:9/a/b/c/" },
        { "?y=2", "http://127.0.0.1:9/a/b/?y=2" },
        { "file:///etc/passwd", "file:///etc/passwd" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ServiceConnection::resolveLocation (from, c.location), juce::String (c.resolved)) << c.location;
}

// A failed request says why: a refused first address or hop (with the address), a chain too long, a
// redirect without an address, a cancelled request.
TEST (ServiceRedirects, AFailedRequestSaysWhy)
{
    ServiceStandIn server;
    const auto base = server.getBaseAddress();
    const auto port = juce::String (server.getPort());
    server.setHandler ("refused/", [&] (const ServiceStandIn::Request&)
                       { return redirectTo ("http://127.1:" + port + "/x", 302); });
    server.setHandler ("loop/", [] (const ServiceStandIn::Request&) { return redirectTo ("/loop/", 308); });
    server.setHandler ("nowhere/", [] (const ServiceStandIn::Request&) { return redirectTo ({}, 302); });

    struct Case
    {
        juce::String address, reason;
    };
    const Case cases[] = {
        { "http://example.com/", "refused address http://example.com/ (only https, or plain http to this machine)" },
        { base + "refused/",
          "refused redirect to http://127.1:" + port + "/x (only https, or plain http to this machine)" },
        { base + "loop/", "more than 5 redirects, the last to " + base + "loop/" },
        { base + "nowhere/", "redirect without a valid address from " + base + "nowhere/" },
    };
    for (const auto& c : cases)
    {
        ServiceConnection connection (juce::URL (c.address), true, 3000);
        EXPECT_FALSE (connection.connect()) << c.address;
        EXPECT_EQ (connection.getFailureReason(), c.reason);
        EXPECT_EQ (connection.getStream(), nullptr);
    }

    ServiceConnection cancelled (juce::URL (base + "final/"), false, 3000);
    cancelled.cancel();
    EXPECT_FALSE (cancelled.connect());
    EXPECT_EQ (cancelled.getFailureReason(), "cancelled");

    server.addFile ("media/a.txt", bytesOf ("a"), "text/plain");
    ServiceConnection fine (juce::URL (base + "media/a.txt"), false, 3000);
    EXPECT_TRUE (fine.connect());
    EXPECT_EQ (fine.getStatusCode(), 200);
    EXPECT_TRUE (fine.getFailureReason().isEmpty());
}
