#pragma once

#include "ServiceStandIn.h"

/*  What the service stand-in knows: accounts, products with preset packs and presets, clip packs with
    clips, news and current versions; and how each endpoint of the vendor's service answers from it.
    Identities are taken as the client sends them: "user_id", else "user_email" or "email" (an e-mail
    or a user name). The developer-only pack updates, and uploads that replace a catalogue preset
    (an upload naming its "id"), refuse every account that is not a developer (status 403). A
    preset's description comes as the child "preset" of the reply; a shared one names its author ("user").
    "presets/download_preset/" serves the preset its "preset_id" names, else the first of its name. Seeded with a small fixed catalogue; tests add or change entries. Thread-safe.
*/
class StandInCatalogue
{
public:
    struct Account
    {
        int id = -1;
        juce::String email, userName, password, name, headline, url;
        bool developer = false;
        double balance = 0.0;
        juce::Array<int> ownedPresets, ownedPacks, ownedClips;
        juce::String profileImage;
    };

    struct Preset
    {
        int id = -1;
        juce::String name, product, pack, tags;
        double price = 0.0;
        /** The file served by "presets/download_preset/"; a preset tree made from the fields when empty. */
        juce::MemoryBlock file;
        /** The user name of the account that shared it (its "user"); empty for the vendor's own. */
        juce::String author;
    };

    struct Pack
    {
        int id = -1;
        juce::String name, product, producer;
        double price = 0.0;
        bool clips = false;
    };

    struct Clip
    {
        int id = -1;
        juce::String title, pack, genre, type, artist;
        int artistId = -1;
        double bpm = 0.0;
    };

    StandInCatalogue();

    /** The address that links in replies start with. */
    void setBaseAddress (const juce::String& address);

    /** Answers one request of any endpoint; 404 for unknown paths. */
    ServiceStandIn::Reply answer (const ServiceStandIn::Request& request);

    /** Adds or replaces (same id) an entry. */
    void addAccount (const Account& account);
    void addPreset (const Preset& preset);
    void addPack (const Pack& pack);
    void addClip (const Clip& clip);
    /** A copy of the account of that id, or an account with id -1. */
    Account getAccount (int id) const;

    /** Items per page of the search replies. */
    static constexpr int pageSize = 10;
    /** The code that the Google sign-in exchange accepts, and the account it signs in. */
    static constexpr const char* googleCode = "stand-in-code";
    static constexpr int googleAccountId = 7;
    /** The single-sign-on token of the Google sign-in's reply (characters that need escaping on purpose). */
    static constexpr const char* googleSsoToken = "sso-\"stand-in\"\\token/+&=</script>";
    /** The client id that the stand-in's authorisation endpoint ("o/oauth2/v2/auth") accepts. It asks for a
        proof key ("code_challenge" with "code_challenge_method" S256, whose "code_verifier" the exchange must
        then send) and redirects the browser to the "redirect_uri" (only http://127.0.0.1:<port>) with
        googleCode and the request's "state"; "auth/plugin-login/" is the vendor's account site that the sign-in page opens with the token. */
    static constexpr const char* googleClientId =
        "00000000000-standinstandinstandinstandinstan.apps.googleusercontent.com";

private:
    using Reply = ServiceStandIn::Reply;
    using Request = ServiceStandIn::Request;

    Account* findAccount (const Request& request);
    Account* findAccountByName (const juce::String& emailOrName);
    Preset* findPreset (int id);
    Pack* findPack (int id, bool clips);

    juce::var accountJson (const Account& account, bool full) const;
    juce::var presetJson (const Preset& preset, const Account* viewer) const;
    juce::var packJson (const Pack& pack, const Account* viewer) const;
    juce::var clipJson (const Clip& clip, const Account* viewer) const;
    juce::String link (const juce::String& path) const;

    Reply account (const Request&, const juce::String& endpoint);
    Reply catalogue (const Request&, const juce::String& endpoint);
    Reply store (const Request&, const juce::String& endpoint);
    Reply media (const Request&, const juce::String& endpoint);

    mutable juce::CriticalSection lock;
    juce::String baseAddress;
    std::vector<Account> accounts;
    std::vector<Preset> presets;
    std::vector<Pack> packs;
    std::vector<Clip> clips;
    std::map<juce::String, juce::MemoryBlock> uploads;
    /** The proof-key challenge of the last authorisation (empty before one). */
    juce::String codeChallenge;
    int nextId = 1000;
};
