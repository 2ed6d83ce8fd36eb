#pragma once

#include <atomic>
#include <memory>
#include <juce_events/juce_events.h>

class MySharedData;

/*  The browser sign-in: sends the user's browser to the OAuth authorisation endpoint with a redirect to
    a listener on this machine, takes the authorisation code from the redirect, answers the browser with
    a page that waits for the single-sign-on token and then opens the vendor's account site.

    A run: startGoogleLogin (message thread) clears what an earlier run left, binds the first free port
    of the range on 127.0.0.1 (the socket it probed is the one the thread listens on), starts the
    "Partner Login Listener" thread and opens the browser. The thread accepts only requests whose Host
    is 127.0.0.1 and the port: the redirect ("/" with "code" and the run's random "state"; the first one
    is taken, later ones are closed unanswered) and the page's polls of "/sso-token" with the run's nonce.
    After the redirect a change message follows on the message thread; the listener (the sign-in panel)
    exchanges the code and hands the token over with setToken, or ends the run with endRun. The token
    is served once, JSON-escaped, and forgotten. The authorisation request carries a proof key (the S256
    challenge of the run's random verifier, which the code exchange sends). Connections are read side by
    side without waiting, each within its deadline, so a slow one never holds up the browser's. A run also ends after its time limit, and whenever
    the manager is destroyed (within the thread's 5000 ms stop time-out).

    Settings (the "Sign In" settings of the shared data; built-in values when missing or not https / a
    loopback http address): "clientId", "authorisationAddress" (the host whose "o/oauth2/v2/auth" is
    opened), "siteAddress" (the vendor's site: the page's stylesheet and "auth/plugin-login/"), and
    "firstPort" and "numPorts" (8080 and 6: ports 8080 to 8085).
*/
class PartnerLoginManager : public juce::Thread, public juce::ChangeBroadcaster, public juce::DeletedAtShutdown
{
public:
    PartnerLoginManager();
    /** Ends a run (the thread stops within 5000 ms). */
    ~PartnerLoginManager() override;

    /** What a run uses, read from the settings at each start. */
    struct Settings
    {
        juce::String clientId;
        juce::String authorisationAddress;
        juce::String siteAddress;
        /** The ports tried, first to last. */
        int firstPort = defaultFirstPort;
        int numPorts = defaultNumPorts;
    };

    /** The settings of the shared data's "Sign In" settings tree, with the built-in values where
        missing or not allowed. */
    static Settings readSettings (MySharedData& sharedData);

    /** Name of the settings tree and its keys. */
    static constexpr const char* settingsName = "Sign In";

    //==============================================================================
    /** Ends a running run, clears code, token and flags, binds a port and starts the listener, then
        opens the authorisation address in the browser. False, with nothing opened, when no port of the
        range could be bound or the address could not be opened. Message thread. */
    bool startGoogleLogin();

    /** Hands the token to the page's next poll, with the name the page shows as signed in; ignored unless
        a code was taken in this run and no token was served yet. Message thread. */
    void setToken (const juce::String& token, const juce::String& userName = {});

    /** Ends the current run (nobody waits for it any more). Message thread. */
    void endRun();

    /** The code exchange failed: the page's next poll gets the failure with reason (its heading then says
        "Sign-in failed", what went wrong and what to do), and the run ends soon after, as after a token;
        with no poll within failureWaitMs it ends anyway. Ignored unless a code was taken in this run and
        nothing was served yet. Message thread. */
    void failRun (const juce::String& reason);
    /** True once the current run has served its failure. Any thread. */
    bool hasServedFailure() const noexcept { return failureServed.load(); }

    /** The code of the current run's redirect; empty before it arrived. Any thread. */
    juce::String getAuthorisationCode() const;
    /** The port the current run listens on (0 before the first start). */
    int getPort() const noexcept { return port.load(); }
    /** "http://127.0.0.1:" and the port: the redirect address of the authorisation request. */
    juce::String getRedirectUri() const;
    /** The authorisation address of the current run (empty before a start). Message thread. */
    juce::String getAuthorisationUrl() const { return authorisationUrl; }
    /** The current run's proof-key verifier (64 hex digits): the code exchange sends it, the authorisation
        address carries its S256 challenge. Empty before a start. Message thread. */
    juce::String getCodeVerifier() const { return codeVerifier; }
    /** The S256 challenge of a verifier: its SHA-256 digest in base64url without padding. */
    static juce::String makeCodeChallenge (const juce::String& verifier);
    /** True while the listener thread of a run is going. Any thread. */
    bool isWaiting() const { return isThreadRunning(); }
    /** True once the current run has served its token. Any thread. */
    bool hasServedToken() const noexcept { return tokenServed.load(); }

    //==============================================================================
    /** How long a run waits for the browser at most (5 minutes unless changed). Message thread. */
    void setRunTimeLimit (int milliseconds) { runTimeLimitMs = juce::jmax (1, milliseconds); }

    static constexpr int defaultFirstPort = 8080;
    static constexpr int defaultNumPorts = 6;
    static constexpr int defaultRunTimeLimitMs = 5 * 60 * 1000;
    static constexpr int stopTimeoutMs = 5000;
    /** Time the thread lingers after serving the token, so the page's redirect goes out. */
    static constexpr int lingerAfterTokenMs = 2000;
    /** How long a failed run waits for the page's poll to take its failure. */
    static constexpr int failureWaitMs = 3000;
    /** Longest request accepted (bytes). */
    static constexpr int maxRequestBytes = 4095;
    /** Time a connection has to send its request head. */
    static constexpr int requestTimeoutMs = 2000;
    /** Connections read side by side at most; a newer one pushes out the oldest. */
    static constexpr int maxPendingConnections = 16;

    /** What a request to the listener asks for. */
    struct Request
    {
        enum class Kind
        {
            ignored,   ///< anything else: not answered
            tokenPoll, ///< the page's poll for the token (its nonce matched)
            redirect   ///< the browser's redirect with the run's state and a code
        };
        Kind kind = Kind::ignored;
        /** The redirect's code (never empty for a redirect). */
        juce::String code;
    };

    /** Reads a request head (the bytes up to and with its first empty line, all ASCII): a "GET" naming
        127.0.0.1:port as its Host, to "/sso-token" with nonce or to "/" with state and a code. Anything
        else, and any head that holds a byte outside ASCII, is ignored. Any thread. */
    static Request readRequestHead (const juce::MemoryBlock& head, int port, const juce::String& state,
                                    const juce::String& nonce);

    /** The page the browser gets after the redirect; nonce goes into its poll path, siteAddress into
        its stylesheet link and the account-site address. */
    static juce::String buildTokenPage (const juce::String& nonce, const juce::String& siteAddress);

private:
    void run() override;
    enum class ReadStep
    {
        waiting,  ///< the head is not complete yet
        complete, ///< received holds the head, up to and with its first empty line
        failed    ///< closed, or longer than maxRequestBytes
    };
    /** Appends what has arrived of a connection's request to received, without waiting. */
    static ReadStep readRequest (juce::StreamingSocket& connection, juce::MemoryBlock& received);
    void answer (juce::StreamingSocket& connection, const juce::MemoryBlock& request);
    /** A failure was set and no poll took it in failureWaitMs. */
    bool failureUnclaimedTooLong() const;
    static void send (juce::StreamingSocket& connection, const juce::String& contentType, const juce::String& body);
    /** A random text of 2 x numBytes hex digits from the system's random source. */
    static juce::String makeRandomText (int numBytes);

    std::shared_ptr<MySharedData> sharedData;
    std::atomic<int> port { 0 };
    int runTimeLimitMs = defaultRunTimeLimitMs;

    /** What the current run checks and hands out; written before the thread starts or under lock. */
    juce::String state, nonce, codeVerifier, siteAddress, authorisationUrl;
    juce::String authorisationCode, token, tokenUserName, failure;
    bool codeTaken = false;
    juce::uint32 failedAt = 0;
    std::atomic<bool> tokenServed { false }, failureServed { false };
    mutable juce::CriticalSection lock;

    /** The listening socket of the current run, bound in startGoogleLogin and used by the thread. */
    std::unique_ptr<juce::StreamingSocket> listener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PartnerLoginManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartnerLoginManager)
};
