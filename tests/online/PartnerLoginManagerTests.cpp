#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "online/PartnerLoginManager.h"
#include "support/SignInTestSupport.h"
#include "support/TestSupport.h"

using namespace signintest;

namespace
{
juce::String stateOf (const juce::String& authorisationUrl)
{
    return juce::URL::removeEscapeChars (
        authorisationUrl.fromFirstOccurrenceOf ("&state=", false, false).upToFirstOccurrenceOf ("&", false, false));
}

juce::String nonceOf (const juce::String& page)
{
    return page.fromFirstOccurrenceOf ("/sso-token?nonce=", false, false)
        .initialSectionContainingOnly ("0123456789abcdef");
}

juce::String redirectTarget (const juce::String& state, const juce::String& code)
{
    return "/?state=" + juce::URL::addEscapeChars (state, true) + "&code=" + code + "&scope=email%20profile";
}
} // namespace

//==============================================================================
// A start binds the first free port of the range on the loopback address, keeps that very socket for the
// listener, and opens the authorisation address with the client id, that port and a fresh random state.
TEST (PartnerLoginManager, StartListensOnTheFirstFreeLoopbackPortAndOpensTheAuthorisationAddress)
{
    SignInRig rig;
    ASSERT_GT (rig.firstPort, 0);
    PortBlocker taken;
    taken.take (rig.firstPort);
    taken.take (rig.firstPort + 1);
    ASSERT_EQ (taken.sockets.size(), 2u);

    PartnerLoginManager manager;
    ASSERT_TRUE (manager.startGoogleLogin());
    EXPECT_EQ (manager.getThreadName(), "Partner Login Listener");
    EXPECT_EQ (manager.getPort(), rig.firstPort + 2);
    EXPECT_EQ (manager.getRedirectUri(), "http://127.0.0.1:" + juce::String (rig.firstPort + 2));
    EXPECT_TRUE (manager.isWaiting());

    ASSERT_EQ (rig.opened.size(), 1);
    const auto url = rig.opened[0];
    EXPECT_EQ (url, manager.getAuthorisationUrl());
    EXPECT_TRUE (url.startsWith (rig.standIn.getBaseAddress() + "o/oauth2/v2/auth?client_id="
                                 + juce::URL::addEscapeChars (StandInCatalogue::googleClientId, true)
                                 + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + juce::String (rig.firstPort + 2)
                                 + "&response_type=code&scope=email%20profile&state="))
        << url;
    const auto firstState = stateOf (url);
    EXPECT_EQ (firstState.length(), 32);
    EXPECT_TRUE (firstState.containsOnly ("0123456789abcdef"));

    // The port is held by the run: nobody else can bind it, on the loopback address or on all of them.
    juce::StreamingSocket intruder;
    EXPECT_FALSE (intruder.createListener (manager.getPort(), "127.0.0.1"));
    EXPECT_FALSE (intruder.createListener (manager.getPort()));

    // It listens on the loopback address only: another address of this machine finds nobody there.
    for (const auto& address : juce::IPAddress::getAllAddresses())
    {
        if (address.isIPv6 || address.toString().startsWith ("127."))
            continue;
        juce::StreamingSocket outside;
        EXPECT_FALSE (outside.connect (address.toString(), manager.getPort(), 1000)) << address.toString();
    }

    // A new start ends the run and draws a new state.
    ASSERT_TRUE (manager.startGoogleLogin());
    ASSERT_EQ (rig.opened.size(), 2);
    EXPECT_NE (stateOf (rig.opened[1]), firstState);
}

// With every port of the range taken, no browser is opened and nothing listens.
TEST (PartnerLoginManager, NoFreePortOpensNoBrowser)
{
    SignInRig rig;
    PortBlocker taken;
    for (int i = 0; i < SignInRig::numPorts; ++i)
        taken.take (rig.firstPort + i);
    ASSERT_EQ ((int) taken.sockets.size(), SignInRig::numPorts);

    PartnerLoginManager manager;
    EXPECT_FALSE (manager.startGoogleLogin());
    EXPECT_EQ (manager.getPort(), 0);
    EXPECT_FALSE (manager.isWaiting());
    EXPECT_TRUE (rig.opened.isEmpty());
}

// One run from the redirect to the served token: only the redirect that echoes the state, to this host
// name, is taken; only polls carrying the page's nonce are answered; the token goes out once, as JSON.
TEST (PartnerLoginManager, OneRunTakesOneCodeAndServesTheTokenOnce)
{
    SignInRig rig;
    PartnerLoginManager manager;
    ChangeCounter changes;
    manager.addChangeListener (&changes);
    ASSERT_TRUE (manager.startGoogleLogin());
    const auto port = manager.getPort();
    const auto state = stateOf (manager.getAuthorisationUrl());

    struct Refused
    {
        const char* what;
        juce::String target, host, method;
    };
    const Refused refused[] = {
        { "no state", "/?code=abc", {}, "GET" },
        { "another state", redirectTarget ("0123456789abcdef0123456789abcdef", "abc"), {}, "GET" },
        { "state cut short", redirectTarget (state.dropLastCharacters (1), "abc"), {}, "GET" },
        { "another host name", redirectTarget (state, "abc"), "localhost:" + juce::String (port), "GET" },
        { "a rebinding site", redirectTarget (state, "abc"), "evil.example:" + juce::String (port), "GET" },
        { "another method", redirectTarget (state, "abc"), {}, "POST" },
        { "another path", "/favicon.ico?state=" + state + "&code=abc", {}, "GET" },
        { "refused consent", "/?state=" + state + "&error=access_denied", {}, "GET" },
        { "a poll without nonce", "/sso-token", {}, "GET" },
    };
    for (const auto& r : refused)
        EXPECT_EQ (rawGet (port, r.target, r.host, r.method), juce::String()) << r.what;

    pumpMessageLoop (50);
    EXPECT_EQ (manager.getAuthorisationCode(), juce::String());
    EXPECT_EQ (changes.count, 0);

    // The redirect: the code up to the next field, decoded; the page comes back and a change message follows.
    const auto answer = rawGet (port, redirectTarget (state, "4%2F0Ab-c_d"));
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE (answer.contains ("Content-Type: text/html"));
    const auto page = bodyOf (answer);
    EXPECT_TRUE (page.contains ("Login Successful!"));
    EXPECT_TRUE (page.contains ("Redirecting you to your Quillmere account..."));
    EXPECT_TRUE (page.contains ("auth/plugin-login/?token="));
    EXPECT_EQ (manager.getAuthorisationCode(), "4/0Ab-c_d");
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return changes.count == 1; }));

    const auto nonce = nonceOf (page);
    EXPECT_EQ (nonce.length(), 32);

    // A second redirect in the same run is not answered and leaves the code.
    EXPECT_EQ (rawGet (port, redirectTarget (state, "other")), juce::String());
    EXPECT_EQ (manager.getAuthorisationCode(), "4/0Ab-c_d");

    // Polls: a wrong nonce gets nothing; the right one is pending until the token is there.
    EXPECT_EQ (rawGet (port, "/sso-token?nonce=" + juce::String::repeatedString ("0", 32)), juce::String());
    const auto pending = rawGet (port, "/sso-token?nonce=" + nonce);
    EXPECT_TRUE (pending.contains ("Content-Type: application/json"));
    EXPECT_EQ (bodyOf (pending), "{\"pending\":true}");

    const juce::String token ("tok\"en\\ </script> \xc3\xa9");
    manager.setToken (token);
    const auto served = juce::JSON::parse (bodyOf (rawGet (port, "/sso-token?nonce=" + nonce)));
    EXPECT_EQ (served["token"].toString(), token);
    EXPECT_TRUE (manager.hasServedToken());

    // Served once: the listener closes after the page had its time to move on.
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager.isWaiting(); }));
    EXPECT_EQ (rawGet (port, "/sso-token?nonce=" + nonce), juce::String());
    manager.removeChangeListener (&changes);
}

// Each start forgets the code, the token and the flags of the run before; the earlier state no longer counts.
TEST (PartnerLoginManager, ANewStartForgetsTheEarlierRun)
{
    SignInRig rig;
    PartnerLoginManager manager;
    ASSERT_TRUE (manager.startGoogleLogin());
    const auto oldState = stateOf (manager.getAuthorisationUrl());
    const auto page = bodyOf (rawGet (manager.getPort(), redirectTarget (oldState, "first")));
    manager.setToken ("earlier-token");
    EXPECT_EQ (manager.getAuthorisationCode(), "first");

    ASSERT_TRUE (manager.startGoogleLogin());
    EXPECT_EQ (manager.getAuthorisationCode(), juce::String());
    EXPECT_FALSE (manager.hasServedToken());
    const auto port = manager.getPort();
    EXPECT_EQ (rawGet (port, redirectTarget (oldState, "stale")), juce::String());

    const auto newPage = bodyOf (rawGet (port, redirectTarget (stateOf (manager.getAuthorisationUrl()), "second")));
    EXPECT_EQ (manager.getAuthorisationCode(), "second");
    EXPECT_NE (nonceOf (newPage), nonceOf (page));
    EXPECT_EQ (bodyOf (rawGet (port, "/sso-token?nonce=" + nonceOf (newPage))), "{\"pending\":true}");
    EXPECT_EQ (rawGet (port, "/sso-token?nonce=" + nonceOf (page)), juce::String());
}

// A run ends on its own after its time limit, and when the exchange failed (endRun); either way the port is free.
TEST (PartnerLoginManager, ARunEndsAfterItsTimeLimitOrWhenEnded)
{
    SignInRig rig;
    PartnerLoginManager manager;
    manager.setRunTimeLimit (200);
    ASSERT_TRUE (manager.startGoogleLogin());
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager.isWaiting(); }));
    juce::StreamingSocket again;
    EXPECT_TRUE (again.createListener (manager.getPort(), "127.0.0.1"));
    again.close();

    manager.setRunTimeLimit (PartnerLoginManager::defaultRunTimeLimitMs);
    ASSERT_TRUE (manager.startGoogleLogin());
    manager.endRun();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager.isWaiting(); }));
    manager.setToken ("too late");
    EXPECT_FALSE (manager.hasServedToken());
}

// Destroying the manager while it waits for the browser stops the listener and frees the port.
TEST (PartnerLoginManager, DestroyingWhileWaitingStopsTheListener)
{
    SignInRig rig;
    auto manager = std::make_unique<PartnerLoginManager>();
    ASSERT_TRUE (manager->startGoogleLogin());
    const auto port = manager->getPort();
    manager.reset();

    juce::StreamingSocket again;
    EXPECT_TRUE (again.createListener (port, "127.0.0.1"));
}

// The settings point the sign-in elsewhere, but only at https, or http on this machine, and only at a
// well-formed client id; anything else keeps the built-in values. Ports stay in a sane range.
TEST (PartnerLoginManager, SettingsAreCheckedBeforeUse)
{
    auto data = MySharedData::getInstance();
    auto tree = data->getSettings (PartnerLoginManager::settingsName);
    const auto builtIn = PartnerLoginManager::readSettings (*data);
    EXPECT_TRUE (builtIn.authorisationAddress.startsWith ("https://"));
    EXPECT_TRUE (builtIn.siteAddress.startsWith ("https://"));
    EXPECT_EQ (builtIn.clientId.length(), 71);
    EXPECT_EQ (builtIn.firstPort, 8080);
    EXPECT_EQ (builtIn.numPorts, 6);

    struct Row
    {
        const char* value;
        const char* expected; // nullptr: the built-in value
    };
    const Row addresses[] = {
        { "https://auth.example.com", "https://auth.example.com/" },
        { "http://127.0.0.1:9000/", "http://127.0.0.1:9000/" },
        { "http://auth.example.com/", nullptr },
        { "ftp://127.0.0.1/", nullptr },
        { "javascript:alert(1)", nullptr },
        { "https://a.example.com/\"><script>", nullptr },
        { "https://a.example.com/?x=1", nullptr },
    };
    for (const auto& row : addresses)
    {
        tree.setProperty ("authorisationAddress", row.value, nullptr);
        tree.setProperty ("siteAddress", row.value, nullptr);
        const auto read = PartnerLoginManager::readSettings (*data);
        EXPECT_EQ (read.authorisationAddress,
                   row.expected != nullptr ? juce::String (row.expected) : builtIn.authorisationAddress)
            << row.value;
        EXPECT_EQ (read.siteAddress, row.expected != nullptr ? juce::String (row.expected) : builtIn.siteAddress)
            << row.value;
    }

    const Row clientIds[] = { { "abc-123.apps.example.com", "abc-123.apps.example.com" },
                              { "a b", nullptr },
                              { "a&redirect_uri=x", nullptr } };
    for (const auto& row : clientIds)
    {
        tree.setProperty ("clientId", row.value, nullptr);
        EXPECT_EQ (PartnerLoginManager::readSettings (*data).clientId,
                   row.expected != nullptr ? juce::String (row.expected) : builtIn.clientId);
    }

    tree.setProperty ("firstPort", 80, nullptr);
    tree.setProperty ("numPorts", 1000, nullptr);
    const auto ports = PartnerLoginManager::readSettings (*data);
    EXPECT_EQ (ports.firstPort, 1024);
    EXPECT_EQ (ports.numPorts, 16);
}

// The authorisation request carries a proof key: the S256 challenge of a fresh random verifier, so a code
// caught on its way back to this machine is worth nothing without the verifier that only this run holds.
TEST (PartnerLoginManager, TheAuthorisationRequestCarriesAProofKey)
{
    SignInRig rig;
    PartnerLoginManager manager;
    juce::StringArray challenges;

    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE (manager.startGoogleLogin());
        const auto url = manager.getAuthorisationUrl();
        const auto fields = juce::URL (url).getParameterNames();
        const auto values = juce::URL (url).getParameterValues();
        const auto challenge = values[fields.indexOf ("code_challenge")];
        EXPECT_EQ (values[fields.indexOf ("code_challenge_method")], "S256") << url;
        EXPECT_EQ (challenge.length(), 43) << url;
        EXPECT_TRUE (challenge.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
        EXPECT_EQ (manager.getCodeVerifier().length(), 64);
        EXPECT_EQ (PartnerLoginManager::makeCodeChallenge (manager.getCodeVerifier()), challenge);
        challenges.add (challenge);
    }
    EXPECT_NE (challenges[0], challenges[1]);

    // SHA-256 in base64url without padding, as another implementation computes it.
    EXPECT_EQ (PartnerLoginManager::makeCodeChallenge (juce::String::repeatedString ("0123456789abcdef", 4)),
               "qK5ubukpq-o6_PxSWMjM1vhSc-DUYm0mxyefMlD3fI4");
}

// Connections that stay silent, or send their request slowly, do not hold the listener: a request that
// comes after them is answered while they are still open, also when more of them are open than the
// listener keeps.
TEST (PartnerLoginManager, SilentConnectionsDoNotHoldTheListener)
{
    SignInRig rig;
    PartnerLoginManager manager;
    ASSERT_TRUE (manager.startGoogleLogin());
    const auto port = manager.getPort();

    std::vector<std::unique_ptr<juce::StreamingSocket>> silent;
    for (int i = 0; i < 3; ++i)
    {
        silent.push_back (std::make_unique<juce::StreamingSocket>());
        ASSERT_TRUE (silent.back()->connect ("127.0.0.1", port, 30000));
        if (i == 1)
            silent.back()->write ("GET /sso-token?nonce=", 21);
    }

    const auto answer = rawGet (port, "/sso-token?nonce=" + juce::String::repeatedString ("0", 32));
    EXPECT_EQ (answer, juce::String());
    const auto page = rawGet (port, redirectTarget (stateOf (manager.getAuthorisationUrl()), "abc"));
    EXPECT_TRUE (page.startsWith ("HTTP/1.1 200 OK\r\n")) << page;

    // Still open: nothing to read, not even the end of the stream.
    for (auto& s : silent)
        EXPECT_EQ (s->waitUntilReady (true, 0), 0);

    for (int i = 0; i < 40; ++i)
    {
        silent.push_back (std::make_unique<juce::StreamingSocket>());
        silent.back()->connect ("127.0.0.1", port, 30000);
    }
    const auto poll = rawGet (port, "/sso-token?nonce=" + nonceOf (bodyOf (page)));
    EXPECT_EQ (bodyOf (poll), "{\"pending\":true}");
}
