/*
 * Signs the user in with Google through the system browser, using a small HTTP listener on this
 * machine. startGoogleLogin() binds a port, starts the thread and opens the browser; the redirect
 * brings a code, which answer() stores before it sends a change message. The owner then reports
 * back through setToken() or failRun(), while the page served to the browser polls until it
 * collects that result, once. The lock guards the code, token, name and failure text, which the
 * thread shares with callers; the state, nonce and site address are set before the thread starts.
 */
#include "online/PartnerLoginManager.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/MySharedData.h"
#include "core/shared/ThreadStop.h"
#include "core/shared/WebPageLauncher.h"
#include "online/API_Adaptor.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <random>

namespace
{
const char* const loginBuiltInClientId = "40817293561-q5x2m8d1c7v0k3n9b4h6j2f8w1r5t7ya.apps.googleusercontent.com";
const char* const loginBuiltInAuthorisationAddress = "https://accounts.google.com/";
const char* const loginBuiltInSiteAddress = "https://quillmeresoftware.com/";

juce::String loginSlashTerminated (const juce::String& address)
{
    // Paths such as "o/oauth2/v2/auth" are appended by plain concatenation, so the slash must be
    // there.
    return address.endsWithChar ('/') ? address : address + "/";
}

/** A configured address when it is https or http to this machine, else the fallback. */
juce::String loginAddressOr (const juce::var& configured, const juce::String& fallback)
{
    const auto text = configured.toString().trim();
    // A "?" or "#" would turn the path appended later into part of a query or fragment, and
    // quotes, angle brackets and spaces have no place in the page the address is written into. One
    // such character rejects the whole setting; nothing is stripped.
    if (text.isEmpty() || ! API_Adaptor::isAllowedServiceAddress (juce::URL (text)) || text.containsAnyOf ("?#\"'<> "))
        return fallback;
    return loginSlashTerminated (text);
}

juce::String loginHtmlEscape (const juce::String& text)
{
    // The "&" must be replaced first. Done last, it would escape the results of the other steps
    // again: "<" would end up as "&amp;lt;".
    return text.replace ("&", "&amp;")
        .replace ("<", "&lt;")
        .replace (">", "&gt;")
        .replace ("\"", "&quot;")
        .replace ("'", "&#39;");
}

/** A JavaScript string literal that cannot end the script element it sits in. */
juce::String loginScriptString (const juce::String& text)
{
    // JSON's quoting gives a valid script literal. JavaScript reads "<\/" as "</", but the HTML
    // parser no longer sees a closing tag in it.
    return juce::JSON::toString (juce::var (text)).replace ("</", "<\\/");
}

/** The value of a header line (name matched ignoring case); empty when missing. */
juce::String loginHeaderValue (const juce::StringArray& lines, const juce::String& name)
{
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return lines[i].fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

/** The query's fields, decoded. */
juce::StringPairArray loginParseQuery (const juce::String& query)
{
    juce::StringPairArray fields;
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", {}))
    {
        // Split first, decode second: "code=a%26b" gives the code "a&b". Decoding the whole query
        // first would cut the value at the "&".
        const auto key = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));
        // The first of several fields with the same name wins: "code=1&code=2" gives 1.
        if (key.isNotEmpty() && ! fields.containsKey (key))
            fields.set (key, juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
    }
    return fields;
}

/** The size of the head in received (up to and with the first "\r\n\r\n"), or 0 while it is not complete. */
size_t requestHeadSize (const juce::MemoryBlock& received)
{
    const auto* begin = static_cast<const char*> (received.getData());
    const auto* end = begin + received.getSize();
    const char blank[] = "\r\n\r\n";
    // The length is written as 4 because the array also holds a terminating zero. For "GET /
    // HTTP/1.1" and the blank line the result is 14 + 4 = 18.
    const auto* found = std::search (begin, end, blank, blank + 4);
    return found == end ? 0 : (size_t) (found - begin) + 4;
}

/** Compares two secrets without stopping at the first difference. */
bool loginSameSecret (const juce::String& a, const juce::String& b)
{
    const auto x = a.toStdString(), y = b.toStdString();
    // An empty value never matches, not even another empty one, so a missing field cannot pass for
    // a secret that has not been set.
    if (x.empty() || x.size() != y.size())
        return false;
    // Collects the differing bits of every byte pair; it is still 0 at the end only if all pairs
    // were equal.
    unsigned char difference = 0;
    for (size_t i = 0; i < x.size(); ++i)
        difference |= (unsigned char) (x[i] ^ y[i]);
    return difference == 0;
}
} // namespace

//==============================================================================
PartnerLoginManager::PartnerLoginManager()
    : juce::Thread ("Partner Login Listener"), sharedData (MySharedData::getInstance())
{
}

PartnerLoginManager::~PartnerLoginManager()
{
    // The thread uses the listener and the other members, so it has to end before any of them go.
    stopThreadWithoutKilling (*this, stopTimeoutMs);
    listener.reset();
    masterReference.clear();
}

PartnerLoginManager::Settings PartnerLoginManager::readSettings (MySharedData& data)
{
    const auto tree = data.getSettings (settingsName);

    Settings settings;
    const auto clientId = tree["clientId"].toString().trim();
    // An id with any other character is replaced by the built-in one as a whole.
    settings.clientId = clientId.isNotEmpty()
                                && clientId.containsOnly (
                                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_")
                            ? clientId
                            : juce::String (loginBuiltInClientId);
    settings.authorisationAddress = loginAddressOr (tree["authorisationAddress"], loginBuiltInAuthorisationAddress);
    settings.siteAddress = loginAddressOr (tree["siteAddress"], loginBuiltInSiteAddress);
    settings.firstPort = juce::jlimit (1024, 65535, clampedInt (tree, "firstPort", defaultFirstPort));
    // Keeps the last port at or below 65535: with firstPort 65530 at most 6 ports are tried, 65530
    // to 65535. Otherwise the limit is 16.
    settings.numPorts = juce::jlimit (1, juce::jmin (16, 65536 - settings.firstPort),
                                      clampedInt (tree, "numPorts", defaultNumPorts));
    return settings;
}

//==============================================================================
bool PartnerLoginManager::startGoogleLogin()
{
    // An earlier run ends first: its socket, code and token belong to it.
    stopThreadWithoutKilling (*this, stopTimeoutMs);
    // Releases the earlier run's port, so that this run can bind it again.
    listener.reset();

    {
        const juce::ScopedLock sl (lock);
        authorisationCode.clear();
        token.clear();
        tokenUserName.clear();
        failure.clear();
        codeTaken = false;
    }
    tokenServed = false;
    failureServed = false;
    // Port 0 means that nothing is bound; the check after the loop relies on it.
    port = 0;
    authorisationUrl.clear();

    const auto settings = readSettings (*sharedData);
    // Each byte becomes two hex digits: 32 characters for state and nonce, 64 for the verifier,
    // within the 43 to 128 that PKCE allows. Fresh values for each run keep a browser page left
    // from an earlier one from matching.
    state = makeRandomText (16);
    nonce = makeRandomText (16);
    codeVerifier = makeRandomText (32);
    siteAddress = settings.siteAddress;

    // The socket that was bound is the one the thread listens on: no port is closed and reopened.
    auto socket = std::make_unique<juce::StreamingSocket>();
    for (int i = 0; i < settings.numPorts; ++i)
    {
        if (socket->createListener (settings.firstPort + i, "127.0.0.1"))
        {
            port = settings.firstPort + i;
            break;
        }
    }

    // Ends before the thread or the browser is started, so there is nothing to undo.
    if (port == 0)
        return false;

    listener = std::move (socket);
    // Built only now because the redirect address contains the bound port. The state comes back
    // with the redirect and is checked there. Only the hash of the verifier is sent; the verifier
    // itself is needed later, when the code is exchanged. State and challenge consist of
    // characters that need no escaping.
    authorisationUrl = settings.authorisationAddress
                       + "o/oauth2/v2/auth?client_id=" + juce::URL::addEscapeChars (settings.clientId, true)
                       + "&redirect_uri=" + juce::URL::addEscapeChars (getRedirectUri(), true)
                       + "&response_type=code&scope=email%20profile&state=" + state
                       + "&code_challenge=" + makeCodeChallenge (codeVerifier) + "&code_challenge_method=S256";

    // The thread runs before the browser opens, so the redirect finds somebody listening.
    startThread();

    if (WebPageLauncher::open (authorisationUrl))
        return true;

    // Only asks the thread to stop, without waiting. The listener object stays until the next
    // start or the destructor, both of which wait for the thread first.
    endRun();
    return false;
}

void PartnerLoginManager::setToken (const juce::String& newToken, const juce::String& userName)
{
    const juce::ScopedLock sl (lock);
    // A token counts only between the arrival of a code and the moment a token is served, while
    // the thread runs; at any other time the call does nothing.
    if (codeTaken && ! tokenServed && isThreadRunning())
    {
        token = newToken;
        tokenUserName = userName;
    }
}

void PartnerLoginManager::failRun (const juce::String& reason)
{
    const juce::ScopedLock sl (lock);
    if (codeTaken && ! tokenServed && ! failureServed && isThreadRunning())
    {
        // A token that has not been collected yet is withdrawn, so the page hears of the failure
        // instead.
        token.clear();
        // The text must not be empty: an empty failure means "none" to answer() and
        // failureUnclaimedTooLong().
        failure = reason.isNotEmpty() ? reason : juce::String ("The sign-in did not go through.");
        failedAt = juce::Time::getMillisecondCounter();
    }
}

bool PartnerLoginManager::failureUnclaimedTooLong() const
{
    const juce::ScopedLock sl (lock);
    // Ends a run whose page was closed and will never ask. The unsigned subtraction stays right
    // when the millisecond counter wraps: from 4294967290 to 10 it gives 16.
    return failure.isNotEmpty() && juce::Time::getMillisecondCounter() - failedAt > (juce::uint32) failureWaitMs;
}

void PartnerLoginManager::endRun()
{
    signalThreadShouldExit();
    // Wakes the thread if it is in one of its wait() calls; a wait on the socket ends by itself
    // within 100 ms.
    notify();
}

juce::String PartnerLoginManager::getAuthorisationCode() const
{
    const juce::ScopedLock sl (lock);
    return authorisationCode;
}

juce::String PartnerLoginManager::getRedirectUri() const
{
    // The numeric host matters: readRequestHead() compares the Host header with this same text, so
    // "localhost" would be refused.
    return "http://127.0.0.1:" + juce::String (getPort());
}

juce::String PartnerLoginManager::makeCodeChallenge (const juce::String& verifier)
{
    const juce::SHA256 hash (verifier.toRawUTF8(), verifier.getNumBytesAsUTF8());
    const auto digest = hash.getRawData();
    // The URL-safe form of Base64 without padding, as PKCE's S256 method demands: the 32 bytes of
    // the hash give 44 characters, of which the final "=" is dropped, leaving 43.
    return juce::Base64::toBase64 (digest.getData(), digest.getSize())
        .replaceCharacter ('+', '-')
        .replaceCharacter ('/', '_')
        .trimCharactersAtEnd ("=");
}

juce::String PartnerLoginManager::makeRandomText (int numBytes)
{
    std::random_device source;
    juce::String text;
    // Padding keeps two digits per byte: 10 becomes "0a". Without it the length would vary.
    for (int i = 0; i < numBytes; ++i)
        text << juce::String::toHexString ((int) (source() & 0xff)).paddedLeft ('0', 2);
    return text;
}

//==============================================================================
void PartnerLoginManager::run()
{
    const auto startedAt = juce::Time::getMillisecondCounter();

    // Connections are read side by side, a little at a time: one that is slow or silent never holds up
    // the others, and ends at its own deadline.
    struct Pending
    {
        std::unique_ptr<juce::StreamingSocket> socket;
        juce::MemoryBlock received;
        juce::uint32 openedAt;
    };
    std::vector<Pending> pending;

    while (! threadShouldExit() && (int) (juce::Time::getMillisecondCounter() - startedAt) < runTimeLimitMs)
    {
        // This wait paces the loop. With connections open it is short, because their sockets are
        // only polled further down; with none it can last 100 ms.
        const auto ready = listener->waitUntilReady (true, pending.empty() ? 100 : 5);
        // A failed wait may return at once; the pause keeps the loop from spinning, and endRun()
        // can cut it short.
        if (ready < 0)
            wait (100);

        if (ready == 1)
        {
            if (auto* connection = listener->waitForNextConnection())
            {
                // The newest connection always gets in: when all places are taken, the oldest goes.
                if ((int) pending.size() >= maxPendingConnections)
                    pending.erase (pending.begin());
                pending.push_back (
                    { std::unique_ptr<juce::StreamingSocket> (connection), {}, juce::Time::getMillisecondCounter() });
            }
        }

        for (auto it = pending.begin(); it != pending.end() && ! threadShouldExit();)
        {
            const auto step = readRequest (*it->socket, it->received);
            const bool expired = juce::Time::getMillisecondCounter() - it->openedAt > (juce::uint32) requestTimeoutMs;

            // Only an unfinished request within its deadline stays. A complete one is answered
            // even if the deadline has just passed; a failed or expired one is closed without a
            // reply.
            if (step == ReadStep::waiting && ! expired)
            {
                ++it;
                continue;
            }

            if (step == ReadStep::complete)
                answer (*it->socket, it->received);
            it->socket->close();
            // erase() returns the next connection, so the iterator must not be advanced here as
            // well.
            it = pending.erase (it);

            // The result is out, so the remaining connections are not read any more; they close
            // when the list is cleared at the end.
            if (tokenServed || failureServed)
                break;
        }

        if (failureUnclaimedTooLong())
            break;

        if (tokenServed || failureServed)
        {
            // The page's redirect to the account site goes out before the listener leaves.
            wait (lingerAfterTokenMs);
            break;
        }
    }

    pending.clear();
    listener->close();
}

PartnerLoginManager::ReadStep PartnerLoginManager::readRequest (juce::StreamingSocket& connection,
                                                                juce::MemoryBlock& received)
{
    // Reads only what has arrived: a connection with nothing to read is left for the next round.
    while (connection.waitUntilReady (true, 0) == 1)
    {
        char chunk[1024];
        // Never asks for more than the limit still allows, so received cannot grow past
        // maxRequestBytes. The check at the end of the loop makes sure that at least one byte is
        // wanted here.
        const auto wanted = juce::jmin ((int) sizeof (chunk), maxRequestBytes - (int) received.getSize());
        const auto n = connection.read (chunk, wanted, false);
        // The socket was reported ready, so reading nothing means that the other side has closed
        // it.
        if (n <= 0)
            return ReadStep::failed;
        received.append (chunk, (size_t) n);

        if (const auto headSize = requestHeadSize (received); headSize > 0)
        {
            // Bytes after the head are dropped: only GET requests are answered, and those need no
            // body.
            received.setSize (headSize);
            return ReadStep::complete;
        }
        if ((int) received.getSize() >= maxRequestBytes)
            return ReadStep::failed;
    }
    return ReadStep::waiting;
}

PartnerLoginManager::Request PartnerLoginManager::readRequestHead (const juce::MemoryBlock& head, int listenPort,
                                                                   const juce::String& runState,
                                                                   const juce::String& runNonce)
{
    // A browser sends the head as ASCII (anything else in an address is percent-encoded); other bytes are
    // refused before the text is read as a string.
    const auto headSize = requestHeadSize (head);
    const auto* bytes = static_cast<const unsigned char*> (head.getData());
    if (headSize == 0 || headSize > (size_t) maxRequestBytes)
        return {};
    // A zero byte is refused too, since it would end the string early and hide what follows it.
    for (size_t i = 0; i < headSize; ++i)
        if (bytes[i] == 0 || bytes[i] > 0x7f)
            return {};

    // The 4 bytes of the blank line are left out: a head of 18 bytes gives 14 characters of text.
    const auto request = juce::String::fromUTF8 (static_cast<const char*> (head.getData()), (int) headSize - 4);
    const auto lines = juce::StringArray::fromLines (request);
    const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
    // Exactly method, target and version, parted by single spaces; anything else gives an empty
    // Request, to which answer() sends nothing.
    if (requestLine.size() != 3 || requestLine[0] != "GET" || ! requestLine[2].startsWith ("HTTP/1."))
        return {};

    // Only a page that this machine's browser opened at the address we gave names us like this.
    if (loginHeaderValue (lines, "Host") != "127.0.0.1:" + juce::String (listenPort))
        return {};

    const auto target = requestLine[1];
    const auto path = target.upToFirstOccurrenceOf ("?", false, false);
    const auto fields = loginParseQuery (target.fromFirstOccurrenceOf ("?", false, false));

    Request result;
    if (path == "/sso-token")
    {
        // The nonce is known only to the page this run has served, so other pages cannot collect
        // the token.
        if (loginSameSecret (fields["nonce"], runNonce))
            result.kind = Request::Kind::tokenPoll;
    }
    else if (path == "/" && loginSameSecret (fields["state"], runState) && fields["code"].isNotEmpty())
    {
        // A redirect counts only with this run's state and a code; the state shows that it belongs
        // to the sign-in started here.
        result.kind = Request::Kind::redirect;
        result.code = fields["code"];
    }
    return result;
}

void PartnerLoginManager::answer (juce::StreamingSocket& connection, const juce::MemoryBlock& head)
{
    const auto request = readRequestHead (head, getPort(), state, nonce);

    if (request.kind == Request::Kind::tokenPoll)
    {
        juce::String body;
        {
            const juce::ScopedLock sl (lock);
            // The failure is looked at first and cleared once it is written into the reply. The
            // flag then lets run() finish.
            if (failure.isNotEmpty())
            {
                body = "{\"failed\":true,\"message\":" + juce::JSON::toString (juce::var (failure)) + "}";
                failure.clear();
                failureServed = true;
            }
            else if (token.isEmpty())
            {
                // Neither result is there yet; the page asks again after half a second.
                body = "{\"pending\":true}";
            }
            else
            {
                body = "{\"token\":" + juce::JSON::toString (juce::var (token))
                       + ",\"name\":" + juce::JSON::toString (juce::var (tokenUserName)) + "}";
                // Handed out once: a second poll cannot get the token again, and tokenServed makes
                // setToken() and failRun() ignore later calls.
                token.clear();
                tokenServed = true;
            }
        }
        // Sent after the lock is released, so a slow connection does not hold up setToken(),
        // failRun() or getAuthorisationCode().
        send (connection, "application/json", body);
        return;
    }

    if (request.kind != Request::Kind::redirect)
        return;

    {
        const juce::ScopedLock sl (lock);
        // The first code wins. If the browser loads the redirect again, the connection closes
        // without a reply and no second change message is sent.
        if (codeTaken)
            return;
        codeTaken = true;
        authorisationCode = request.code;
    }

    send (connection, "text/html; charset=utf-8", buildTokenPage (nonce, siteAddress));
    // The code is already stored when this goes out, so a listener can fetch it with
    // getAuthorisationCode() straight away.
    sendChangeMessage();
}

void PartnerLoginManager::send (juce::StreamingSocket& connection, const juce::String& contentType,
                                const juce::String& body)
{
    // Content-Length counts UTF-8 bytes, not characters: an "é" in a user name counts as 2. A
    // smaller number would make the browser cut off the body.
    const auto bytes = body.toStdString();
    const auto reply = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType
                       + "\r\nContent-Length: " + juce::String ((juce::int64) bytes.size())
                       + "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n"
                       + body;
    connection.write (reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
}

juce::String PartnerLoginManager::buildTokenPage (const juce::String& pageNonce, const juce::String& site)
{
    // The script polls every 500 ms while the answer is pending, and each such answer resets the
    // count of misses. Five misses in a row, one second apart, make it give up. With a token it
    // shows the name, waits 1.5 seconds and moves on to the site; with a failure it shows the
    // reason and hides the spinner. Text from the program enters through textContent, so it is
    // never read as markup.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
           "<title>Quillmere</title><link rel=\"stylesheet\" href=\""
           + loginHtmlEscape (site + "static/css/style.css")
           + "\"><style>.spinner{width:40px;height:40px;margin:20px auto;border:4px solid #445;"
             "border-top:4px solid #ff9;border-radius:50%;animation:spin .8s linear infinite}"
             "@keyframes spin{to{transform:rotate(360deg)}}</style><script>function pollToken(){fetch("
           + loginScriptString ("/sso-token?nonce=" + pageNonce)
           + ",{cache:'no-store'}).then(function(r){return r.json();}).then(function(d){if(d.token){"
             "document.querySelector('h1').textContent=d.name?'Signed in as '+d.name:'Signed in';"
             "document.querySelector('p').textContent='You can go back to the program now.';"
             "var to="
           + loginScriptString (site + "auth/plugin-login/?token=")
           + "+encodeURIComponent(d.token);setTimeout(function(){window.location.href=to;},1500);}"
             "else if(d.failed){failed(d.message);}"
             "else{misses=0;setTimeout(pollToken,500);}})"
             // The program stopped answering (it ended the run, or it was closed): the page says so.
             ".catch(function(){if(++misses>=5){failed('The program stopped waiting for this sign-in.');}"
             "else{setTimeout(pollToken,1000);}});}"
             "function failed(m){document.querySelector('h1').textContent='Sign-in failed';"
             "document.querySelector('p').textContent=(m?m+' ':'')+'Go back to the program and try again.';"
             "var s=document.querySelector('.spinner');if(s){s.style.display='none';}}"
             "var misses=0;pollToken();</script></head>"
             "<body style=\"text-align:center\"><br><br><h1>Login Successful!</h1>"
             "<p>Redirecting you to your Quillmere account...</p><div class=\"spinner\"></div></body></html>";
}
