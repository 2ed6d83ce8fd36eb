/*
 * Answers the requests of a REST client from lists of accounts, packs, presets and clips held in
 * memory. answer() takes the lock and picks a group by endpoint: account, media, store or
 * catalogue, with a few fixed replies in between. The groups look entries up through the find
 * functions, which return pointers into the lists, change them in place, and turn them into JSON
 * through the Json functions, which also work out what the asking account owns. Purchases,
 * registrations and uploads therefore show in later replies. Uploaded pictures go into a map keyed
 * by their media path, where media() looks before it falls back to generated content.
 */
#include "StandInCatalogue.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
using Reply = ServiceStandIn::Reply;

// Builds a JSON object from key and value pairs; pairs can be nested, as page() does for its
// pagination block. A key given twice keeps the later value.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // DynamicObject is reference counted, so the var returned below takes over its lifetime and
    // nothing has to delete it.
    auto* o = new juce::DynamicObject();
    for (const auto& p : properties)
        o->setProperty (p.first, p.second);
    return juce::var (o);
}

// Writes the value as single-line JSON. The JSON replies of this catalogue, errors included, go
// through here.
Reply reply (const juce::var& value, int status = 200)
{
    return Reply::json (juce::JSON::toString (value, true), status);
}

// A refusal goes out with status 200 unless the caller passes another, so a client has to look for
// the key in the body and not only at the status. The profile picture upload uses a different key
// from the rest.
Reply error (const juce::String& message, int status = 200, const char* key = "error_message")
{
    return reply (object ({ { key, message } }), status);
}

/** One page of items with the "pagination" block the search readers expect. */
Reply page (const char* listName, const juce::Array<juce::var>& items, int pageNumber)
{
    // Rounds up, and an empty list still has one page. If pageSize were 10, 21 items would give
    // (21 + 9) / 10 = 3 pages.
    const auto pages = juce::jmax (1, (items.size() + StandInCatalogue::pageSize - 1) / StandInCatalogue::pageSize);
    // A number past the end gives the last page instead of an empty one, and the reply reports the
    // clamped number, not the one asked for.
    pageNumber = juce::jlimit (1, pages, pageNumber);
    juce::Array<juce::var> slice;
    // Pages count from 1 and indices from 0: with a pageSize of 10, page 3 of 21 items starts at
    // index 20 and stops at 21, so it holds one item.
    for (int i = (pageNumber - 1) * StandInCatalogue::pageSize;
         i < juce::jmin (items.size(), pageNumber * StandInCatalogue::pageSize); ++i)
        slice.add (items[i]);
    return reply (
        object ({ { listName, slice }, { "pagination", object ({ { "page", pageNumber }, { "pages", pages } }) } }));
}

/** The authorisation endpoint of the browser sign-in: checks the request as the real one would and sends
    the browser back to this machine with a code and the request's state. */
/** The S256 proof-key challenge of a verifier (base64url of its SHA-256 digest, no padding). */
juce::String challengeOf (const juce::String& verifier)
{
    // Hashes the UTF-8 bytes without the terminating zero. The 32-byte digest makes 44 base64
    // characters, the last of them one "=", so 43 remain after trimming; authorise() insists on
    // that length.
    const auto digest = juce::SHA256 (verifier.toRawUTF8(), verifier.getNumBytesAsUTF8()).getRawData();
    return juce::Base64::toBase64 (digest.getData(), digest.getSize())
        .replaceCharacter ('+', '-')
        .replaceCharacter ('/', '_')
        .trimCharactersAtEnd ("=");
}

/** The authorisation endpoint; challenge takes the request's proof-key challenge. */
Reply authorise (const ServiceStandIn::Request& request, juce::String& challenge)
{
    const auto redirect = request.field ("redirect_uri");
    const auto port = redirect.fromFirstOccurrenceOf ("http://127.0.0.1:", false, false).trimCharactersAtEnd ("/");
    const auto requestChallenge = request.field ("code_challenge");
    // One failed condition is enough for an empty 400 reply. The redirect must point to the
    // loopback address with a numeric port, the state must not be empty, and the challenge must
    // have the length and alphabet that challengeOf() produces, or no verifier could ever match
    // it.
    if (request.method != "GET" || request.field ("client_id") != StandInCatalogue::googleClientId
        || request.field ("response_type") != "code" || ! redirect.startsWith ("http://127.0.0.1:")
        || ! port.containsOnly ("0123456789") || port.isEmpty() || request.field ("state").isEmpty()
        || request.field ("code_challenge_method") != "S256" || requestChallenge.length() != 43
        || ! requestChallenge.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"))
        return Reply::bytes ({}, "text/plain", 400);

    // Written only after the checks have passed, so a refused request leaves the challenge of an
    // earlier sign-in in place. A further accepted request overwrites it.
    challenge = requestChallenge;

    // The address is rebuilt from the checked port instead of echoing the request's text. State
    // and code are escaped because a "&" or "=" in them would otherwise split the query.
    return Reply::redirect (
        "http://127.0.0.1:" + port + "/?state=" + juce::URL::addEscapeChars (request.field ("state"), true)
        + "&code=" + juce::URL::addEscapeChars (StandInCatalogue::googleCode, true) + "&scope=email%20profile");
}

// Wraps the text in a minimal page for replies that a browser shows instead of the client. The
// text goes in as it is, so callers pass finished HTML text.
Reply htmlPage (const juce::String& text)
{
    const auto html = "<!DOCTYPE html><html><body><p>" + text + "</p></body></html>";
    return Reply::bytes (juce::MemoryBlock (html.toRawUTF8(), html.getNumBytesAsUTF8()), "text/html");
}

// An empty search matches everything, which lets the listings pass on a missing "search" field
// without testing for it first.
bool matches (const juce::String& text, const juce::String& search)
{
    return search.isEmpty() || text.containsIgnoreCase (search);
}

/** A small valid PNG (1 x 1 pixel) for pack pictures. */
juce::MemoryBlock tinyPng()
{
    static const unsigned char png[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                         0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                         0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                                         0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                                         0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                                         0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    return { png, sizeof (png) };
}

/** A short silent 16-bit mono WAV file for clips and previews. */
juce::MemoryBlock tinyWav()
{
    juce::MemoryOutputStream out;
    // 441 samples at 44100 Hz last 10 ms; at two bytes each they take 882 bytes.
    const juce::uint32 samples = 441, dataBytes = samples * 2;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36, so 918 is written here and the file has 926
    // bytes. The stream writes integers in little-endian order, as WAV requires.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    // Format chunk: 16 bytes long, PCM, one channel, sample rate, bytes per second (44100 * 2),
    // bytes per frame, bits per sample. Changing the sample width or the channel count means
    // changing several of these together with dataBytes.
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (44100 * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (juce::uint32 i = 0; i < samples; ++i)
        out.writeShort (0);
    return out.getMemoryBlock();
}

// "Kick 01" becomes "Kick_01". clipJson() builds its links with this and media() compares against
// it, so both have to keep using the same rule.
juce::String fileNameOf (const juce::String& title)
{
    return title.replaceCharacter (' ', '_');
}
} // namespace

//==============================================================================
StandInCatalogue::StandInCatalogue()
{
    // The starting data has an ordinary account and a developer account, since store() lets only
    // developers update packs or replace presets.
    Account ann;
    ann.id = 7;
    ann.email = "ann@example.com";
    ann.userName = "ann";
    ann.password = "secret";
    ann.name = "Ann";
    ann.headline = "Sound designer";
    ann.balance = 20.0;
    addAccount (ann);

    Account dev;
    dev.id = 1;
    dev.email = "dev@quillmeresoftware.com";
    dev.userName = "quillmere-dev";
    dev.password = "developer";
    dev.name = "Quillmere Developer";
    dev.developer = true;
    dev.balance = 100.0;
    addAccount (dev);

    // The last value tells clip packs (true) from preset packs (false); findPack() and the
    // listings keep the two kinds apart. A price of 0 makes a pack count as owned for any known
    // account.
    addPack ({ 11, "Warm Keys", "Fervane 5", "Quillmere", 5.0, false });
    addPack ({ 12, "Grit", "Fervane 5", "Quillmere", 0.0, false });
    addPack ({ 21, "Drum Basics", "Tindralo", "Quillmere", 3.0, true });

    // Presets refer to their pack by name and product, not by id, so these texts must equal those
    // of the packs above or the preset drops out of the pack's count and contents.
    addPreset ({ 101, "Warm Drive", "Fervane 5", "Warm Keys", "warm,soft", 1.0, {} });
    addPreset ({ 102, "Soft Glow", "Fervane 5", "Warm Keys", "soft", 1.0, {} });
    // The tag text contains a quoted entry with a comma inside, so a reader that simply splits at
    // commas would get it wrong.
    addPreset ({ 103, "Crunch Bus", "Fervane 5", "Grit", "drums,\"bus, loud\"", 0.0, {} });

    addClip ({ 201, "Kick 01", "Drum Basics", "Electronic", "one-shot", "Quill", 5, 120.0 });
    addClip ({ 202, "Snare 02", "Drum Basics", "Electronic", "one-shot", "Quill", 5, 90.0 });
}

// Links are put together when a reply is built, so they follow the address set last. A profile
// picture's link is the exception: it is stored in the account at upload time and keeps the
// address of that moment.
void StandInCatalogue::setBaseAddress (const juce::String& address)
{
    const juce::ScopedLock sl (lock);
    baseAddress = address;
}

namespace
{
// Keeps ids unique within a list. A replaced entry moves to the end, which changes its place in
// listings. The entry passed in must not be an element of the list itself, because the erase would
// overwrite or destroy it before it is added.
template <typename Entry>
void replaceById (std::vector<Entry>& list, const Entry& entry)
{
    list.erase (std::remove_if (list.begin(), list.end(), [&] (const Entry& x) { return x.id == entry.id; }),
                list.end());
    list.push_back (entry);
}
} // namespace

void StandInCatalogue::addAccount (const Account& a)
{
    const juce::ScopedLock sl (lock);
    replaceById (accounts, a);
}

void StandInCatalogue::addPreset (const Preset& p)
{
    const juce::ScopedLock sl (lock);
    replaceById (presets, p);
}

void StandInCatalogue::addPack (const Pack& p)
{
    const juce::ScopedLock sl (lock);
    replaceById (packs, p);
}

void StandInCatalogue::addClip (const Clip& c)
{
    const juce::ScopedLock sl (lock);
    replaceById (clips, c);
}

// Returns a copy, so the caller can read it after the lock is released; later purchases or edits
// don't show in it. An unknown id gives a default-constructed account.
StandInCatalogue::Account StandInCatalogue::getAccount (int id) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& a : accounts)
        if (a.id == id)
            return a;
    return {};
}

//==============================================================================
StandInCatalogue::Account* StandInCatalogue::findAccountByName (const juce::String& emailOrName)
{
    // An account can be registered without a user name, and an empty search text would then match
    // it.
    if (emailOrName.isEmpty())
        return nullptr;
    // E-mail and user name are both compared without regard to case, so either works wherever a
    // request names an account. The pointer stays valid only while the lock is held and no account
    // is added.
    for (auto& a : accounts)
        if (a.email.equalsIgnoreCase (emailOrName) || a.userName.equalsIgnoreCase (emailOrName))
            return &a;
    return nullptr;
}

StandInCatalogue::Account* StandInCatalogue::findAccount (const Request& request)
{
    // A "user_id" field decides alone: when no account has that id the result is null, even if the
    // request also carries a valid e-mail. Text that isn't a number reads as 0.
    if (request.hasField ("user_id"))
    {
        const auto id = request.field ("user_id").getIntValue();
        for (auto& a : accounts)
            if (a.id == id)
                return &a;
        return nullptr;
    }
    if (auto* a = findAccountByName (request.field ("user_email")))
        return a;
    return findAccountByName (request.field ("email"));
}

StandInCatalogue::Preset* StandInCatalogue::findPreset (int id)
{
    for (auto& p : presets)
        if (p.id == id)
            return &p;
    return nullptr;
}

// The kind must match as well as the id: asking for pack 21 as a preset pack gives null, because
// it is a clip pack.
StandInCatalogue::Pack* StandInCatalogue::findPack (int id, bool clipPacks)
{
    for (auto& p : packs)
        if (p.id == id && p.clips == clipPacks)
            return &p;
    return nullptr;
}

// Simply joins the two, so the base address has to end with "/" and the path must not start with
// one.
juce::String StandInCatalogue::link (const juce::String& path) const
{
    return baseAddress + path;
}

// The short form is what others may see; full adds e-mail and balance for the account's own use.
// The password is in neither.
juce::var StandInCatalogue::accountJson (const Account& a, bool full) const
{
    auto v = object ({ { "id", a.id },
                       { "userId", a.id },
                       { "name", a.name },
                       { "user_name", a.userName },
                       { "headline", a.headline },
                       { "url", a.url },
                       { "profile_image", a.profileImage } });
    if (full)
    {
        v.getDynamicObject()->setProperty ("email", a.email);
        v.getDynamicObject()->setProperty ("balance", a.balance);
    }
    return v;
}

juce::var StandInCatalogue::presetJson (const Preset& p, const Account* viewer) const
{
    // The pack's id lets a pack download tell the pack's own presets from namesakes in other packs.
    int packId = -1;
    // Name and product must both match. The id stays -1 for a preset whose pack isn't in the list,
    // such as an upload filed under "User" while no pack has that name.
    for (const auto& pack : packs)
        if (! pack.clips && pack.name == p.pack && pack.product == p.product)
            packId = pack.id;

    // A preset counts as owned only for a known viewer, who has either bought it or finds it
    // priced at 0. Without a viewer even free presets are reported as not owned.
    auto v = object ({ { "id", p.id },
                       { "name", p.name },
                       { "pack", p.pack },
                       { "pack_id", packId },
                       { "product_name", p.product },
                       { "product_version", "9.42" },
                       { "tags", p.tags },
                       { "price", p.price },
                       { "owned", viewer != nullptr && (viewer->ownedPresets.contains (p.id) || p.price <= 0.0) } });
    if (p.author.isNotEmpty())
        v.getDynamicObject()->setProperty ("user", p.author);
    return v;
}

// Counts the contents anew for each reply, so uploads show at once. Clips are matched by pack name
// alone, presets by name and product. The picture link is always present, since media() has a
// placeholder for packs without an uploaded picture.
juce::var StandInCatalogue::packJson (const Pack& p, const Account* viewer) const
{
    int count = 0;
    if (p.clips)
    {
        for (const auto& c : clips)
            count += c.pack == p.name ? 1 : 0;
    }
    else
    {
        for (const auto& preset : presets)
            count += preset.pack == p.name && preset.product == p.product ? 1 : 0;
    }

    return object ({ { "id", p.id },
                     { "name", p.name },
                     { "pack_name", p.name },
                     { "producer", p.producer },
                     { p.clips ? "clip_count" : "preset_count", count },
                     { "price", p.price },
                     { "image_link", link ("media/packs/" + juce::String (p.id) + ".png") },
                     { "owned", viewer != nullptr && (viewer->ownedPacks.contains (p.id) || p.price <= 0.0) } });
}

juce::var StandInCatalogue::clipJson (const Clip& c, const Account* viewer) const
{
    // Unlike presets and packs, clips have no price to make them free: only an id in the account's
    // list counts. The preview link is given to everyone, the download link only to an owner.
    const bool owned = viewer != nullptr && viewer->ownedClips.contains (c.id);
    auto v = object ({ { "id", c.id },
                       { "title", c.title },
                       { "pack", c.pack },
                       { "bpm", c.bpm },
                       { "genre", c.genre },
                       { "type", c.type },
                       { "artist", c.artist },
                       { "owned", owned },
                       { "preview_link", link ("media/clips/" + fileNameOf (c.title) + "_p.mp3") } });
    if (owned)
        v.getDynamicObject()->setProperty ("download_link", link ("media/clips/" + fileNameOf (c.title) + ".wav"));
    return v;
}

//==============================================================================
ServiceStandIn::Reply StandInCatalogue::answer (const Request& request)
{
    const auto endpoint = request.endpoint();
    // Held until the reply is built, because the groups work with pointers into the lists and
    // another connection's thread could otherwise add an entry and move them. The group methods
    // and find functions take no lock themselves and rely on this one.
    const juce::ScopedLock sl (lock);

    if (endpoint.startsWith ("customer/") || endpoint.startsWith ("registration/"))
        return account (request, endpoint);
    if (endpoint.startsWith ("media/"))
        return media (request, endpoint);
    // Tested by part of the path, so any endpoint containing "purchase" lands in store(). The
    // order of these tests matters: customer, registration and media paths have already been taken
    // out above.
    if (endpoint.contains ("purchase") || endpoint.contains ("pack/update/") || endpoint == "presets/upload_preset/")
        return store (request, endpoint);
    if (endpoint == "send_error_email/" || endpoint == "crashlogs/report_crash/" || endpoint == "usage/start_session/")
        return reply (object ({ { "status", "ok" } }));
    if (endpoint == "updates/get_all_current_versions/")
        return reply (juce::Array<juce::var> { object ({ { "product", "Fervane 5" },
                                                         { "version", "9.42" },
                                                         { "download", link ("media/updates/Fervane5.exe") } }) });
    // The second item has only a headline and a body, so a reader also meets news without picture
    // or action.
    if (endpoint == "marketing/get_news/")
        return reply (
            juce::Array<juce::var> { object ({ { "headline", "Grit pack out now" },
                                               { "body", "Twelve new drive presets." },
                                               { "news_image", link ("media/packs/12.png") },
                                               { "action", "Get" },
                                               { "action_url", link ("media/packs/Grit.zip") } }),
                                     object ({ { "headline", "Fervane 5.1" }, { "body", "Faster oversampling." } }) });
    // Stores the accepted challenge in the catalogue, where the later "customer/google_login/"
    // request finds it.
    if (endpoint == "o/oauth2/v2/auth")
        return authorise (request, codeChallenge);
    if (endpoint == "auth/plugin-login/")
        return htmlPage ("Signed in to your Quillmere account.");
    // Whatever is left goes here, and catalogue() answers 404 for endpoints it doesn't know.
    return catalogue (request, endpoint);
}

ServiceStandIn::Reply StandInCatalogue::account (const Request& request, const juce::String& endpoint)
{
    if (endpoint == "customer/register/")
    {
        if (request.field ("email").isEmpty() || request.field ("password").isEmpty())
            return error ("Missing e-mail or password");
        // Each of the two values is checked against both the e-mails and the user names of
        // existing accounts, because a login accepts either. An empty user name finds nothing and
        // is let through.
        if (findAccountByName (request.field ("email")) != nullptr
            || findAccountByName (request.field ("user_name")) != nullptr)
            return error ("Account already exists");
        Account a;
        // Uploaded presets draw from the same counter, so a number given to a new account isn't
        // given to a new preset too.
        a.id = ++nextId;
        a.email = request.field ("email");
        a.password = request.field ("password");
        a.userName = a.name = request.field ("user_name");
        accounts.push_back (a);
        return reply (accountJson (a, true));
    }
    if (endpoint == "customer/login/")
    {
        // The field is called "email" but a user name works too. An unknown account and a wrong
        // password get the same message.
        auto* a = findAccountByName (request.field ("email"));
        if (a == nullptr || a->password != request.field ("password"))
            return error ("Login Failed");
        return reply (accountJson (*a, true));
    }
    if (endpoint == "customer/google_login/")
    {
        // The code has to be the fixed one that authorise() hands out. The redirect address must
        // be there, but its value isn't compared.
        if (request.field ("code") != googleCode || request.field ("redirect_uri").isEmpty())
            return error ("Invalid code");
        // A code the authorisation endpoint gave out is redeemed only with the verifier of its challenge.
        if (codeChallenge.isNotEmpty() && challengeOf (request.field ("code_verifier")) != codeChallenge)
            return error ("Invalid code verifier");
        for (const auto& a : accounts)
        {
            if (a.id == googleAccountId)
            {
                auto v = accountJson (a, true);
                v.getDynamicObject()->setProperty ("sso_token", googleSsoToken);
                return reply (v);
            }
        }
        return error ("No account");
    }
    if (endpoint == "registration/get_user_info/")
    {
        auto* a = findAccount (request);
        if (a == nullptr)
            return error ("Unknown user");
        // By e-mail the account itself asks; by id anybody may, and sees only the public part.
        return reply (accountJson (*a, ! request.hasField ("user_id")));
    }
    if (endpoint == "registration/set_user_info/")
    {
        auto* a = findAccountByName (request.field ("user_email"));
        if (a == nullptr)
            return error ("Unknown user");
        // Only these four fields can be changed; others, such as "user_email" itself, are passed
        // over. The fields are applied in the order sent, so the last one of a repeated name wins.
        for (int i = 0; i < request.fieldNames.size(); ++i)
        {
            const auto& key = request.fieldNames[i];
            const auto& value = request.fieldValues[i];
            if (key == "name")
                a->name = value;
            else if (key == "user_name")
                a->userName = value;
            else if (key == "headline")
                a->headline = value;
            else if (key == "url")
                a->url = value;
        }
        return reply (object ({ { "status", "ok" } }));
    }
    if (endpoint == "registration/upload_profile_image/")
    {
        auto* a = findAccountByName (request.field ("user_email"));
        if (a == nullptr)
            return error ("Unknown user", 200, "errorMessage");
        for (const auto& part : request.parts)
        {
            // The first non-empty picture is taken and ends the request; empty parts are skipped,
            // so a form without a chosen file ends in "No image".
            if (part.name == "profile_image" && part.data.getSize() > 0)
            {
                // The same text serves as key in uploads and as path of the link, for example
                // "media/profiles/7.jpeg". media() looks up the requested endpoint unchanged, so
                // the two must stay equal. A new picture replaces the old one under the same
                // address.
                const auto path = "media/profiles/" + juce::String (a->id) + ".jpeg";
                uploads[path] = juce::MemoryBlock (part.data);
                a->profileImage = link (path);
                return reply (object ({ { "profile_image", a->profileImage } }));
            }
        }
        return error ("No image", 200, "errorMessage");
    }
    return error ("Unknown endpoint", 404);
}

ServiceStandIn::Reply StandInCatalogue::store (const Request& request, const juce::String& endpoint)
{
    if (endpoint == "presets/pack/update/" || endpoint == "clips/pack/update/")
    {
        const auto* a = findAccount (request);
        if (a == nullptr || ! a->developer)
            return error ("Developer accounts only", 403);
        // The endpoint's prefix selects the kind of pack, so a clip pack's id sent to the preset
        // endpoint gives 404.
        auto* pack = findPack (request.field ("id").getIntValue(), endpoint.startsWith ("clips/"));
        if (pack == nullptr)
            return error ("Unknown pack", 404);
        // The key equals the path in packJson()'s picture link, so the upload takes the place of
        // the placeholder from then on. A request without a picture changes nothing and still
        // succeeds.
        for (const auto& part : request.parts)
            if (part.name == "pack_image" && part.data.getSize() > 0)
                uploads["media/packs/" + juce::String (pack->id) + ".png"] = juce::MemoryBlock (part.data);
        return reply (object ({ { "status", "ok" } }));
    }

    if (endpoint == "presets/upload_preset/")
    {
        const auto* uploader = findAccountByName (request.field ("user_email"));
        if (uploader == nullptr)
            return error ("Unknown user");

        // An upload naming a catalogue preset's id replaces that preset: the content staff's re-upload.
        auto* existing = request.hasField ("id") ? findPreset (request.field ("id").getIntValue()) : nullptr;
        // Replacing needs a developer account; adding a new preset is open to any known account.
        // An id that isn't in the catalogue counts as a new upload and gets a fresh id.
        if (existing != nullptr && ! uploader->developer)
            return error ("Developer accounts only", 403);

        // Works on a copy, so an upload refused further down leaves the stored preset as it was.
        // For a replacement the copy also carries over the id, author and price, and the tags
        // unless new ones are sent.
        Preset p = existing != nullptr ? *existing : Preset();
        if (existing == nullptr)
        {
            p.id = ++nextId;
            p.author = uploader->userName;
        }
        p.name = request.field ("name");
        p.product = request.field ("product_name");
        p.pack = request.field ("pack").isNotEmpty() ? request.field ("pack") : juce::String ("User");
        if (request.hasField ("tags"))
            p.tags = request.field ("tags");
        // Drops the old content first; otherwise a replacement sent without a file would pass the
        // size check below with the previous file.
        p.file.reset();
        for (const auto& part : request.parts)
            if (part.name == "preset_file")
                p.file = juce::MemoryBlock (part.data);
        if (p.name.isEmpty() || p.file.getSize() == 0)
            return error ("Missing preset");
        // The pointer is still valid here because nothing has been added to the list since
        // findPreset() returned it.
        if (existing != nullptr)
            *existing = p;
        else
            presets.push_back (p);
        return reply (object ({ { "preset", presetJson (p, uploader) } }));
    }

    auto* a = findAccount (request);
    if (a == nullptr)
        return error ("Not Logged In");

    if (endpoint == "clip/purchase/")
    {
        // Clips cost nothing here: the balance is returned unchanged, and buying the same clip
        // again succeeds without adding its id twice.
        const auto id = request.field ("clip_id").getIntValue();
        if (! a->ownedClips.contains (id))
            a->ownedClips.add (id);
        return reply (object ({ { "balance", a->balance }, { "clip_id", id } }));
    }

    // Anything but the pack endpoint is handled as the purchase of a single preset, including the
    // field its id is read from.
    const bool isPack = endpoint == "presets/purchase_pack/";
    const auto id = request.field (isPack ? "pack_id" : "preset_id").getIntValue();
    double price = 0.0;
    if (isPack)
    {
        const auto* pack = findPack (id, false);
        if (pack == nullptr)
            return error ("Unknown pack");
        price = pack->price;
    }
    else
    {
        const auto* preset = findPreset (id);
        if (preset == nullptr)
            return error ("Unknown preset");
        price = preset->price;
    }

    // Both branches are lists of the same type, so this is a reference to the account's own list
    // and the add below changes the account, not a copy.
    auto& owned = isPack ? a->ownedPacks : a->ownedPresets;
    if (owned.contains (id))
        return error ("Already Owned");
    // All checks come before the first change, so a refused purchase leaves balance and list
    // alone. A price equal to the balance is accepted. Ann starts with 20.0: pack 11 at 5.0 leaves
    // her 15.0, and a second try gives "Already Owned".
    if (price > a->balance)
        return error ("Insufficient Funds");
    a->balance -= price;
    owned.add (id);
    return reply (object ({ { "balance", a->balance } }));
}

ServiceStandIn::Reply StandInCatalogue::catalogue (const Request& request, const juce::String& endpoint)
{
    // May be null: browsing works without an account, and the Json functions then report
    // everything as not owned.
    const auto* viewer = findAccount (request);
    // A missing or unreadable page number reads as 0 and becomes 1; page() limits the upper end
    // once the number of matches is known.
    const auto pageNumber = juce::jmax (1, request.field ("page").getIntValue());

    if (endpoint == "presets/get_preset/")
    {
        // When an id is sent it decides alone; name and product are compared only without one.
        for (const auto& p : presets)
            if ((request.hasField ("preset_id") && p.id == request.field ("preset_id").getIntValue())
                || (! request.hasField ("preset_id") && p.name == request.field ("preset_name")
                    && p.product == request.field ("product_name")))
                return reply (object ({ { "preset", presetJson (p, viewer) } }));
        return error ("Unknown preset");
    }
    if (endpoint == "presets/download_preset/")
    {
        for (const auto& p : presets)
        {
            // Several accounts may share presets of one name: the id tells them apart.
            const bool named = request.hasField ("preset_id") ? p.id == request.field ("preset_id").getIntValue()
                                                              : p.name == request.field ("preset_name");
            // The product must match even when the preset is chosen by id, so a request without
            // "product_name" finds none of the starting presets.
            if (! named || p.product != request.field ("product_name"))
                continue;
            // Uploaded content goes back byte for byte. Presets without a file, like the starting
            // ones, get a small document generated below.
            if (p.file.getSize() > 0)
                return Reply::bytes (p.file, "application/xml");
            juce::ValueTree tree ("Preset");
            tree.setProperty ("name", p.name, nullptr)
                .setProperty ("pack", p.pack, nullptr)
                .setProperty ("product_version", "9.42", nullptr)
                .setProperty ("id", p.id, nullptr)
                .setProperty ("product_name", p.product, nullptr);
            // A loadable preset holds its asset and the product's processor node.
            tree.appendChild (juce::ValueTree ("asset"), nullptr);
            // The product name becomes an XML element name, which can't contain spaces: "Fervane
            // 5" turns into "Fervane5".
            tree.appendChild (juce::ValueTree (p.product.retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")),
                              nullptr);
            const auto xml = tree.toXmlString();
            return Reply::bytes (juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()), "application/xml");
        }
        return error ("Unknown preset", 404);
    }
    if (endpoint == "presets/get_pack/" || endpoint == "clip/get_pack_info/")
    {
        const bool clipPacks = endpoint.startsWith ("clip/");
        for (const auto& pack : packs)
        {
            if (pack.clips != clipPacks)
                continue;
            // With an "id" field present the name is ignored, so an unknown id isn't rescued by a
            // matching name. Clip packs are found by name alone, preset packs need the product as
            // well.
            const bool byId = request.hasField ("id") && pack.id == request.field ("id").getIntValue();
            const bool byName = ! request.hasField ("id")
                                && pack.name == request.field (clipPacks ? "name" : "pack_name")
                                && (clipPacks || pack.product == request.field ("product_name"));
            if (! byId && ! byName)
                continue;
            auto v = packJson (pack, viewer);
            if (! clipPacks)
            {
                // The product lets the library file the reply under it.
                v.getDynamicObject()->setProperty ("plugin", pack.product);
                // The pack's presets are listed in full, without the paging used by the searches.
                juce::Array<juce::var> items;
                for (const auto& p : presets)
                    if (p.pack == pack.name && p.product == pack.product)
                        items.add (presetJson (p, viewer));
                v.getDynamicObject()->setProperty ("presets", items);
            }
            return reply (v);
        }
        return error ("Unknown pack");
    }
    if (endpoint == "presets/get_presets/")
    {
        juce::Array<juce::var> items;
        // Only preset packs are considered. An unknown pack id leaves this null, and the filter
        // below then rejects every preset instead of ignoring the field.
        const auto* pack = request.hasField ("pack_id") ? findPack (request.field ("pack_id").getIntValue(), false)
                                                        : nullptr;
        for (const auto& p : presets)
        {
            // Each filter applies only when its field is sent, and a preset has to pass them all.
            // "owned_only" reads the flag from presetJson(), so the list can't disagree with what
            // each item says; without a viewer it comes out empty.
            if ((request.hasField ("product_name") && p.product != request.field ("product_name"))
                || (request.hasField ("pack_id") && (pack == nullptr || p.pack != pack->name))
                || ! matches (p.name, request.field ("search"))
                || (request.field ("owned_only") == "1" && ! (bool) presetJson (p, viewer)["owned"]))
                continue;
            items.add (presetJson (p, viewer));
        }
        // Paging follows the filtering, so the page count refers to the matches and not to the
        // whole catalogue.
        return page ("presets", items, pageNumber);
    }
    if (endpoint == "presets/search_packs/" || endpoint == "clip/search_packs/")
    {
        const bool clipPacks = endpoint.startsWith ("clip/");
        juce::Array<juce::var> items;
        // The product narrows preset packs only; for clip packs the field is ignored.
        for (const auto& pack : packs)
            if (pack.clips == clipPacks && matches (pack.name, request.field ("search"))
                && (clipPacks || ! request.hasField ("product_name") || pack.product == request.field ("product_name")))
                items.add (packJson (pack, viewer));
        return page ("packs", items, pageNumber);
    }
    if (endpoint == "audioclip/search_audio/")
    {
        juce::String packName = request.field ("pack_name");
        // The pack's id may come in either field, "pack_id" first. If it belongs to a clip pack,
        // that pack's name replaces a "pack_name" sent along.
        const auto packId = request.hasField ("pack_id") ? request.field ("pack_id") : request.field ("pack");
        if (packId.isNotEmpty())
            if (const auto* pack = findPack (packId.getIntValue(), true))
                packName = pack->name;

        juce::Array<juce::var> items;
        for (const auto& c : clips)
        {
            const auto artist = request.field ("artist");
            // An id that names no clip pack, sent without a pack name, lets nothing through. Both
            // tempo limits are inclusive: "bpm_low" of 100 keeps Kick 01 at 120 and drops Snare 02
            // at 90. The artist can be given by name or by number as text, so "Quill" and "5" find
            // the same clips.
            if (! matches (c.title, request.field ("search")) || (packName.isNotEmpty() && c.pack != packName)
                || (packId.isNotEmpty() && packName.isEmpty())
                || (request.hasField ("bpm_low") && c.bpm < request.field ("bpm_low").getDoubleValue())
                || (request.hasField ("bpm_high") && c.bpm > request.field ("bpm_high").getDoubleValue())
                || (artist.isNotEmpty() && artist != c.artist && artist != juce::String (c.artistId))
                || (request.hasField ("type") && c.type != request.field ("type"))
                || (request.hasField ("genre") && c.genre != request.field ("genre")))
                continue;
            items.add (clipJson (c, viewer));
        }
        return page ("clips", items, pageNumber);
    }
    if (endpoint == "clip/get_audio_info/")
    {
        for (const auto& c : clips)
        {
            const auto fileName = request.field ("filename");
            // The file name may come with or without its extension: "Kick 01.wav" and "Kick 01"
            // both find the clip. It is compared with the title, so the underscore form used in
            // links doesn't match. The test for an empty name keeps a missing field from matching
            // an untitled clip.
            if ((request.hasField ("id") && c.id == request.field ("id").getIntValue())
                || (fileName.isNotEmpty()
                    && (fileName == c.title || fileName.upToLastOccurrenceOf (".", false, false) == c.title)))
                return reply (clipJson (c, viewer));
        }
        return error ("Unknown clip");
    }
    return error ("Unknown endpoint", 404);
}

ServiceStandIn::Reply StandInCatalogue::media (const Request& request, const juce::String& endpoint)
{
    if (request.method != "GET")
        return error ("Media is fetched with GET", 405);
    // Uploads come first, or the placeholder below would hide a pack picture that was sent. The
    // keys written by this catalogue end in ".png" or ".jpeg", which is all the content type has
    // to tell apart.
    if (auto u = uploads.find (endpoint); u != uploads.end())
        return Reply::bytes (u->second, endpoint.endsWith (".png") ? "image/png" : "image/jpeg");

    const auto name = endpoint.fromLastOccurrenceOf ("/", false, false);
    // Any PNG name under this folder gets the placeholder, whether or not such a pack exists.
    if (endpoint.startsWith ("media/packs/") && name.endsWith (".png"))
        return Reply::bytes (tinyPng(), "image/png");
    // Download and preview get the same generated bytes; only the content type follows the
    // extension. Neither ownership nor account is looked at here, as the download link is shown
    // only to owners.
    if (endpoint.startsWith ("media/clips/"))
        for (const auto& c : clips)
            if (name == fileNameOf (c.title) + ".wav" || name == fileNameOf (c.title) + "_p.mp3")
                return Reply::bytes (tinyWav(), name.endsWith (".wav") ? "audio/wav" : "audio/mpeg");
    // Other media links in the replies, such as the pack archive in the news or the update's
    // installer, end here unless the server holds a file for that path, which it tries before the
    // catalogue.
    return error ("Not found", 404);
}
