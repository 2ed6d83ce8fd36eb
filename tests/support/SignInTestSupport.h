#pragma once

#include "ServiceStandIn.h"
#include "StandInCatalogue.h"

#include "core/shared/WebPageLauncher.h"

#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"

#include <memory>
#include <vector>

/*  What the browser sign-in's tests share: the service stand-in playing both the authorisation endpoint
    and the vendor's service, a block of free local ports for the listener, a recorder in place of the
    browser launcher, a raw HTTP client that sends exactly the request it is given, and headless Chromium.
*/
namespace signintest
{
/** Points the service client and the sign-in settings at a stand-in, gives the listener a block of ports
    that were free a moment ago, and records the pages the program would open. Message thread. */
class SignInRig
{
public:
    SignInRig();
    ~SignInRig();

    std::shared_ptr<MySharedData> data;
    ServiceStandIn standIn;
    int firstPort = 0;
    static constexpr int numPorts = 6;

    /** The addresses handed to the launcher so far. */
    juce::StringArray opened;
};

/** The first port of numPorts consecutive ports that could all be bound on 127.0.0.1 just now. */
int findFreePortBlock (int numPorts);

/** Listening sockets on 127.0.0.1 that keep ports taken while they live. */
struct PortBlocker
{
    void take (int port);
    std::vector<std::unique_ptr<juce::StreamingSocket>> sockets;
};

/** One raw request to 127.0.0.1:port; the whole answer (head and body), empty when the connection was
    closed without one or could not be made. Host defaults to "127.0.0.1:<port>". */
juce::String rawGet (int port, const juce::String& target, const juce::String& host = {},
                     const juce::String& method = "GET");

/** The body of an answer (after the empty line). */
juce::String bodyOf (const juce::String& answer);

/** Headless Chromium on its own temporary profile, showing one address until it is destroyed. */
class HeadlessBrowser
{
public:
    /** The browser program, or empty when none is installed. */
    static juce::String findProgram();

    explicit HeadlessBrowser (const juce::String& address);
    ~HeadlessBrowser();

    bool isRunning() { return process.isRunning(); }

private:
    juce::TemporaryFile profile;
    juce::ChildProcess process;
};
/** Headless Chromium (its own temporary profile) loading address and printing the page as its script has
    left it once the page has had budgetMs of its own (virtual) time; the message loop runs meanwhile, so the
    program can answer the page. Empty when no browser is installed or it did not finish within timeoutMs. */
juce::String pageAfterScripts (const juce::String& address, int budgetMs, int timeoutMs = 60000);

/** Collects the toasts raised while it lives, in place of the program's toast window. Message thread. */
struct Toasts
{
    Toasts()
    {
        previous = setDisplayMessageSink ([this] (const juce::String& text) { texts.add (text); });
    }
    ~Toasts() { setDisplayMessageSink (previous); }
    juce::StringArray texts;
    DisplayMessageSink previous;
};

/** Counts the change messages of what it listens to (they arrive on the message thread). */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

} // namespace signintest
