// The service client's requests per endpoint: account, catalogue, store and search operations.

#include "online/API_Adaptor.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/DisplayMessage.h"

//==============================================================================
juce::ValueTree API_Adaptor::createAccount (const juce::String& email, const juce::String& userName,
                                            const juce::String& password)
{
    const auto url = makeAddress ("customer/register/")
                         .withParameter ("email", email)
                         .withParameter ("password", password)
                         .withParameter ("user_name", userName);
    return parseReply (post (url, createAccountTimeoutMs), "response");
}

juce::ValueTree API_Adaptor::login (const juce::String& email, const juce::String& password)
{
    const auto url = makeAddress ("customer/login/").withParameter ("email", email).withParameter ("password", password);
    return parseReply (post (url, loginTimeoutMs), "response");
}

juce::ValueTree API_Adaptor::googleLogin (const juce::String& code, const juce::String& redirectUri,
                                          const juce::String& codeVerifier)
{
    // OAuth expects the same redirect address here as in the request that produced the code, port
    // included.
    auto url =
        makeAddress ("customer/google_login/").withParameter ("code", code).withParameter ("redirect_uri", redirectUri);
    // Only a sign-in that began with a PKCE challenge has a verifier; without one the field is
    // left out rather than sent blank.
    if (codeVerifier.isNotEmpty())
        url = url.withParameter ("code_verifier", codeVerifier);
    return parseReply (post (url, loginTimeoutMs), "tree");
}

juce::ValueTree API_Adaptor::getUserInfo (int userId, bool synchronous)
{
    // Ids start at 1. For 0 or a negative id such as -1 the empty tree comes back without a
    // request.
    if (userId < 1)
        return {};

    const auto url = makeAddress ("registration/get_user_info/").withParameter ("user_id", juce::String (userId));
    // Queued, the call returns an empty tree at once: that means "no answer yet", not a failure.
    // Only the synchronous path below waits for the reply.
    if (! synchronous)
    {
        addRequest (url, postRequest);
        return {};
    }

    return parseReply (post (url, userInfoByIdTimeoutMs), "userData");
}

bool API_Adaptor::setUserInfo (const juce::ValueTree& info)
{
    auto url = makeAddress ("registration/set_user_info/").withParameter ("user_email", getIdentity().email);

    // Each property becomes a field of the same name. Properties with empty text are skipped, so
    // emptying a value here does not send a blank one to the service.
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto name = info.getPropertyName (i);
        const auto text = info[name].toString();
        if (text.isNotEmpty())
            url = url.withParameter (name.toString(), text);
    }

    const auto reply = parseReply (post (url, setUserInfoTimeoutMs), "response");
    // Success needs a parsed reply that carries none of the three error fields. The content of
    // such a field does not matter: its presence alone makes this a failure.
    return reply.isValid() && ! reply.hasProperty ("error_message") && ! reply.hasProperty ("errorMessage")
           && ! reply.hasProperty ("error");
}

bool API_Adaptor::uploadProfileImage (const juce::File& image)
{
    const auto identity = getIdentity();
    const auto url = makeAddress ("registration/upload_profile_image/")
                         .withFileToUpload ("profile_image", image, "image/jpeg")
                         .withParameter ("user_email", identity.hasEmail ? identity.email : juce::String ("none"));
    // Waits for the service, up to profileImageTimeoutMs. The failure paths below also post an
    // error report and wait for that, so they can take up to errorEmailTimeoutMs longer.
    const auto reply = parseReply (post (url, profileImageTimeoutMs), "response");

    // No reply at all is a failure too: the picture has not reached the service.
    if (! reply.isValid())
    {
        showDisplayMessage ("connection error");
        sendErrorEmail ("ERROR", "connection error trying to upload preset");
        return false;
    }

    if (reply.hasProperty ("errorMessage"))
    {
        const auto message = reply["errorMessage"].toString();
        showDisplayMessage (message);
        sendErrorEmail ("ERROR", "connection error " + message);
        return false;
    }

    showDisplayMessage ("Profile Updated");
    return true;
}

//==============================================================================
API_Adaptor::Response API_Adaptor::getPreset (int presetId, bool synchronous)
{
    auto url = makeAddress ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId));
    // Without a signed-in email the preset is still asked for, just without naming an account.
    if (const auto identity = getIdentity(); identity.isSignedInEmail())
        url = url.withParameter ("user_email", identity.email);
    return fetch (url, synchronous);
}

API_Adaptor::Response API_Adaptor::getPreset (const juce::String& productName, const juce::String& presetName,
                                              bool synchronous)
{
    auto url = makeAddress ("presets/get_preset/")
                   .withParameter ("preset_name", presetName)
                   .withParameter ("product_name", productName);
    if (const auto identity = getIdentity(); identity.isSignedInEmail())
        url = url.withParameter ("user_email", identity.email);
    return fetch (url, synchronous);
}

void API_Adaptor::requestPresetPack (int packId)
{
    addRequest (makeAddress ("presets/get_pack/").withParameter ("id", juce::String (packId)), postRequest);
}

void API_Adaptor::requestPresetPack (const juce::String& productName, const juce::String& packName)
{
    addRequest (makeAddress ("presets/get_pack/")
                    .withParameter ("product_name", productName)
                    .withParameter ("pack_name", packName),
                postRequest);
}

void API_Adaptor::requestClipPackInfo (int packId)
{
    addRequest (makeAddress ("clip/get_pack_info/").withParameter ("id", juce::String (packId)), postRequest);
}

void API_Adaptor::requestClipPackInfo (const juce::String& packName)
{
    addRequest (makeAddress ("clip/get_pack_info/").withParameter ("name", packName), postRequest);
}

API_Adaptor::Response API_Adaptor::getClipInfo (int clipId, bool synchronous, bool owned)
{
    // Stops before any request: the empty Response also serves as the "not found" result for ids
    // of 0 or below.
    if (clipId <= 0)
        return {};

    auto url = makeAddress ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));
    if (owned)
        url = url.withParameter ("owned", "1");
    if (const auto identity = getIdentity(); identity.email.isNotEmpty())
        url = url.withParameter ("email", identity.email);

    // The queued form returns an empty Response; a caller that needs the data at once must pass
    // synchronous as true.
    if (! synchronous)
    {
        addRequest (url, postRequest);
        return {};
    }

    // The reply is filed under the full address, including the owned and email fields, and handed
    // back as well.
    return storeResponse (url, post (url, clipInfoTimeoutMs));
}

juce::ValueTree API_Adaptor::getClipInfo (const juce::String& fileName, bool synchronous, const juce::String& pack)
{
    if (fileName.isEmpty())
        return {};

    auto url = makeAddress ("clip/get_audio_info/");
    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);
    if (const auto identity = getIdentity(); identity.hasEmail)
        url = url.withParameter ("email", identity.email);
    // Characters outside this set are dropped, not replaced: "Kick#1 (dry).wav" is asked for as
    // "Kick1 dry.wav". Two names that differ only in dropped characters therefore give the same
    // request.
    url = url.withParameter ("filename", fileName.retainCharacters (
                                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- ."));

    if (! synchronous)
    {
        addRequest (url, postRequest);
        return {};
    }

    const auto stored = storeResponse (url, post (url, clipInfoTimeoutMs));
    // Sent after the reply has been stored, so listeners that react to the message find it there.
    // The overload that takes an id sends no message of its own.
    sendChangeMessage();
    return stored.tree;
}

bool API_Adaptor::purchase (const juce::String& path, const juce::String& idField, int id, bool alreadyOwnedIsSuccess,
                            juce::String* failure)
{
    // Lets each failing path set the reason and return false in one statement. Callers that do not
    // want the reason pass a null pointer.
    const auto fail = [failure] (const juce::String& reason)
    {
        if (failure != nullptr)
            *failure = reason;
        return false;
    };

    const auto userId = getIdentity().id;
    // An id of -1 means that nobody is signed in. The user is told, and nothing is sent.
    if (userId == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return fail ("sign in first");
    }

    // The path and the id's field name are the only things that differ between the kinds of
    // purchase. For user 7 and preset 42 this is "presets/purchase/" with user_id=7 and
    // preset_id=42.
    const auto url =
        makeAddress (path).withParameter ("user_id", juce::String (userId)).withParameter (idField, juce::String (id));
    // This waits for the service. The one body is used twice: it is stored for this address like
    // any other reply, then parsed here to judge the outcome.
    const auto body = post (url, purchaseTimeoutMs);
    storeResponse (url, body);
    const auto reply = parseReply (body, "tree");

    // A balance in the reply is the sign of success, and it is tested first, so a reply with both
    // a balance and an error_message counts as bought. The account gets the new balance before the
    // change message goes out, so listeners read the new value.
    if (reply.hasProperty ("balance"))
    {
        const auto balance = (double) reply["balance"];
        setAccountProperty ("balance", balance);
        showDisplayMessage ("Purchase Complete!");
        sendChangeMessage();
        return true;
    }

    if (reply.hasProperty ("error_message"))
    {
        const auto message = reply["error_message"].toString();
        // The comparison is exact, capitals included. This path is silent: no display message, no
        // new balance, no change message, and the caller's failure text stays as it was.
        if (alreadyOwnedIsSuccess && message == "Already Owned")
            return true;
        showDisplayMessage (message);
        return fail (message);
    }

    // Reached when the reply has neither field, which includes a body that could not be parsed. A
    // blank body is reported as no answer; a body with any other text counts as a refusal.
    showDisplayMessage ("Purchase Failed!");
    return fail (body.trim().isEmpty() ? "the service did not answer" : "the service refused it");
}

bool API_Adaptor::purchasePreset (int presetId, juce::String* failure)
{
    // Buying a preset that is already owned counts as success, so a repeated purchase does no harm
    // to the caller's flow.
    return purchase ("presets/purchase/", "preset_id", presetId, true, failure);
}

bool API_Adaptor::purchasePack (int packId, juce::String* failure)
{
    // Unlike for a preset, "Already Owned" is a failure here: it is shown to the user and returned
    // as the reason.
    return purchase ("presets/purchase_pack/", "pack_id", packId, false, failure);
}

void API_Adaptor::purchaseClip (int clipId)
{
    // The id -1 stands for no clip and is ignored silently, while a missing sign-in is shown to
    // the user.
    if (clipId == -1)
        return;

    const auto userId = getIdentity().id;
    if (userId == -1)
    {
        showDisplayMessage ("Not Logged In!");
        return;
    }

    // Queued, unlike purchase(): the method returns before the outcome is known and reports none
    // to its caller.
    addRequest (makeAddress ("clip/purchase/")
                    .withParameter ("user_id", juce::String (userId))
                    .withParameter ("clip_id", juce::String (clipId)),
                postRequest);
}

API_Adaptor::Response API_Adaptor::uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile,
                                                 bool synchronous)
{
    auto url = makeAddress ("presets/upload_preset/");

    // The preset's properties become form fields of the same name. Empty values are left out, and
    // so are "state" and "owned" in any mix of capitals.
    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto name = preset.getPropertyName (i).toString();
        const auto text = preset[preset.getPropertyName (i)].toString();
        if (name.isEmpty() || text.isEmpty() || name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned"))
            continue;
        url = url.withParameter (name, text);
    }

    // An asset whose id is missing or -1 adds no field. The number is only used for the test; what
    // is sent is the id's own text.
    if (const auto asset = preset.getChildWithName ("asset"); asset.isValid() && clampedInt (asset, "id", -1) != -1)
        url = url.withParameter ("asset_id", asset["id"].toString());

    url = url.withFileToUpload ("preset_file", presetFile, "txt").withParameter ("user_email", getIdentity().email);
    return fetch (url, synchronous);
}

void API_Adaptor::requestCurrentVersions()
{
    addRequest (makeAddress ("updates/get_all_current_versions/").withParameter ("OS", "Windows"), postRequest);
}

void API_Adaptor::updatePackImage (int packId, const juce::File& image, bool clipPack)
{
    const auto url = makeAddress (clipPack ? "clips/pack/update/" : "presets/pack/update/")
                         .withParameter ("id", juce::String (packId))
                         .withParameter ("user_email", getIdentity().email)
                         .withFileToUpload ("pack_image", image, "image");
    // The upload is queued before the request below that asks for the pack again, so the refresh
    // is meant to bring back the new image. Swapping the two would ask for the pack first.
    addRequest (url, postRequest);

    if (clipPack)
        requestClipPackInfo (packId);
    else
        requestPresetPack (packId);
}

//==============================================================================
void API_Adaptor::queueWithEmail (juce::URL url)
{
    // The address is taken by value, so the field is added to this method's own copy. Signed out,
    // the field is left out rather than sent empty.
    if (const auto identity = getIdentity(); identity.email.isNotEmpty())
        url = url.withParameter ("email", identity.email);
    addRequest (url, postRequest);
}

namespace
{
/** The fields that both clip searches end with: artist (by id, else by name), type and genre, each when set. */
juce::URL withArtistTypeAndGenre (juce::URL url, const API_Adaptor::SearchQuery& q)
{
    // Id and name share one field, and the id wins: with artistId 12 and a name set, artist=12 is
    // sent. An id of -1 means unset.
    if (q.artistId != -1)
        url = url.withParameter ("artist", juce::String (q.artistId));
    else if (q.artistName.isNotEmpty())
        url = url.withParameter ("artist", q.artistName);
    if (q.type.isNotEmpty())
        url = url.withParameter ("type", q.type);
    if (q.genre.isNotEmpty())
        url = url.withParameter ("genre", q.genre);
    return url;
}
} // namespace

void API_Adaptor::searchAudio (const SearchQuery& q)
{
    // Remembered because searchNextPage() repeats this query with the next page number.
    query = q;
    auto url = makeAddress ("audioclip/search_audio/").withParameter ("search", q.search);

    // As with the artist, the id comes before the name, but here each has a field of its own and
    // at most one of them is sent.
    if (q.packId != -1)
        url = url.withParameter ("pack_id", juce::String (q.packId));
    else if (q.packName.isNotEmpty())
        url = url.withParameter ("pack_name", q.packName);
    // The page is only named once a page count is known; with numPages at 0 the service is left to
    // choose.
    if (q.numPages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    // Tempo limits below these thresholds count as unset: a low limit of 79 adds no field, 80
    // does. The upper limit is treated the same way from 85.
    if (q.bpmLow >= 80.0f)
        url = url.withParameter ("bpm_low", juce::String (q.bpmLow));
    if (q.bpmHigh >= 85.0f)
        url = url.withParameter ("bpm_high", juce::String (q.bpmHigh));
    queueWithEmail (withArtistTypeAndGenre (url, q));
}

void API_Adaptor::searchClipPacks (const SearchQuery& q)
{
    query = q;
    auto url = makeAddress ("clip/search_packs/")
                   .withParameter ("search", q.search)
                   .withParameter ("searchPlatform", q.productName);

    if (q.numPages > 0)
        url = url.withParameter ("page", juce::String (q.page));
    // Here only 0 means unset, so a low limit of 60 is sent, although searchAudio() would leave it
    // out.
    if (q.bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", juce::String (q.bpmLow));
    if (q.bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", juce::String (q.bpmHigh));
    queueWithEmail (withArtistTypeAndGenre (url, q));
}

void API_Adaptor::getPresets (const SearchQuery& q)
{
    // Page and account are sent with every preset search, even when the page is 0 or the email is
    // empty; pack, text and the owned filter are added only when set.
    query = q;
    auto url = makeAddress ("presets/get_presets/")
                   .withParameter ("product_name", q.productName)
                   .withParameter ("user_email", getIdentity().email)
                   .withParameter ("page", juce::String (q.page));

    if (q.packId != -1)
        url = url.withParameter ("pack_id", juce::String (q.packId));
    if (q.search.isNotEmpty())
        url = url.withParameter ("search", q.search);
    if (q.ownedOnly)
        url = url.withParameter ("owned_only", "1");

    addRequest (url, postRequest);
}

void API_Adaptor::searchPresetPacks (const SearchQuery& q)
{
    query = q;
    queueWithEmail (makeAddress ("presets/search_packs/")
                        .withParameter ("search", q.search)
                        .withParameter ("product_name", q.productName)
                        .withParameter ("page", juce::String (q.page)));
}

void API_Adaptor::searchAudioInPack (int packId, int page)
{
    // The remembered query is changed field by field instead of replaced, so fields not named
    // here, such as productName, keep the values of the last search. The kind is set as well, so
    // that a later searchNextPage() goes to the clip searches.
    query.packId = packId;
    query.page = 0;
    query.numPages = 1;
    query.kind = QueryKind::clipsAndClipPacks;
    query.search.clear();

    queueWithEmail (makeAddress ("audioclip/search_audio/")
                        .withParameter ("pack", juce::String (packId))
                        .withParameter ("search", {})
                        .withParameter ("searchPlatform", query.productName)
                        .withParameter ("page", juce::String (page)));
}

void API_Adaptor::getPresetsInPack (int packId)
{
    // The same steps as in searchAudioInPack(), with the kind that sends a later searchNextPage()
    // to the preset searches.
    query.packId = packId;
    query.page = 0;
    query.numPages = 1;
    query.kind = QueryKind::presetsAndPresetPacks;
    query.search.clear();

    auto url = makeAddress ("presets/get_presets/")
                   .withParameter ("pack_id", juce::String (packId))
                   .withParameter ("search", {})
                   .withParameter ("page", "1");
    if (const auto identity = getIdentity(); identity.email.isNotEmpty())
        url = url.withParameter ("user_email", identity.email);
    addRequest (url, postRequest);
}

void API_Adaptor::search (const SearchQuery& q, bool clearFirst)
{
    // Clearing comes before the assignment, so the new query is in place afterwards whatever
    // clearAll() resets. A further page passes false and leaves the earlier results alone.
    if (clearFirst)
        clearAll();

    query = q;
    switch (q.kind)
    {
        case QueryKind::clipsAndClipPacks:
            // The combined kinds queue two requests, items first and packs second, for the same
            // page. Each gets a copy because the called method assigns its argument to the query
            // member, and the argument must not be that same object.
            searchAudio (SearchQuery (query));
            searchClipPacks (SearchQuery (query));
            break;
        case QueryKind::clipPacks: searchClipPacks (SearchQuery (query)); break;
        case QueryKind::presetsAndPresetPacks:
            getPresets (SearchQuery (query));
            searchPresetPacks (SearchQuery (query));
            break;
        case QueryKind::presetPacks: searchPresetPacks (SearchQuery (query)); break;
        // Any other kind is remembered but sends nothing.
        default: break;
    }
}

void API_Adaptor::searchNextPage()
{
    // Stops at the last page: with 3 pages, page 2 moves on to 3, and a further call does nothing.
    if (query.page >= query.numPages)
        return;

    ++query.page;
    // The page was raised first, so the copy carries the new number. Passing false adds to the
    // results instead of starting over.
    search (SearchQuery (query), false);
}
