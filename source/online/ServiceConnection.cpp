/*
 * Runs a request hop by hop: each address is checked, opened with the framework's own redirects
 * switched off, and its reply is either kept as final or turned into the address of the next hop.
 * The connecting thread and a cancelling thread share the stream pointer and the cancelled flag,
 * both guarded by the lock. The address and post members are rewritten on the way, so after a
 * redirect they describe the latest hop and no longer the request as constructed. The helpers work
 * on text alone and build the next address from a "Location" value.
 */
#include "online/ServiceConnection.h"

#include "online/API_Adaptor.h"

namespace
{
bool isRedirect (int status)
{
    // Other 3xx codes, such as 304, count as final replies and end the loop in connect.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** True when text starts with a scheme and ":" (an absolute address). */
bool startsWithScheme (const juce::String& text)
{
    // The character check keeps a relative path with a later colon from passing: in "a/b:c" the
    // slash before the colon rules it out.
    const auto colon = text.indexOfChar (':');
    return colon > 0 && juce::CharacterFunctions::isLetter (text[0])
           && text.substring (0, colon).containsOnly (
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}

/** A path with its "." and ".." segments applied (never above the root). */
juce::String withoutDotSegments (const juce::String& path)
{
    auto segments = juce::StringArray::fromTokens (path, "/", {});
    juce::StringArray kept;

    for (int i = 0; i < segments.size(); ++i)
    {
        const auto& segment = segments[i];
        const bool last = i == segments.size() - 1;

        // Index 0 holds the empty text before the leading slash, so removal starts at 1 and a
        // surplus ".." removes nothing: "/a/../../b" gives "/b".
        if (segment == "..")
            kept.removeRange (juce::jmax (1, kept.size() - 1), 1);
        else if (segment != ".")
            kept.add (segment);

        // A path ending in a dot segment names a folder.
        if (last && (segment == "." || segment == ".."))
            kept.add ({});
    }

    auto result = kept.joinIntoString ("/");
    // A base address without a path can leave a bare "p" here, which needs the slash to stay apart
    // from the host.
    return result.startsWithChar ('/') ? result : "/" + result;
}
} // namespace

ServiceConnection::ServiceConnection (const juce::URL& url, bool usePost, int connectionTimeoutMs)
    : address (url), post (usePost), timeoutMs (connectionTimeoutMs)
{
}

ServiceConnection::~ServiceConnection() = default;

void ServiceConnection::cancel()
{
    const juce::ScopedLock sl (lock);
    // Nothing resets this flag, so a cancel that comes before connect, or between two hops, still
    // stops the request at the next check.
    cancelled = true;
    if (stream != nullptr)
        stream->cancel();
}

bool ServiceConnection::fail (const juce::String& reason)
{
    failure = reason;
    juce::Logger::writeToLog ("Service request failed: " + reason);
    return false;
}

bool ServiceConnection::connect()
{
    statusCode = 0;
    succeeded = false;
    failure.clear();

    for (int hop = 0;; ++hop)
    {
        // Checked inside the loop, before a stream exists, so a redirect target meets the same
        // test as the first address.
        if (address.isEmpty() || ! API_Adaptor::isAllowedServiceAddress (address))
            return fail ((hop == 0 ? "refused address " : "refused redirect to ") + address.toString (false)
                         + " (only https, or plain http to this machine)");

        {
            const juce::ScopedLock sl (lock);
            if (cancelled)
                return fail ("cancelled");

            // The old stream goes under the lock, so a cancel never reaches a stream being destroyed.
            stream = std::make_unique<juce::WebInputStream> (address, post);
            stream->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
        }

        // Runs without the lock, since cancel needs it to reach the stream while this call blocks.
        if (! stream->connect (nullptr))
        {
            const juce::ScopedLock sl (lock);
            return fail (cancelled ? juce::String ("cancelled") : "no connection to " + address.toString (false));
        }

        statusCode = stream->getStatusCode();
        if (! isRedirect (statusCode))
        {
            succeeded = true;
            return true;
        }

        // Hops count from 0, so with a limit of 5 up to six requests go out, and a redirect in the
        // sixth reply fails.
        if (hop == maxRedirects)
            return fail ("more than " + juce::String (maxRedirects) + " redirects, the last to "
                         + address.toString (false));

        const auto location = stream->getResponseHeaders()["Location"].trim();
        if (location.isEmpty() || location.containsAnyOf (" \t\r\n"))
            return fail ("redirect without a valid address from " + address.toString (false));

        const auto target = resolveLocation (address, location);

        // 307 and 308 repeat the request as it was; the others fetch the new address.
        if (post && (statusCode == 307 || statusCode == 308))
            address = address.withNewDomainAndPath (target);
        else
        {
            // The target is taken as it stands, its query included, and the old address's
            // parameters are dropped with the old URL object.
            address = juce::URL::createWithoutParsing (target);
            post = false;
        }
    }
}

juce::String ServiceConnection::resolveLocation (const juce::URL& from, const juce::String& location)
{
    if (startsWithScheme (location))
        return location;

    const auto base = from.toString (false);
    const auto scheme = base.upToFirstOccurrenceOf ("://", false, false);
    const auto afterScheme = base.fromFirstOccurrenceOf ("://", false, false);
    const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd);

    // Tested ahead of the single slash below, which "//host/p" would also match and so be read as
    // a path on the old host.
    if (location.startsWith ("//"))
        return scheme + ":" + location;

    // The query or fragment is split off first, so dots and slashes inside it are not treated as
    // path segments.
    const auto queryStart = location.indexOfAnyOf ("?#");
    const auto locationPath = queryStart < 0 ? location : location.substring (0, queryStart);
    const auto tail = queryStart < 0 ? juce::String() : location.substring (queryStart);

    juce::String path;
    if (locationPath.startsWithChar ('/'))
        path = locationPath;
    else
    {
        auto basePath = authorityEnd < 0 ? juce::String ("/") : afterScheme.substring (authorityEnd);
        basePath = basePath.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        path = basePath.upToLastOccurrenceOf ("/", true, false) + locationPath;
    }

    return scheme + "://" + authority + withoutDotSegments (path) + tail;
}
