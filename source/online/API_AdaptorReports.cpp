// Usage, crash-log and error reports of the service client.

#include "online/API_Adaptor.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"

namespace
{
/** The account's "email" for the reports that must name somebody. */
juce::String emailOrSignedOut (const API_Adaptor::Identity& identity)
{
    // Both signed-out accounts and accounts without an email end up here, so the user_email field
    // of a crash report is filled in either way.
    return identity.hasEmail ? identity.email : juce::String (MySharedData::signedOutEmail);
}

// Process-wide rather than per client: several clients in one process still report once between
// them. Being atomic, the flags let only one of two simultaneous callers through.
std::atomic<bool> usageSent { false };
std::atomic<bool> crashLogSent { false };
} // namespace

//==============================================================================
juce::String API_Adaptor::getPlatformText()
{
    // Gives for example "Windows 11 (64)". The suffix is the width of the operating system, not of
    // this program.
    return juce::SystemStats::getOperatingSystemName()
           + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

juce::File API_Adaptor::getCrashLogFile()
{
    return UserDataFolder().getChildFile ("crashLog");
}

void API_Adaptor::startSession (const juce::String& productName, float version)
{
    // exchange() sets the flag and returns its old value in one step. It is set before the request
    // is queued, so a session report that fails is not repeated by a later call.
    if (usageSent.exchange (true))
        return;

    auto region = juce::SystemStats::getUserRegion();
    if (region.isEmpty())
        region = "US";

    // The version always has two decimals: 1.5f is sent as "1.50".
    addRequest (makeAddress ("usage/start_session/")
                    .withParameter ("user_email", getIdentity().email)
                    .withParameter ("product_name", productName)
                    .withParameter ("version", juce::String (version, 2))
                    .withParameter ("OS", getPlatformText())
                    .withParameter ("region", region + " " + juce::SystemStats::getDisplayLanguage()),
                postRequest);
}

void API_Adaptor::sendCrashLog()
{
    if (crashLogSent.exchange (true))
        return;

    const auto url = makeAddress ("crashlogs/report_crash/")
                         .withParameter ("product_name", "API")
                         .withParameter ("version", "1")
                         .withParameter ("OS", getPlatformText())
                         .withParameter ("user_email", emailOrSignedOut (getIdentity()));

    // The address is built before the hand-over, so it names the account as it was at the call.
    // The weak reference turns null if the client is deleted before the message loop gets here.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<API_Adaptor> (this), url]
        {
            if (auto* client = weak.get())
                client->uploadCrashLogFile (url);
        });
}

void API_Adaptor::uploadCrashLogFile (const juce::URL& url)
{
    const auto file = getCrashLogFile();
    // No log file means there is nothing to report, and no request is made.
    if (! file.existsAsFile())
        return;

    post (url.withFileToUpload ("crash_file", file, "text/plain"), crashLogTimeoutMs);
    // Sent at most once: the log goes whether or not the upload got through.
    file.deleteFile();
}

void API_Adaptor::sendErrorEmail (const juce::String& subject, const juce::String& message)
{
    const auto url =
        makeAddress ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message);

    post (url, errorEmailTimeoutMs);
}
