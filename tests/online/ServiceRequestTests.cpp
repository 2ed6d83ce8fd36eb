#include <gtest/gtest.h>

#include "ServiceStandIn.h"
#include "StandInCatalogue.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/TestSupport.h"

namespace
{
/** "name=value|name=value" of a recorded request's fields, in order. */
juce::String fieldsOf (const ServiceStandIn::Request& r)
{
    // Names and values are parallel arrays, so one index serves both. Sent order is kept and an
    // empty value still shows: search = "" and page = 1 give "search=|page=1", which tells a field
    // sent empty from one left out.
    juce::StringArray pairs;
    for (int i = 0; i < r.fieldNames.size(); ++i)
        pairs.add (r.fieldNames[i] + "=" + r.fieldValues[i]);
    return pairs.joinIntoString ("|");
}

/** "name:contentType" of the file parts. */
juce::String filePartsOf (const ServiceStandIn::Request& r)
{
    // In a multipart body the plain fields are parts as well; only a part with a file name counts
    // as a file here. The others are already covered by fieldsOf.
    juce::StringArray parts;
    for (const auto& p : r.parts)
        if (p.fileName.isNotEmpty())
            parts.add (p.name + ":" + p.contentType);
    return parts.joinIntoString ("|");
}

/** Collects the toasts raised while it lives. */
struct ToastRecorder
{
    // Swaps itself in as the process-wide sink and keeps the one it replaced. The sink holds a
    // pointer to this object, so a recorder must stay where it was built until its destructor puts
    // the previous sink back. Nested recorders have to end in reverse order.
    ToastRecorder()
    {
        previous = setDisplayMessageSink (
            [this] (const juce::String& text)
            {
                // The same lock guards take(), so a toast raised on another thread cannot change
                // the array while a test copies or clears it.
                const juce::ScopedLock sl (lock);
                texts.add (text);
            });
    }
    ~ToastRecorder() { setDisplayMessageSink (previous); }

    // Empties the record as it returns it, so each check sees just the toasts raised since the
    // check before. A test can therefore compare the whole list and catch a surplus toast too.
    juce::StringArray take()
    {
        const juce::ScopedLock sl (lock);
        auto result = texts;
        texts.clear();
        return result;
    }

    juce::CriticalSection lock;
    juce::StringArray texts;
    DisplayMessageSink previous;
};

// Makes an account the current user for the process. Nothing is undone when it goes out of scope:
// the account stays current until another SignedIn replaces it. An empty email with id -1 stands
// for nobody being signed in.
struct SignedIn
{
    SignedIn (const juce::String& email, int id)
    {
        account.setProperty ("email", email, nullptr);
        account.setProperty ("id", id, nullptr);
        API_Adaptor::setUserData (account);
    }
    // A ValueTree is a handle to shared data, so a property the client writes to the current user,
    // such as a new balance, can be read back through this member.
    juce::ValueTree account { "userData" };
};
} // namespace

// Every operation, as the stand-in recorded it: its path, its fields in order, its file parts, and the
// requests that follow it.
TEST (ServiceRequests, EveryOperationSendsItsPathAndFieldsInOrder)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    SignedIn user ("ann@example.com", 7);
    // Its texts are not read in this test; it keeps toasts raised by the operations away from the
    // previous sink.
    ToastRecorder toasts;
    API_Adaptor client;

    // One file serves three uploads. The profile image is expected as image/jpeg, matching this
    // extension, while the preset and pack image rows expect the fixed types "txt" and "image" for
    // the same file.
    juce::TemporaryFile file (".jpeg");
    ASSERT_TRUE (file.getFile().replaceWithText ("bytes"));

    // The empty headline is there to be dropped: the expected request carries name and url but no
    // headline field.
    juce::ValueTree info ("userInfo");
    info.setProperty ("name", "Ann B", nullptr).setProperty ("headline", "", nullptr).setProperty ("url", "u", nullptr);

    // State, OWNED and the empty property must not reach the service, and the id of the asset
    // child must arrive as asset_id=5. The expected row lists just what is left, followed by the
    // user's email.
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "My Preset", nullptr)
        .setProperty ("State", "s", nullptr)
        .setProperty ("OWNED", "1", nullptr)
        .setProperty ("empty", "", nullptr)
        .setProperty ("product_name", "Fervane 5", nullptr)
        .setProperty ("pack", "User", nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 5, nullptr);
    preset.appendChild (asset, nullptr);

    // Sets more than any one search sends. The audio search is expected to use the pack name but
    // no bpm range or product, the pack search the bpm range and product but no pack name. With
    // both an artist id and name set, the id wins: artist=5.
    API_Adaptor::SearchQuery clips;
    clips.search = "kick";
    clips.productName = "Fervane 5";
    clips.packName = "Drum Basics";
    clips.page = 2;
    clips.numPages = 3;
    clips.bpmLow = 79.5f;
    clips.bpmHigh = 84.5f;
    clips.artistId = 5;
    clips.artistName = "ignored";
    clips.type = "one-shot";

    // The page is left at its default, which the rows expect as page=1. The pack id and owned-only
    // flag appear in the preset search but not in the pack search, and this kind makes search()
    // send both, presets first.
    API_Adaptor::SearchQuery presets;
    presets.search = "warm";
    presets.productName = "Fervane 5";
    presets.packId = 11;
    presets.ownedOnly = true;
    presets.kind = API_Adaptor::QueryKind::presetsAndPresetPacks;

    const auto platform = API_Adaptor::getPlatformText();

    struct Row
    {
        const char* name;
        std::function<void()> call;
        // The number of entries is also the number of requests the loop waits for. A request
        // without fields keeps the space after its endpoint, as in the .mp3 entry of downloadClip.
        juce::StringArray expected; // per request: "endpoint fields [file parts]"
    };

    // The rows share one client and run in order, so state left by one is there for the next. Some
    // show arguments being rewritten: "my clip (1).wav" is sent as "my clip 1.wav", "warm_drive"
    // as "Warm Drive" and "QM Fervane 5" as "Fervane 5". Two expect a follow-up: updatePackImage
    // asks for the pack's info again, and downloadClip fetches a media file after the clip's info.
    const Row rows[] = {
        { "createAccount",
          [&] { client.createAccount ("new@x.org", "newbie", "pw"); },
          { "customer/register/ email=new@x.org|password=pw|user_name=newbie" } },
        { "login",
          [&] { client.login ("ann@example.com", "secret"); },
          { "customer/login/ email=ann@example.com|password=secret" } },
        { "googleLogin",
          [&] { client.googleLogin ("stand-in-code", "http://127.0.0.1:8080"); },
          { "customer/google_login/ code=stand-in-code|redirect_uri=http://127.0.0.1:8080" } },
        { "getUserInfo id", [&] { client.getUserInfo (7, true); }, { "registration/get_user_info/ user_id=7" } },
        { "getUserInfo id queued", [&] { client.getUserInfo (8, false); }, { "registration/get_user_info/ user_id=8" } },
        { "getUserInfo email",
          [&] { client.getUserInfo ("ann@example.com", true); },
          { "registration/get_user_info/ user_email=ann@example.com" } },
        { "setUserInfo",
          [&] { client.setUserInfo (info); },
          { "registration/set_user_info/ user_email=ann@example.com|name=Ann B|url=u" } },
        { "uploadProfileImage",
          [&] { client.uploadProfileImage (file.getFile()); },
          { "registration/upload_profile_image/ user_email=ann@example.com [profile_image:image/jpeg]" } },
        { "getPreset id",
          [&] { client.getPreset (101, true); },
          { "presets/get_preset/ preset_id=101|user_email=ann@example.com" } },
        { "getPreset name",
          [&] { client.getPreset ("Fervane 5", "Warm Drive", false); },
          { "presets/get_preset/ preset_name=Warm Drive|product_name=Fervane 5|user_email=ann@example.com" } },
        { "requestPresetPack id", [&] { client.requestPresetPack (11); }, { "presets/get_pack/ id=11" } },
        { "requestPresetPack name",
          [&] { client.requestPresetPack ("Fervane 5", "Grit"); },
          { "presets/get_pack/ product_name=Fervane 5|pack_name=Grit" } },
        { "requestClipPackInfo id", [&] { client.requestClipPackInfo (21); }, { "clip/get_pack_info/ id=21" } },
        { "requestClipPackInfo name",
          [&] { client.requestClipPackInfo ("Drum Basics"); },
          { "clip/get_pack_info/ name=Drum Basics" } },
        { "getClipInfo id",
          [&] { client.getClipInfo (201, true, true); },
          { "clip/get_audio_info/ id=201|owned=1|email=ann@example.com" } },
        { "getClipInfo name",
          [&] { client.getClipInfo ("my clip (1).wav", true, "Drum Basics"); },
          { "clip/get_audio_info/ pack=Drum Basics|email=ann@example.com|filename=my clip 1.wav" } },
        { "purchasePreset", [&] { client.purchasePreset (101); }, { "presets/purchase/ user_id=7|preset_id=101" } },
        { "purchasePack", [&] { client.purchasePack (11); }, { "presets/purchase_pack/ user_id=7|pack_id=11" } },
        { "purchaseClip", [&] { client.purchaseClip (201); }, { "clip/purchase/ user_id=7|clip_id=201" } },
        { "uploadPreset",
          [&] { client.uploadPreset (preset, file.getFile(), true); },
          { "presets/upload_preset/ name=My Preset|product_name=Fervane 5|pack=User|asset_id=5|user_email=ann@example.com [preset_file:txt]" } },
        { "requestCurrentVersions",
          [&] { client.requestCurrentVersions(); },
          { "updates/get_all_current_versions/ OS=Windows" } },
        { "updatePackImage",
          [&] { client.updatePackImage (21, file.getFile(), true); },
          { "clips/pack/update/ id=21|user_email=ann@example.com [pack_image:image]", "clip/get_pack_info/ id=21" } },
        { "searchAudio",
          [&] { client.searchAudio (clips); },
          { "audioclip/search_audio/ search=kick|pack_name=Drum Basics|page=2|artist=5|type=one-shot|email=ann@example.com" } },
        { "searchClipPacks",
          [&] { client.searchClipPacks (clips); },
          { "clip/search_packs/ search=kick|searchPlatform=Fervane 5|page=2|bpm_low=79.5|bpm_high=84.5|artist=5|type=one-shot|email=ann@example.com" } },
        { "getPresets",
          [&] { client.getPresets (presets); },
          { "presets/get_presets/ product_name=Fervane 5|user_email=ann@example.com|page=1|pack_id=11|search=warm|owned_only=1" } },
        { "searchPresetPacks",
          [&] { client.searchPresetPacks (presets); },
          { "presets/search_packs/ search=warm|product_name=Fervane 5|page=1|email=ann@example.com" } },
        { "search kind 2",
          [&] { client.search (presets, true); },
          { "presets/get_presets/ product_name=Fervane 5|user_email=ann@example.com|page=1|pack_id=11|search=warm|owned_only=1",
            "presets/search_packs/ search=warm|product_name=Fervane 5|page=1|email=ann@example.com" } },
        { "searchAudioInPack",
          [&] { client.searchAudioInPack (21, 1); },
          { "audioclip/search_audio/ pack=21|search=|searchPlatform=Fervane 5|page=1|email=ann@example.com" } },
        { "getPresetsInPack",
          [&] { client.getPresetsInPack (11); },
          { "presets/get_presets/ pack_id=11|search=|page=1|user_email=ann@example.com" } },
        { "startSession",
          [&] { client.startSession ("Fervane 5", 9.37f); },
          { "usage/start_session/ user_email=ann@example.com|product_name=Fervane 5|version=9.37|OS=" + platform
            + "|region=" } },
        { "sendErrorEmail",
          [&] { API_Adaptor::sendErrorEmail ("ERROR", "text"); },
          { "send_error_email/ subject=ERROR|message=text" } },
        { "downloadPreset",
          [&] { client.downloadPreset ("warm_drive", "QM Fervane 5", "Warm Keys"); },
          { "presets/download_preset/ preset_name=Warm Drive|product_name=Fervane 5|user_email=ann@example.com" } },
        { "downloadClip",
          [&] { client.downloadClip (202, "Drum Basics", false); },
          { "clip/get_audio_info/ id=202|email=ann@example.com|pack=Drum Basics", "media/clips/Snare_02_p.mp3 " } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Safe to clear here because the row before ended with the client idle; a request still on
        // its way would be counted against this row.
        server.clearRequests();
        row.call();
        // Waits for at least the expected number, not exactly that number, so a surplus request
        // fails the size check below with the row's name instead of running into the timeout.
        // Thread and downloads must be idle as well, since a request is recorded before its reply
        // has been handled.
        ASSERT_TRUE (pumpMessageLoopUntil (
            [&]
            {
                return server.getRequests().size() >= row.expected.size() && ! client.isThreadRunning()
                       && ! client.isDownloading();
            }));
        // Gives an unexpected extra request time to arrive before the requests are counted.
        pumpMessageLoop (150);

        const auto requests = server.getRequests();
        ASSERT_EQ (requests.size(), row.expected.size());
        for (int i = 0; i < requests.size(); ++i)
        {
            const auto parts = filePartsOf (requests[i]);
            auto seen = requests[i].endpoint() + " " + fieldsOf (requests[i])
                        + (parts.isEmpty() ? "" : " [" + parts + "]");
            // The region depends on the machine: only its presence is fixed.
            if (seen.contains ("|region="))
                seen = seen.upToFirstOccurrenceOf ("|region=", true, false);
            // With the region cut off, "...|region=XY" and "...|region=" compare equal, while a
            // missing region field still fails.
            EXPECT_EQ (seen, row.expected[i]);
        }
    }
}

// Searches follow their query's kind; the next page repeats them with page + 1 until the last page.
TEST (ServiceRequests, NextPageRepeatsTheSearchUntilTheLastPage)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    SignedIn user ("", -1);
    API_Adaptor client;

    API_Adaptor::SearchQuery q;
    q.kind = API_Adaptor::QueryKind::clipsAndClipPacks;
    q.page = 1;
    q.numPages = 2;
    client.search (q, false);
    // Two recorded requests are not enough: the second reply may still be in progress. An empty
    // queue and a stopped thread mean the first page is finished before the next one is asked for.
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&] {
            return server.getRequests().size() == 2 && client.getNumQueuedRequests() == 0 && ! client.isThreadRunning();
        }));
    client.searchNextPage();
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&] {
            return server.getRequests().size() == 4 && client.getNumQueuedRequests() == 0 && ! client.isThreadRunning();
        }));
    // The query is now on page 2 of 2, so this call must send nothing. That can't be waited for as
    // an event, hence the fixed pumping time and the count of 4 below.
    client.searchNextPage();
    pumpMessageLoop (300);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 4);
    EXPECT_EQ (requests[2].endpoint(), "audioclip/search_audio/");
    EXPECT_EQ (requests[2].field ("page"), "2");
    EXPECT_EQ (requests[3].endpoint(), "clip/search_packs/");
    EXPECT_EQ (requests[3].field ("page"), "2");
    // The refused call must leave the page at 2, not move it on to 3.
    EXPECT_EQ (client.query.page, 2);
}

// Purchases: refused without an account, "Already Owned" is success only for a preset, a balance in
// the reply is the account's new balance.
TEST (ServiceRequests, PurchasesToastAndUpdateTheBalance)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    ToastRecorder toasts;
    API_Adaptor client;

    {
        // Scoped so that ann replaces this account below. Both refusals must toast, and the
        // pumping afterwards gives a wrongly queued purchase time to show up.
        SignedIn nobody ("", -1);
        EXPECT_FALSE (client.purchasePreset (101));
        client.purchaseClip (201);
        EXPECT_EQ (toasts.take(), juce::StringArray ({ "Not Logged In!", "Not Logged In!" }));
        pumpMessageLoop (200);
        EXPECT_TRUE (server.getRequests().isEmpty());
    }

    SignedIn ann ("ann@example.com", 7);
    EXPECT_TRUE (client.purchasePreset (101));
    EXPECT_DOUBLE_EQ ((double) ann.account["balance"], 19.0);
    EXPECT_TRUE (client.purchasePack (11));
    EXPECT_DOUBLE_EQ ((double) ann.account["balance"], 14.0);
    EXPECT_EQ (toasts.take(), juce::StringArray ({ "Purchase Complete!", "Purchase Complete!" }));

    // Buys the same two items again. The preset still returns true and the pack false, and the two
    // calls together raise a single toast.
    EXPECT_TRUE (client.purchasePreset (101));
    EXPECT_FALSE (client.purchasePack (11));
    EXPECT_EQ (toasts.take(), juce::StringArray ({ "Already Owned" }));

    // An empty body stands for a service that gave no usable answer. Preset 102 has not been
    // bought in this test, so "Already Owned" cannot be the outcome.
    server.setReply ("presets/purchase/", "");
    EXPECT_FALSE (client.purchasePreset (102));
    EXPECT_EQ (toasts.take(), juce::StringArray ({ "Purchase Failed!" }));
}

// The profile picture: updated, refused (toast and error mail), or no reply at all, which is a
// connection error too (toast and error mail), never "Profile Updated".
TEST (ServiceRequests, ProfileImageUploadReportsFailures)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    SignedIn ann ("ann@example.com", 7);
    ToastRecorder toasts;
    API_Adaptor client;
    juce::TemporaryFile image (".jpeg");
    ASSERT_TRUE (image.getFile().replaceWithText ("jpeg"));

    struct Case
    {
        const char* reply;
        bool updated;
        const char* toast;
        const char* mail;
    };
    // The null case has to come first: a reply set by setReply stays in force for later cases, and
    // nothing here restores the default. A body that is not JSON, "<html>", must end just like an
    // empty one.
    for (const auto c : { Case { nullptr, true, "Profile Updated", nullptr },
                          Case { R"({"errorMessage":"Too big"})", false, "Too big", "connection error Too big" },
                          Case { "", false, "connection error", "connection error trying to upload preset" },
                          Case { "<html>", false, "connection error", "connection error trying to upload preset" } })
    {
        SCOPED_TRACE (c.toast);
        server.clearRequests();
        if (c.reply != nullptr)
            server.setReply ("registration/upload_profile_image/", c.reply);

        EXPECT_EQ (client.uploadProfileImage (image.getFile()), c.updated);
        EXPECT_EQ (toasts.take(), juce::StringArray (c.toast));
        const auto mails = server.getRequests ("send_error_email/");
        ASSERT_EQ (mails.size(), c.mail != nullptr ? 1 : 0);
        if (c.mail != nullptr)
        {
            EXPECT_EQ (mails[0].field ("subject"), "ERROR");
            EXPECT_EQ (mails[0].field ("message"), c.mail);
        }
    }
}

// The crash log is uploaded once per process as "crash_file" and deleted; a later log waits for the
// next process.
TEST (ServiceReports, CrashLogIsUploadedOnceAndDeleted)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    SignedIn nobody ("", -1);
    // Removes the property altogether instead of leaving it empty; the report is then expected to
    // carry MySharedData::signedOutEmail.
    nobody.account.removeProperty ("email", nullptr);

    const auto log = API_Adaptor::getCrashLogFile();
    ASSERT_TRUE (log.getParentDirectory().createDirectory());
    // The log must be on disk before a client is made, because making the client is what sets off
    // the upload.
    ASSERT_TRUE (log.replaceWithText ("crashed here"));

    {
        API_Adaptor client;
        // The client has to live until the log is gone, since an upload whose client was destroyed
        // first is dropped. Deletion is the sign that the report was sent.
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! log.exists(); }));
    }

    const auto reports = server.getRequests ("crashlogs/report_crash/");
    ASSERT_EQ (reports.size(), 1);
    EXPECT_EQ (fieldsOf (reports[0]), "product_name=API|version=1|OS=" + API_Adaptor::getPlatformText()
                                          + "|user_email=" + MySharedData::signedOutEmail);
    // The four fields are parts too, so the file is the fifth, at index 4.
    ASSERT_EQ (reports[0].parts.size(), 5);
    EXPECT_EQ (reports[0].parts[4].name, "crash_file");
    EXPECT_EQ (reports[0].parts[4].contentType, "text/plain");
    EXPECT_EQ (reports[0].parts[4].data.toString(), "crashed here");

    ASSERT_TRUE (log.replaceWithText ("again"));
    // A second client with a new log would upload again if the limit were kept per client. The
    // requests were not cleared, so the count of 1 below covers both clients.
    API_Adaptor later;
    pumpMessageLoop (300);
    EXPECT_TRUE (log.existsAsFile());
    EXPECT_EQ (server.getRequests ("crashlogs/report_crash/").size(), 1);
}

// A client destroyed before the message thread runs the upload leaves the log for the next run.
TEST (ServiceReports, CrashLogOfAGoneClientStays)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    const auto log = API_Adaptor::getCrashLogFile();
    ASSERT_TRUE (log.getParentDirectory().createDirectory());
    ASSERT_TRUE (log.replaceWithText ("crashed"));

    // Made and destroyed before the message loop runs, so the upload it asked for finds its client
    // gone when the loop is pumped on the next line.
    std::make_unique<API_Adaptor>().reset();
    pumpMessageLoop (300);
    EXPECT_TRUE (log.existsAsFile());
    EXPECT_TRUE (server.getRequests().isEmpty());
}

// The usage record goes out once per process, however many clients start a session.
TEST (ServiceReports, UsageIsSentOncePerProcess)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    // Two separate clients show that the limit belongs to the process and not to one object.
    API_Adaptor first, second;
    first.startSession ("Fervane 5", 9.37f);
    second.startSession ("Fervane 5", 9.37f);
    // Waits for the first record to arrive, then pumps on so that a second one, if sent, would be
    // counted.
    ASSERT_TRUE (server.waitForRequests (1));
    pumpMessageLoop (300);
    EXPECT_EQ (server.getRequests ("usage/start_session/").size(), 1);
}
