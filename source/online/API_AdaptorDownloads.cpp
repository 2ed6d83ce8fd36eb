// File downloads and local cache files of the service client.

#include "online/API_Adaptor.h"
#include "online/API_AdaptorDownloadSlot.h"
#include "online/JsonToJuceReader.h"

#include "core/presets/PresetFiles.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"

namespace
{
/** A preset file is small; a longer reply is no preset. */
constexpr juce::int64 maxPresetDownloadBytes = 16 * 1024 * 1024;

// True for a letter followed by a colon, so "C:" and "c:loops" both match while "1:" and a lone
// "C" do not. The length test comes first, as both characters are read.
bool isDriveSegment (const juce::String& segment)
{
    return segment.length() >= 2 && segment[1] == ':' && juce::CharacterFunctions::isLetter (segment[0]);
}

/** root / the segments of relativePath, each a legal file name made by the preset path function; empty,
    ".", ".." and drive segments are dropped. An empty File when nothing is left or the result would lie
    outside root. */
juce::File mapInsideFolder (const juce::File& root, const juce::String& relativePath)
{
    auto folder = root;
    bool any = false;

    for (auto segment : juce::StringArray::fromTokens (relativePath, "/\\", {}))
    {
        // Only the two-character prefix goes: "C:loops" continues as "loops", and a bare "C:"
        // becomes empty and is dropped below.
        if (isDriveSegment (segment))
            segment = segment.substring (2);

        // Trimmed before the comparisons, so that " .. " is recognised as "..".
        segment = segment.trim();
        if (segment.isEmpty() || segment == "." || segment == "..")
            continue;

        // A segment that the path function refuses is skipped and the walk goes on from the same
        // folder, so "a/<refused>/b" ends as "a/b".
        const auto child = PresetFiles::makeChildInside (folder, juce::File::createLegalFileName (segment));
        if (child == juce::File())
            continue;

        folder = child;
        any = true;
    }

    return any && folder.isAChildOf (root) ? folder : juce::File();
}

// Appends to the full name, so "pad.wav" and "pad.mp3" get separate temporary files. isDownloading
// uses the same mapping to recognise a file that is still being written.
juce::File temporaryFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".tmp");
}

/** The cached reply of a preset download that failed: "error_message" (the service's own when it gave
    one), "download_status" (the HTTP status, 0 without a connection) and "damaged" for a reply that
    was no preset. */
juce::String describeFailedDownload (int status, bool damaged, const juce::String& body)
{
    juce::String message = status == 0 ? "no connection" : "status " + juce::String (status);

    juce::var parsed;
    // The default message stays when the body is empty, is not valid JSON or has no text under
    // "error_message".
    if (body.isNotEmpty() && JsonToJuceReader::parseJson (body, parsed).wasOk())
        if (const auto text = parsed.getProperty ("error_message", {}).toString(); text.isNotEmpty())
            message = text;

    // DynamicObject is reference counted: the var made in the return statement takes it over and
    // frees it.
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("error_message", message.substring (0, 200));
    reply->setProperty ("download_status", status);
    reply->setProperty ("damaged", damaged);
    return juce::JSON::toString (juce::var (reply), true);
}

} // namespace

// Maps an address to its place on disk without any network access. The preset address is resolved
// from its parameters, any other from its path below the downloads folder. An empty File means
// that there is no valid place, and queueDownload then drops the request.
juce::File API_Adaptor::getLocalFileForURL (const juce::URL& url, bool useLibraryFallback)
{
    if (url.isEmpty())
        return {};

    // Both sides are compared without their parameters, as those differ from preset to preset.
    const auto presetAddress = makeAddress ("presets/download_preset/");
    if (! presetAddress.isEmpty() && url.toString (false) == presetAddress.toString (false))
    {
        const auto names = url.getParameterNames();
        const auto values = url.getParameterValues();
        const auto value = [&] (const char* key)
        { return names.contains (key) ? values[names.indexOf (key)] : juce::String(); };
        // The mere presence of "preset_id" selects the shared copy. A value that is not a number
        // reads as 0, which servicePresetCopy answers with an empty File.
        if (names.contains ("preset_id"))
            return servicePresetCopy (value ("preset_id").getIntValue(), value ("preset_name"), value ("product_name"));

        // The address carries no pack, so this is the place directly in the product folder.
        // downloadPreset hands its own target to queueDownload and so does not depend on this
        // result.
        return presetDownloadTarget (value ("preset_name"), value ("product_name"), {});
    }

    // Decoded first, so that escaped separators and dots are split and dropped like plain ones.
    const auto path =
        juce::URL::removeEscapeChars (url.getSubPath (false)).replaceCharacter ('_', ' ').replaceCharacter ('+', ' ');
    const auto file = mapInsideFolder (UserDownloadsFolder(), path);

    if (useLibraryFallback && file != juce::File() && url.getFileName().endsWith ("_p.mp3"))
    {
        // The test above looks at the URL, but the local name already has its underscores turned
        // into spaces: "My_Loop_p.mp3" is "My Loop p.mp3" here. Dropping the six characters "
        // p.mp3" leaves "My Loop", to which each known extension is added. The first file that
        // exists wins; otherwise the mapped name itself is returned.
        const auto base = file.getFileName().dropLastCharacters (6);
        for (const auto& extension : AudioFileExtensions())
            if (const auto audio = file.getSiblingFile (base + extension); audio.existsAsFile())
                return audio;
    }

    return file;
}

juce::File resolveDownloadCachePath (const juce::URL& url)
{
    return API_Adaptor::getLocalFileForURL (url);
}

juce::File API_Adaptor::presetDownloadTarget (const juce::String& presetName, const juce::String& productName,
                                              const juce::String& packFolder)
{
    auto folder = PresetFiles::makeChildInside (UserPresetsFolder(), productName);

    // A pack name of nothing but spaces counts as no pack. An empty folder from either step is
    // passed on as an empty result.
    if (folder != juce::File() && packFolder.trim().isNotEmpty())
        folder = PresetFiles::makeChildInside (folder, packFolder);

    return folder == juce::File() ? juce::File()
                                  : PresetFiles::makeChildInside (folder, presetName, PresetFiles::extension);
}

// Builds "Shared Presets", product, id and preset name below the downloads folder. The id folder
// keeps presets of equal name and product apart: ids 7 and 42 never share a file.
juce::File API_Adaptor::servicePresetCopy (int presetId, const juce::String& presetName,
                                           const juce::String& productName)
{
    if (presetId <= 0)
        return {};

    auto folder = PresetFiles::makeChildInside (UserDownloadsFolder(), "Shared Presets");

    // Once a segment is refused, folder stays empty and the remaining segments are skipped.
    for (const auto& segment : { productName, juce::String (presetId) })
        if (folder != juce::File())
            folder = PresetFiles::makeChildInside (folder, segment);

    return folder == juce::File() ? juce::File()
                                  : PresetFiles::makeChildInside (folder, presetName, PresetFiles::extension);
}

// Returns at once with the path where the file will stand, not a sign that it exists or that the
// download will succeed. An empty File means that nothing was queued.
juce::File API_Adaptor::downloadPresetById (int presetId, const juce::String& presetName,
                                            const juce::String& productName)
{
    const auto name = makeDisplayName (presetName).trim();
    // Drops a leading "QM " only: "QM Keys" becomes "Keys". The same short name goes into the
    // local path and the address.
    const auto product = productName.startsWith ("QM ") ? productName.substring (3) : productName;
    const auto target = servicePresetCopy (presetId, name, product);

    if (target == juce::File())
        return {};

    // With the id added, getLocalFileForURL maps this address back to the same target.
    queueDownload (presetDownloadAddress (name, product).withParameter ("preset_id", juce::String (presetId)), target);
    return target;
}

void API_Adaptor::downloadFile (const juce::URL& url)
{
    if (url.isEmpty() || ! isAllowedServiceAddress (url))
        return;

    queueDownload (url, getLocalFileForURL (url));
}

// The exit signal is sent even for an empty text, which then queues nothing.
void API_Adaptor::downloadFile (const juce::String& urlText)
{
    signalThreadShouldExit();
    if (urlText.isNotEmpty())
        downloadFile (juce::URL (urlText));
}

// Silently drops a request that has no address, no target or a disallowed address, or whose file
// is already on its way. The locks are released between that last test and the adding, so
// startDownload looks for twins again.
void API_Adaptor::queueDownload (const juce::URL& url, const juce::File& target)
{
    if (url.isEmpty() || target == juce::File() || ! isAllowedServiceAddress (url) || isDownloading (target))
        return;

    target.getParentDirectory().createDirectory();
    addRequest (url, downloadRequest, target.getFullPathName());
}

juce::File API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName,
                                        const juce::String& packFolder)
{
    const auto name = makeDisplayName (presetName).trim();
    const auto product = productName.startsWith ("QM ") ? productName.substring (3) : productName;
    // The pack only chooses the local folder; it is not part of the address sent to the service.
    const auto target = presetDownloadTarget (name, product, packFolder);

    if (target == juce::File())
        return {};

    queueDownload (presetDownloadAddress (name, product), target);
    return target;
}

// A failed preset download is stored under this complete address, so whoever looks for the failure
// needs the same parameters, the e-mail included.
juce::URL API_Adaptor::presetDownloadAddress (const juce::String& presetName, const juce::String& productName)
{
    auto url = makeAddress ("presets/download_preset/")
                   .withParameter ("preset_name", presetName)
                   .withParameter ("product_name", productName);
    // The service decides by the account whether the preset may be downloaded.
    if (const auto identity = getIdentity(); identity.isSignedInEmail())
        url = url.withParameter ("user_email", identity.email);

    return url;
}

// Works in two steps: the service is first asked for a link, with the caller waiting for the
// reply, and then the linked file is queued like any other download.
void API_Adaptor::downloadClip (int clipId, const juce::String& pack, bool owned)
{
    if (clipId == -1)
        return;

    const auto identity = getIdentity();
    auto url = makeAddress ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (identity.hasEmail)
        url = url.withParameter ("email", identity.email);
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    if (owned)
        url = url.withParameter ("owned", "1");

    const auto reply = parseReply (post (url, downloadClipTimeoutMs), "resp");
    // The presence of "download_link" decides, not its content: if it is there but empty,
    // "preview_link" is not tried and nothing is downloaded.
    const auto link = reply.hasProperty ("download_link") ? reply["download_link"].toString()
                                                          : reply["preview_link"].toString();

    if (link.isNotEmpty())
        downloadFile (juce::URL (link));
}

// Looks in every place where a download can be: the worker's current one, the request queue, the
// slots and the waiting list. An empty target asks whether any download is under way at all.
bool API_Adaptor::isDownloading (const juce::File& target) const
{
    const auto matches = [&target] (const juce::String& path)
    {
        const juce::File file (path);
        return target == juce::File() || file == target || temporaryFileFor (file) == target;
    };

    // Both locks at once (download lock first, as startDownload takes them): a download handed from the
    // worker to a slot is seen exactly once.
    const juce::ScopedLock dl (downloadLock);
    const juce::ScopedLock sl (requestLock);

    if (runningDownloadTarget.isNotEmpty() && matches (runningDownloadTarget))
        return true;
    for (const auto& r : requests)
        if (r.kind == downloadRequest && matches (r.target))
            return true;
    // Asks isFetching() rather than busy: a slot whose file is already delivered must not block a
    // new request for that file.
    for (const auto* slot : downloadSlots)
        if (slot->isFetching() && matches (slot->job.target))
            return true;
    for (const auto& r : waitingDownloads)
        if (matches (r.target))
            return true;
    return false;
}

// Counts by busy, unlike isDownloading, so a slot that has delivered but not wound up still adds
// one. The count can therefore be above zero while isDownloading already answers false. Both locks
// keep a download from being missed or counted twice during its handover.
int API_Adaptor::getNumUnfinishedDownloads() const
{
    const juce::ScopedLock dl (downloadLock);
    const juce::ScopedLock sl (requestLock);

    int count = runningDownloadTarget.isNotEmpty() ? 1 : 0;
    for (const auto& r : requests)
        count += r.kind == downloadRequest ? 1 : 0;
    for (const auto* slot : downloadSlots)
        count += slot->busy ? 1 : 0;
    return count + waitingDownloads.size();
}

// Gives the request to an idle slot, to a new slot while there are fewer than maxDownloads, or
// else to the waiting list.
void API_Adaptor::startDownload (const Request& request)
{
    if (request.target.isEmpty() || ! isAllowedServiceAddress (request.url))
        return;

    auto target = juce::File (request.target);
    // Changes the file name only, not its folders: "my_set/soft_pad.wav" becomes "my_set/soft
    // pad.wav". It comes before the checks below, so that both spellings count as the same file.
    if (target.getFileName().containsChar ('_'))
        target = target.getSiblingFile (target.getFileName().replaceCharacter ('_', ' '));

    // A preset is refreshed; any other existing file is never downloaded again.
    if (target.existsAsFile() && ! target.hasFileExtension (PresetFiles::extension))
        return;

    const Request job { request.url, downloadRequest, target.getFullPathName() };
    // Held to the end, as begin() requires, so that no slot can change state between the search
    // for twins and the handover.
    const juce::ScopedLock sl (downloadLock);

    for (const auto* slot : downloadSlots)
        if (slot->isFetching() && juce::File (slot->job.target) == target)
            return;
    for (const auto& r : waitingDownloads)
        if (juce::File (r.target) == target)
            return;

    const auto handedOver = [this]
    {
        // Taken while downloadLock is held, the same order as in isDownloading; the reverse order
        // could deadlock.
        const juce::ScopedLock rl (requestLock);
        runningDownloadTarget.clear();
    };

    for (auto* slot : downloadSlots)
    {
        if (! slot->busy)
        {
            slot->begin (job);
            handedOver();
            return;
        }
    }

    // All existing slots are busy here. A slot clears busy in the same locked section in which it
    // finds the waiting list empty, so a job added now is picked up by the next slot to finish
    // that was not asked to stop.
    if (downloadSlots.size() < maxDownloads)
        downloadSlots.add (new DownloadSlot (*this))->begin (job);
    else
        waitingDownloads.add (job);
    handedOver();
}

// Call under downloadLock. Hands out the oldest job first; when none waits, next is left unchanged
// and the calling slot goes idle.
bool API_Adaptor::takeWaitingDownload (Request& next)
{
    if (waitingDownloads.isEmpty())
        return false;
    next = waitingDownloads.removeAndReturn (0);
    return true;
}

// Runs on the slot's thread. DownloadSlot::run ignores the result: others learn the outcome from
// the stored reply and the change message.
bool API_Adaptor::performDownload (const Request& request, DownloadSlot& slot)
{
    const juce::File target (request.target);
    ServiceConnection connection (request.url, false, fetchTimeoutMs);

    // Registered before connecting, so that a stop can also cancel a connection attempt that
    // hangs.
    if (! slot.setStream (&connection))
        return false;

    // JUCE's streams report an error page as data: only a 200 reply is a file.
    const bool connected = connection.connect();
    const int status = connected ? connection.getStatusCode() : 0;
    const bool isPreset = target.hasFileExtension (PresetFiles::extension);
    // Read once, so that the announced length and the bytes received are measured against the same
    // limit even if the setting changes meanwhile.
    const auto limit = maxDownloadBytes.load();
    auto* stream = connection.getStream();
    bool damaged = false;
    bool accepted = status == 200 && stream != nullptr;

    // An unknown length is reported as -1 and passes here; the running count in the read loop then
    // enforces the limit.
    if (accepted && stream->getTotalLength() > limit)
    {
        juce::Logger::writeToLog ("Download refused: " + request.url.toString (false) + " is larger than "
                                  + juce::String (limit) + " bytes");
        accepted = false;
    }

    const bool complete = accepted
                          && writeBytesThroughTemporaryFile (
                              target,
                              [&] (juce::OutputStream& out)
                              {
                                  juce::int64 written = 0;
                                  juce::HeapBlock<char> buffer (16384);
                                  // A preset is checked whole before it may take the place of the local copy.
                                  juce::MemoryOutputStream preset;

                                  while (! slot.threadShouldExit())
                                  {
                                      // Zero or less ends the loop for a finished, broken or
                                      // cancelled stream alike; the checks after the loop tell
                                      // them apart.
                                      const auto n = stream->read (buffer, 16384);
                                      if (n <= 0)
                                          break;
                                      written += n;
                                      if (written > limit)
                                          return false;
                                      if (! (isPreset ? preset.write (buffer, (size_t) n)
                                                      : out.write (buffer, (size_t) n)))
                                          return false;
                                      // Passing the preset size marks the reply as damaged, while
                                      // passing the general limit above only fails the download.
                                      if (isPreset && written > maxPresetDownloadBytes)
                                      {
                                          damaged = true;
                                          return false;
                                      }
                                  }

                                  const auto expected = stream->getTotalLength();
                                  // An empty reply fails, and so does one cut short: 800 bytes of
                                  // an announced 1000. With an unknown length (-1), the end of the
                                  // stream has to be taken as the end of the file.
                                  if (written <= 0 || slot.threadShouldExit() || (expected >= 0 && written != expected))
                                      return false;
                                  if (! isPreset)
                                      return true;

                                  const auto xml = parseXmlBytes (preset.getData(), preset.getDataSize());
                                  damaged = xml == nullptr || ! PresetFiles::hasElementChild (*xml);
                                  // The first point at which a preset's bytes reach the output; a
                                  // reply that fails earlier has written nothing to it.
                                  return ! damaged && out.write (preset.getData(), preset.getDataSize());
                              },
                              temporaryFileFor (target));

    // The service's refusal text, read only for a preset (whose refresh reports it).
    juce::String refusal;
    if (isPreset && connected && status != 200 && stream != nullptr && ! slot.threadShouldExit())
        refusal = stream->readString().substring (0, 4096);

    // The connection is a local object: unless it is unregistered before returning, a later stop
    // would call cancel() on a destroyed one.
    slot.setStream (nullptr);

    if (! complete)
    {
        // A preset's failure is reported to its requester, who keeps the local copy: no reply for a
        // download that was only stopped.
        if (isPreset && ! slot.threadShouldExit())
            storeResponse (request.url, describeFailedDownload (status, damaged, refusal));
        return false;
    }

    // Before the reply is stored: whoever handles it (on this thread or later) sees the file's download
    // finished, so a new request for the file is not dropped as this one's twin. The slot still counts
    // as unfinished until it has wound up.
    {
        const juce::ScopedLock sl (downloadLock);
        slot.delivered = true;
    }

    // Success is stored under the file's own URL, whereas a failure is stored under the requested
    // address.
    storeResponse (juce::URL (target), target.getFullPathName());
    // Sent last, so that listeners find the reply stored and the slot marked as delivered.
    sendChangeMessage();
    return true;
}
