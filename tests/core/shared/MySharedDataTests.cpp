/*
 * Tests the shared data that all holders get from MySharedData::getInstance, over whole lifetimes:
 * files are prepared first, an instance reads them, the test changes trees or calls methods, and
 * the files are read back. The account and settings files are the state that links one lifetime to
 * the next. They are written only after enableSaving, and letting go of the last reference ends
 * the lifetime. Work that is passed to the message thread shows its effect only once the test
 * pumps the message loop. Many checks rely on a user folder without leftovers.
 */
#include <gtest/gtest.h>

#include "core/shared/CoreHooks.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"

#include <thread>

namespace
{
// Worked out on each call from the current settings folder, so no path is kept from one test to
// another.
juce::File userFile()
{
    return UserSettingsFolder().getChildFile ("user");
}
juce::File settingsFile (const juce::String& n)
{
    return UserSettingsFolder().getChildFile (n + ".settings");
}

// Stores a tree in the binary ValueTree form that readTree reads. The old file has to go first
// because a juce::FileOutputStream on an existing file appends, which would leave the old tree in
// front. A failing ASSERT returns from this helper only; the calling test goes on.
void writeTree (const juce::ValueTree& tree, const juce::File& file)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    tree.writeToStream (out);
}

// Gives an invalid tree when the file cannot be opened. Reading a property of it yields an empty
// value, so a missing file makes the comparisons fail instead of crashing the test.
juce::ValueTree readTree (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

// Sets the properties in the order given, so a name listed twice keeps its last value. No undo
// manager is involved.
juce::ValueTree makeTree (const juce::String& type, std::initializer_list<std::pair<const char*, juce::var>> props)
{
    juce::ValueTree tree (type);
    for (const auto& [name, value] : props)
        tree.setProperty (name, value, nullptr);
    return tree;
}

/** Lets go of the instance on another thread, as a worker that held the last reference would. */
void releaseOnWorker (std::shared_ptr<MySharedData>& data)
{
    // Moving the pointer into the thread leaves the caller's empty, so the reset on the worker
    // really drops that reference. The lambda is mutable because captures are const otherwise and
    // could not be reset. After the join the release has happened.
    std::thread worker ([moved = std::move (data)]() mutable { moved.reset(); });
    worker.join();
}
} // namespace

//==============================================================================
TEST (MySharedDataLifetime, OneInstanceWhileHeldAndAFreshOneReadingItsFilesAfterwards)
{
    // Both files must exist before the first getInstance, since the account and the settings are
    // taken from disk during the lifetime that begins there.
    writeTree (makeTree ("userData", { { "email", "first@example.com" }, { "id", 7 } }), userFile());
    writeTree (makeTree ("Fervane 5", { { "width", 800 } }), settingsFile ("Fervane 5"));

    auto a = MySharedData::getInstance();
    auto b = MySharedData::getInstance();
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (a->getUserEmail(), "first@example.com");

    auto settings = a->getSettings ("Fervane 5");
    EXPECT_EQ ((int) settings["width"], 800);

    // Read once per lifetime: a later change of the file does not reach the tree, the same tree returns.
    writeTree (makeTree ("Fervane 5", { { "width", 1 } }), settingsFile ("Fervane 5"));
    // Comparing two ValueTrees asks whether they refer to the same data, not whether their
    // contents match, so this shows that one tree is shared by everyone who asks for the name.
    EXPECT_EQ (a->getSettings ("Fervane 5"), settings);
    EXPECT_EQ ((int) a->getSettings ("Fervane 5")["width"], 800);

    // Needed before the release: without it the height set below would be lost with the instance.
    a->enableSaving();
    settings.setProperty ("height", 600, nullptr);
    a.reset();
    b.reset(); // last holder: the settings and the account are written

    // Only the tree was changed, with no save call, so the value can have reached the file only
    // through the release of the last reference.
    EXPECT_EQ ((int) readTree (settingsFile ("Fervane 5"))["height"], 600);

    // A change made between lifetimes is seen by the next one.
    writeTree (makeTree ("userData", { { "email", "second@example.com" } }), userFile());

    auto c = MySharedData::getInstance();
    EXPECT_EQ (c->getUserEmail(), "second@example.com");
    // The width is 800 and not the 1 written behind the instance's back: the release saved the
    // tree in memory over that file.
    EXPECT_EQ ((int) c->getSettings ("Fervane 5")["width"], 800);
    EXPECT_EQ ((int) c->getSettings ("Fervane 5")["height"], 600);
    // Permission to save belongs to one lifetime; a new instance has to be given it again.
    EXPECT_FALSE (c->isSavingEnabled());
}

// Covers a last reference that is dropped away from the message thread. The destruction, and with
// it the writing of the files, waits for the message thread, and until then getInstance can still
// rescue the object. The absence or presence of the Probe file tells which of the two has
// happened.
TEST (MySharedDataLifetime, LastReleaseOnAWorkerDestroysOnTheMessageThreadAndCanBeTakenBack)
{
    auto data = MySharedData::getInstance();
    data->enableSaving();
    // getSettings returns a handle to the shared tree, so the property is set in the instance's
    // own data. It is the mark by which the same object is recognised later.
    data->getSettings ("Probe").setProperty ("unsaved", true, nullptr);

    releaseOnWorker (data);

    // Nothing was destroyed on the worker: the files are not written yet, and asking again before the
    // message thread ran takes back the same object instead of building a second one.
    EXPECT_FALSE (settingsFile ("Probe").existsAsFile());
    auto revived = MySharedData::getInstance();
    EXPECT_TRUE ((bool) revived->getSettings ("Probe")["unsaved"]);
    EXPECT_TRUE (revived->isSavingEnabled());

    // The rescued object must go through the same deferral a second time; the earlier rescue must
    // not have left it undeletable or destroyed too early.
    releaseOnWorker (revived);
    EXPECT_FALSE (settingsFile ("Probe").existsAsFile());

    // Running the message loop is what lets the pending destruction take place. The file appears
    // then, because saving was still enabled in the rescued object.
    pumpMessageLoopUntil ([] { return settingsFile ("Probe").existsAsFile(); });
    EXPECT_TRUE ((bool) readTree (settingsFile ("Probe"))["unsaved"]);

    auto fresh = MySharedData::getInstance();
    EXPECT_FALSE (fresh->isSavingEnabled()); // a new lifetime
    EXPECT_TRUE ((bool) fresh->getSettings ("Probe")["unsaved"]);
}

// Calls getInstance from a destructor that runs as part of the shared data's own destruction. The
// answer there must be null, given without waiting, and the next call after the destruction must
// build a new instance.
TEST (MySharedDataLifetime, ACallFromInsideTheDestructionIsRefusedInsteadOfDeadlocking)
{
    // The known-plug-in list owns its scanner, so the scanner goes while the shared data is destroyed.
    struct ScannerAskingForTheSharedData : juce::KnownPluginList::CustomScanner
    {
        ScannerAskingForTheSharedData (int& c, bool& g) : calls (c), gotInstance (g) {}
        ~ScannerAskingForTheSharedData() override
        {
            ++calls;
            gotInstance = MySharedData::getInstance() != nullptr;
        }
        bool findPluginTypesFor (juce::AudioPluginFormat&, juce::OwnedArray<juce::PluginDescription>&,
                                 const juce::String&) override
        {
            return true;
        }
        // References to the test's locals, because the scanner itself is gone by the time the
        // results are checked.
        int& calls;
        bool& gotInstance;
    };

    int calls = 0;
    // Starts as true, the wrong answer, so a false afterwards proves that the destructor ran and
    // was refused.
    bool gotInstance = true;

    auto data = MySharedData::getInstance();
    data->knownPlugins.setCustomScanner (std::make_unique<ScannerAskingForTheSharedData> (calls, gotInstance));
    // This is the last reference and it is dropped on the test's own thread, so the destruction is
    // complete when the call returns and can be checked without pumping messages.
    data.reset();

    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (gotInstance);
    EXPECT_NE (MySharedData::getInstance(), nullptr); // and the holder still works afterwards
}

//==============================================================================
TEST (MySharedDataAccount, EmptyUserFileMeansSignedOut)
{
    // The folder must be there first so that the file can be created in it.
    ASSERT_TRUE (UserSettingsFolder().createDirectory());
    ASSERT_TRUE (userFile().replaceWithText ({}));

    auto data = MySharedData::getInstance();
    const auto account = data->getUserData();
    EXPECT_TRUE (account.hasType ("userData"));
    EXPECT_EQ (account.getNumProperties(), 0);
    EXPECT_EQ (data->getUserEmail(), MySharedData::signedOutEmail);
    EXPECT_EQ (data->getUserId(), -1);
    EXPECT_FALSE (data->isLoggedIn());
    EXPECT_FALSE (data->isDeveloperAccount());
}

// Runs the account getters over one row after another within a single lifetime, which also shows
// that they work from the current tree and do not remember an earlier account.
TEST (MySharedDataAccount, AccountTable)
{
    struct Row
    {
        const char* label;
        juce::ValueTree account;
        const char* email;
        int id;
        const char* name;
        bool loggedIn;
        bool developer;
    };

    // Being logged in takes a real id: an e-mail with id -1 is not enough, and neither is a user
    // name alone. The user name stands in for a missing name. A developer account needs the whole
    // e-mail to match, whatever its case; the last two rows contain a developer address or name
    // inside a longer text and must not count.
    const Row rows[] = {
        { "nothing", makeTree ("userData", {}), MySharedData::signedOutEmail, -1, "", false, false },
        { "signed in",
          makeTree ("userData", { { "email", "a@b.com" }, { "id", 12 }, { "name", "Ann" }, { "user_name", "ann1" } }),
          "a@b.com", 12, "Ann", true, false },
        { "user name only", makeTree ("userData", { { "user_name", "ann1" } }), MySharedData::signedOutEmail, -1,
          "ann1", false, false },
        { "id -1", makeTree ("userData", { { "email", "a@b.com" }, { "id", -1 } }), "a@b.com", -1, "", false, false },
        { "developer e-mail, other case",
          makeTree ("userData", { { "email", "DEV@QuillmereSoftware.com" }, { "id", 1 } }), "DEV@QuillmereSoftware.com",
          1, "", true, true },
        { "developer user name as e-mail", makeTree ("userData", { { "email", "quillmere-dev" }, { "id", 1 } }),
          "quillmere-dev", 1, "", true, true },
        { "developer address inside another",
          makeTree ("userData", { { "email", "xdev@quillmeresoftware.com.evil.org" }, { "id", 1 } }),
          "xdev@quillmeresoftware.com.evil.org", 1, "", true, false },
        { "developer name as a prefix",
          makeTree ("userData", { { "email", "quillmere-dev.fan@mail.com" }, { "id", 1 } }),
          "quillmere-dev.fan@mail.com", 1, "", true, false },
    };

    auto data = MySharedData::getInstance();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        // This is a handle to the instance's own account tree, so emptying and refilling it
        // changes what the getters below see. Nothing of the previous row may remain.
        auto account = data->getUserData();
        account.removeAllProperties (nullptr);
        account.copyPropertiesFrom (row.account, nullptr);

        EXPECT_EQ (data->getUserEmail(), row.email);
        EXPECT_EQ (data->getUserId(), row.id);
        EXPECT_EQ (data->getUserName(), row.name);
        EXPECT_EQ (data->isLoggedIn(), row.loggedIn);
        EXPECT_EQ (data->isDeveloperAccount(), row.developer);
    }
}

// Merging takes over the reply's properties and replaces children by type: all old children of a
// type that the reply contains go, other types stay. The second half follows the account into its
// file, through a balance change and a sign-out.
TEST (MySharedDataAccount, MergeReplacesChildrenOfTheRepliedTypesAndClearSignsOut)
{
    auto data = MySharedData::getInstance();
    // One child type that the reply also brings and one it lacks, to tell replacing from keeping.
    data->getUserData().appendChild (makeTree ("purchases", { { "n", 1 } }), nullptr);
    data->getUserData().appendChild (juce::ValueTree ("library"), nullptr);

    auto reply = makeTree ("response", { { "email", "a@b.com" }, { "id", 3 } });
    reply.appendChild (makeTree ("purchases", { { "n", 2 } }), nullptr);
    reply.appendChild (makeTree ("purchases", { { "n", 3 } }), nullptr);
    data->mergeUserData (reply);
    data->mergeUserData (reply); // signing in again adds nothing

    EXPECT_EQ (data->getUserId(), 3);
    // The old purchase with n = 1 is gone, the library child has moved up to index 0, and the
    // reply's two purchases follow in their order. Merging twice still gives 3 children and not 5.
    ASSERT_EQ (data->getUserData().getNumChildren(), 3);
    EXPECT_TRUE (data->getUserData().getChild (0).hasType ("library"));
    EXPECT_EQ ((int) data->getUserData().getChild (1)["n"], 2);
    EXPECT_EQ ((int) data->getUserData().getChild (2)["n"], 3);
    EXPECT_FALSE (userFile().existsAsFile()); // saving is not enabled yet

    data->enableSaving();
    // No save call follows: once saving is enabled, changing the balance writes the account file
    // by itself.
    data->setBalance (40);
    EXPECT_EQ ((int) readTree (userFile())["balance"], 40);

    // Signing out also rewrites the file at once; otherwise the next start would read the old
    // account and be signed in again.
    data->clearUserData();
    EXPECT_EQ (data->getUserData().getNumProperties(), 0);
    EXPECT_EQ (data->getUserData().getNumChildren(), 0);
    EXPECT_FALSE (data->isLoggedIn());

    const auto stored = readTree (userFile());
    EXPECT_EQ (stored.getNumChildren(), 0);
    EXPECT_FALSE (stored.hasProperty ("email"));
    // The folder path is added on the way to the file. The tree in memory was just shown to have
    // no properties at all.
    EXPECT_EQ (stored["directory"].toString(), data->getUserFolder().getFullPathName());
}

// Tokens, passwords and other secrets of a reply never become account data, and whatever secret the
// tree holds anyway never reaches the account file.
TEST (MySharedDataAccount, SecretsNeverReachTheAccountFile)
{
    // Enabled from the start, so that every write the instance makes on its own is covered too,
    // not just the explicit save below.
    auto data = MySharedData::getInstance();
    data->enableSaving();

    // The secret keys vary in case, in separator and in where the telling word stands, and one
    // sits in a child. Every secret value contains the same word, so a single search can find any
    // of them.
    auto reply = makeTree ("tree", { { "email", "g@b.com" },
                                     { "id", 7 },
                                     { "sso_token", "SECRET1" },
                                     { "Access_Token", "SECRET2" },
                                     { "password", "SECRET3" },
                                     { "session_id", "SECRET4" },
                                     { "refresh-token", "SECRET5" },
                                     { "name", "Gee" } });
    reply.appendChild (makeTree ("google", { { "id_token", "SECRET6" }, { "picture", "p.png" } }), nullptr);
    data->mergeUserData (reply);

    EXPECT_TRUE (data->isLoggedIn());
    EXPECT_EQ (data->getUserName(), "Gee");
    // Dropped while merging, whereas ordinary values beside a secret survive, such as the picture
    // in the child that also carried a token.
    EXPECT_FALSE (data->getUserData().hasProperty ("sso_token"));
    EXPECT_EQ (data->getUserData().getChildWithName ("google")["picture"].toString(), "p.png");

    // Set directly on the tree: kept in memory, left out of the file.
    data->getUserData().setProperty ("apiKey", "SECRET7", nullptr);
    data->getUserData().getChildWithName ("google").setProperty ("cookie", "SECRET8", nullptr);
    EXPECT_EQ (data->getUserData()["apiKey"].toString(), "SECRET7");
    ASSERT_TRUE (data->saveUserData());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (userFile().loadFileAsData (bytes));
    // The raw bytes are searched instead of the parsed tree, so a secret would be found wherever
    // it stood. The length is passed explicitly because the binary form may contain zero bytes, at
    // which a plain C string would end.
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()).find ("SECRET"),
               std::string::npos);
    const auto stored = readTree (userFile());
    // The file must still hold the rest of the account; leaving everything out would pass the
    // search above just as well.
    EXPECT_EQ ((int) stored["id"], 7);
    EXPECT_EQ (stored.getChildWithName ("google")["picture"].toString(), "p.png");
    EXPECT_FALSE (stored.hasProperty ("apiKey"));
    EXPECT_FALSE (stored.getChildWithName ("google").hasProperty ("cookie"));

    // The second list matters as much as the first: a rule that is too broad would silently drop
    // ordinary account fields from the file.
    for (const auto* key :
         { "sso_token", "token", "csrfToken", "client_secret", "passwd", "Cookie", "credentials", "api_key" })
        EXPECT_TRUE (MySharedData::isSecretAccountKey (key)) << key;
    for (const auto* key : { "id", "email", "name", "user_name", "balance", "profile_image", "directory" })
        EXPECT_FALSE (MySharedData::isSecretAccountKey (key)) << key;
}

// Account changes requested on another thread are handed to the message thread, so the tree is not
// altered while that thread may be reading it. The caller gets no result back and cannot count on
// the change being there when the call returns.
TEST (MySharedDataAccount, MergeFromAWorkerThreadIsAppliedOnTheMessageThread)
{
    auto data = MySharedData::getInstance();

    std::thread worker (
        [&data]
        {
            data->mergeUserData (makeTree ("response", { { "email", "w@b.com" }, { "id", 9 } }));
            data->setBalance (5);
        });
    worker.join();

    // The worker has ended but no message has been handled since, so the account must still be
    // untouched.
    EXPECT_FALSE (data->isLoggedIn()); // not applied on the worker
    // Waits for both requests to show, the merge and the balance, before their values are
    // compared.
    EXPECT_TRUE (
        pumpMessageLoopUntil ([&] { return data->isLoggedIn() && data->getUserData().hasProperty ("balance"); }));
    EXPECT_EQ (data->getUserEmail(), "w@b.com");
    EXPECT_EQ ((int) data->getUserData()["balance"], 5);
}

// The first lifetime changes the account and settings and ends without enableSaving; the second
// enables it. This keeps an instance that was never cleared to save from touching the user's
// files.
TEST (MySharedDataFiles, NothingIsWrittenBeforeSavingIsEnabled)
{
    {
        auto data = MySharedData::getInstance();
        data->getUserData().setProperty ("email", "a@b.com", nullptr);
        data->getSettings ("Fervane 5").setProperty ("width", 10, nullptr);
        // The refusal is reported through the return value, so a caller can tell it from a
        // successful save.
        EXPECT_FALSE (data->saveSettings ("Fervane 5", data->getSettings ("Fervane 5")));
    }

    // Checked after the scope above has ended, which covers the write at the last release as well
    // as the refused call.
    EXPECT_FALSE (userFile().existsAsFile());
    EXPECT_FALSE (settingsFile ("Fervane 5").existsAsFile());

    auto data = MySharedData::getInstance();
    data->enableSaving();
    EXPECT_TRUE (data->saveSettings ("Fervane 5", makeTree ("Fervane 5", { { "width", 20 } })));
    EXPECT_EQ ((int) readTree (settingsFile ("Fervane 5"))["width"], 20);
    // Settings without a name have no file to go to and are refused even though saving is enabled.
    EXPECT_FALSE (data->saveSettings ({}, makeTree ("x", {})));

    // A name is only ever a file inside the settings folder.
    EXPECT_TRUE (data->saveSettings ("../escape", makeTree ("x", {})));
    EXPECT_FALSE (UserDataFolder().getChildFile ("escape.settings").existsAsFile());
    // Two files: the one for the plain name and one for the name with the path in it. The second
    // save did succeed, but it landed inside the settings folder.
    EXPECT_EQ (UserSettingsFolder().findChildFiles (juce::File::findFiles, false, "*.settings").size(), 2);
}

// Reads a settings file whose bytes do not form a complete tree. The result must be empty settings
// that can be used as usual, and the file must keep its bytes, so that whatever is left in it is
// not destroyed by merely being read.
TEST (MySharedDataFiles, ADamagedSettingsFileGivesEmptySettingsAndStaysAsItWas)
{
    juce::MemoryBlock good;
    {
        // The inner scope ends the stream before the block is used: a MemoryOutputStream may hold
        // spare space in its block until it is flushed or destroyed, and copies taken earlier
        // could carry extra bytes.
        juce::MemoryOutputStream out (good, false);
        makeTree ("Damaged", { { "width", 20 } }).writeToStream (out);
    }
    auto withTrailingBytes = good;
    withTrailingBytes.append ("garbage", 7);
    auto cut = good;
    // One byte short is the smallest possible damage, so a reader that merely checks the beginning
    // would miss it.
    cut.setSize (good.getSize() - 1);

    const struct
    {
        const char* label;
        juce::MemoryBlock content;
    } cases[] = { // Two billion children: the unchecked read overflowed its array size and allocated gigabytes.
                  { "huge child count", juce::MemoryBlock ("X\0\0\x04\xff\xff\xff\x7f", 8) },
                  { "cut short", cut },
                  { "not a tree", juce::MemoryBlock ("\x01\x02garbage", 9) }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (UserSettingsFolder().createDirectory());
        ASSERT_TRUE (settingsFile ("Damaged").replaceWithData (c.content.getData(), c.content.getSize()));

        // Lives for one pass of the loop only. Each case therefore gets a new lifetime that reads
        // the file again; an instance kept across cases would return the settings it already had.
        auto data = MySharedData::getInstance();
        const auto settings = data->getSettings ("Damaged");
        EXPECT_EQ (settings.getNumProperties(), 0);
        EXPECT_EQ (settings.getNumChildren(), 0);

        juce::MemoryBlock after;
        ASSERT_TRUE (settingsFile ("Damaged").loadFileAsData (after));
        // Compared byte for byte with what was put there, not by parsing, as the content cannot be
        // read as a tree.
        EXPECT_EQ (after, c.content);
    }

    // The same file undamaged is read, also with bytes after its tree (as host states may have).
    for (const auto* content : { &good, &withTrailingBytes })
    {
        ASSERT_TRUE (settingsFile ("Damaged").replaceWithData (content->getData(), content->getSize()));
        // The instance is held only by a temporary, which ends with this statement, so the second
        // pass builds another one and reads the new content.
        EXPECT_EQ ((int) MySharedData::getInstance()->getSettings ("Damaged")["width"], 20);
    }
}

// The plug-in list follows a rule of its own: it reaches its file in a lifetime that never calls
// enableSaving, unlike the account and the settings.
TEST (MySharedDataFiles, KnownPluginListIsWrittenOnChangeAndReadByTheNextLifetime)
{
    {
        auto data = MySharedData::getInstance();
        // The list file is there as soon as the instance is, before any plug-in has been added.
        EXPECT_TRUE (UserDataFolder().getChildFile ("plugins_nonNative.xml").existsAsFile());

        juce::PluginDescription description;
        description.name = "Other Plugin";
        description.pluginFormatName = "VST3";
        description.fileOrIdentifier = "/tmp/Other.vst3";
        description.uniqueId = 1234;
        data->knownPlugins.addType (description);
        // The known-plug-in list announces a change through a message, not during addType, so the
        // loop has to run for the change to be handled.
        pumpMessageLoop (50);
    }

    auto data = MySharedData::getInstance();
    ASSERT_EQ (data->knownPlugins.getNumTypes(), 1);
    EXPECT_EQ (data->knownPlugins.getTypes()[0].name, "Other Plugin");
}

//==============================================================================
TEST (MySharedDataTempo, SamplesPerBarTable)
{
    using TS = juce::AudioPlayHead::TimeSignature;

    // An empty bpm or signature stands for a host that does not report it.
    struct Row
    {
        const char* label;
        float rate;
        juce::Optional<double> bpm;
        juce::Optional<TS> signature;
        int expected;
    };

    // A bar is rate * 60 / bpm * beats, with the numerator held between 2 and 20 beats. At 44100
    // Hz and 120 bpm a beat is 22050 samples, so 4 beats give 88200, numerator 1 gives 2 * 22050 =
    // 44100 and numerator 32 gives 20 * 22050 = 441000. A rate of 0 gives 44100 too. At 133 bpm
    // the exact length is about 79578.9 and the fraction is cut off.
    const Row rows[] = {
        { "120 bpm 4/4 at 44100", 44100.0f, 120.0, TS { 4, 4 }, 88200 },
        { "numerator 1 counts 2 beats", 44100.0f, 120.0, TS { 1, 4 }, 44100 },
        { "numerator 32 counts 20 beats", 44100.0f, 120.0, TS { 32, 4 }, 441000 },
        { "no time signature", 44100.0f, 120.0, {}, 44100 },
        { "rate 0", 0.0f, 120.0, TS { 4, 4 }, 44100 },
        { "no tempo means 120", 48000.0f, {}, TS { 3, 4 }, 72000 },
        { "truncated toward zero", 44100.0f, 133.0, TS { 4, 4 }, 79578 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        EXPECT_EQ (MySharedData::computeSamplesPerBar (row.rate, row.bpm, row.signature), row.expected);
    }
}

// The bar length is worked out from the rate and tempo in force at the moment of the call, so
// neither change below needs a refresh in between.
TEST (MySharedDataTempo, SampleRateFallsBackToTheDeviceAndFollowsTheLiveRate)
{
    auto data = MySharedData::getInstance();
    EXPECT_EQ (data->getSampleRate(), 44100.0f);
    EXPECT_EQ (data->getBlockSize(), 512);
    // A fresh clock runs at 120 bpm in 4/4: 44100 * 60 / 120 * 4 = 88200.
    EXPECT_EQ (data->getSamplesPerBar(), 88200);

    data->setLiveSampleRate (96000.0f);
    EXPECT_EQ (data->getSampleRate(), 96000.0f);
    // At 96000 Hz a beat lasts 48000 samples, so the bar grows to 192000; halving the tempo to 60
    // then doubles it to 384000.
    EXPECT_EQ (data->getSamplesPerBar(), 192000);

    data->playHead.setBpm (60.0);
    EXPECT_EQ (data->getSamplesPerBar(), 384000);
}

//==============================================================================
namespace
{
/** Builds a ".zip" from (stored path, content) pairs; a content starting with "->" makes a
    symbolic link to the rest. */
void makeArchive (const juce::File& archive, std::initializer_list<std::pair<const char*, const char*>> entries)
{
    // Only the unused temporary name is wanted; a folder is created under it and removed by hand
    // at the end.
    juce::TemporaryFile scratchFolder;
    const auto scratch = scratchFolder.getFile();
    ASSERT_TRUE (scratch.createDirectory());

    juce::ZipFile::Builder builder;
    int index = 0;

    for (const auto& [path, content] : entries)
    {
        // The source has a plain numbered name, while the stored path is given to the builder
        // separately. Paths with "..", a leading slash or backslashes can thus go into the archive
        // without ever being created on disk.
        const auto source = scratch.getChildFile ("entry" + juce::String (index++));
        const juce::String text (content);

        // The link is made at the source's place and points to the path after the arrow.
        if (text.startsWith ("->"))
            ASSERT_TRUE (juce::File (text.substring (2)).createSymbolicLink (source, true));
        else
            ASSERT_TRUE (source.replaceWithText (text));

        builder.addFile (source, 0, path);
    }

    ASSERT_TRUE (archive.getParentDirectory().createDirectory());
    // An output stream appends to an existing file, so an older archive must be removed first.
    archive.deleteFile();
    juce::FileOutputStream out (archive);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
    // Must come after writeToStream: the builder opens the added files only while it writes the
    // archive.
    scratch.deleteRecursively();
}
} // namespace

// Follows the start-up work in the user data folder: archives ending in ".zip" are unpacked over
// what is there and the updates folder is emptied. The ending is matched by case, so the
// "shout.ZIP" beside it is left alone.
TEST (MySharedDataHousekeeping, UnpacksLowerCaseZipsAtEveryStartAndEmptiesUpdates)
{
    const auto root = UserDataFolder();
    makeArchive (root.getChildFile ("content.zip"), { { "Presets/Extra/readme.txt", "new" } });
    makeArchive (root.getChildFile ("shout.ZIP"), { { "Presets/shout.txt", "no" } });
    ASSERT_TRUE (root.getChildFile ("Presets/Extra").createDirectory());
    // An older copy of the entry, to show that unpacking replaces existing files instead of
    // skipping them.
    ASSERT_TRUE (root.getChildFile ("Presets/Extra/readme.txt").replaceWithText ("old"));

    ASSERT_TRUE (UserUpdatesFolder().createDirectory());
    ASSERT_TRUE (UserUpdatesFolder().getChildFile ("installer.bin").replaceWithText ("x"));
    // A hidden file counts as well; the check below does not ask the listing to leave hidden files
    // out.
    ASSERT_TRUE (UserUpdatesFolder().getChildFile (".hidden").replaceWithText ("x"));

    {
        auto data = MySharedData::getInstance();
        EXPECT_EQ (root.getChildFile ("Presets/Extra/readme.txt").loadFileAsString(), "new"); // overwritten
        EXPECT_FALSE (root.getChildFile ("Presets/shout.txt").exists());
        EXPECT_TRUE (root.getChildFile ("content.zip").existsAsFile()); // the archive stays
        EXPECT_EQ (UserUpdatesFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    }

    // Because the archive stays in place, a later start restores a file that was deleted from its
    // content. The scope above has ended, so the next call begins a new lifetime.
    root.getChildFile ("Presets/Extra/readme.txt").deleteFile();
    auto again = MySharedData::getInstance();
    EXPECT_EQ (root.getChildFile ("Presets/Extra/readme.txt").loadFileAsString(), "new");
}

// Every escape is refused (a "." or ".." segment, an absolute name, a link), whatever separators it
// uses; a name that merely holds dots is its own and is unpacked.
TEST (MySharedDataHousekeeping, ArchiveEntriesStayInsideTheFolderAndLinksAreSkipped)
{
    // Two separate temporary places: the folder to unpack into, and a file outside it that the
    // links point to.
    juce::TemporaryFile targetHolder, outsideHolder;
    const auto target = targetHolder.getFile();
    const auto secret = outsideHolder.getFile();
    ASSERT_TRUE (target.createDirectory());
    ASSERT_TRUE (secret.replaceWithText ("secret"));
    // Kept in a variable for as long as the list below uses it, since toRawUTF8 returns a pointer
    // into the string.
    const auto linkText = "->" + secret.getFullPathName();

    const auto archive = target.getSiblingFile (target.getFileName() + ".zip");
    // The bad entries stand between good ones, so the test also shows that a refused entry does
    // not stop the rest: "sub/after.txt" comes after all of them.
    makeArchive (archive, { { "good.txt", "fine" },
                            { "../escaped.txt", "bad" },
                            { "sub/../../escaped2.txt", "bad" },
                            { "..\\escaped3.txt", "bad" },
                            { "sub\\..\\..\\escaped4.txt", "bad" },
                            { "./../escaped5.txt", "bad" },
                            { "/tmp/escaped6.txt", "bad" },
                            { "\\tmp\\escaped7.txt", "bad" },
                            { "link", linkText.toRawUTF8() },
                            { "sub/link", linkText.toRawUTF8() },
                            { "sub/after.txt", "fine too" },
                            { "Pack/Wait... what.txt", "dots" },
                            { "Pack/A..B.txt", "dots" },
                            { "Pack/..leading.txt", "dots" },
                            { "Pack/trailing...txt", "dots" },
                            { "Pack..Two/x.txt", "dots" } });

    // Seven files: "good.txt", "sub/after.txt" and the five names that only contain dots. The
    // seven escapes and the two links are not counted.
    EXPECT_EQ (MySharedData::unpackArchive (archive, target), 7);
    EXPECT_EQ (target.getChildFile ("good.txt").loadFileAsString(), "fine");
    EXPECT_EQ (target.getChildFile ("sub/after.txt").loadFileAsString(), "fine too");

    for (const auto* dotted :
         { "Pack/Wait... what.txt", "Pack/A..B.txt", "Pack/..leading.txt", "Pack/trailing...txt", "Pack..Two/x.txt" })
        EXPECT_EQ (target.getChildFile (dotted).loadFileAsString(), "dots") << dotted;

    // Builds "escaped.txt" for 1 and "escaped2.txt" to "escaped7.txt" for the rest. Each name is
    // looked for beside the target, where a ".." would lead, and in /tmp, where the absolute names
    // point.
    for (int i = 1; i <= 7; ++i)
    {
        const auto name = "escaped" + juce::String (i == 1 ? "" : juce::String (i)) + ".txt";
        EXPECT_FALSE (target.getSiblingFile (name).exists()) << name;
        EXPECT_FALSE (juce::File ("/tmp").getChildFile (name).exists()) << name;
    }

    EXPECT_FALSE (target.getChildFile ("link").exists());
    // The link itself is asked for too, because exists follows a link to its target and says
    // nothing about a dangling one.
    EXPECT_FALSE (target.getChildFile ("link").isSymbolicLink());
    EXPECT_FALSE (target.getChildFile ("sub/link").isSymbolicLink());
    EXPECT_EQ (secret.loadFileAsString(), "secret");
    archive.deleteFile();
    target.deleteRecursively();
}

// Whatever unpackArchive writes must be reachable again through an ordinary folder listing. The
// test compares the listing with the kept names and then deletes the folder, which would fail if
// something in it could not be seen.
TEST (MySharedDataHousekeeping, ArchiveEntriesAreListedBackUnderTheNamesTheyWereWrittenUnder)
{
    // A folder listing skips names made only of dots, and the framework folds "." and ".." segments into the
    // path: such entries are skipped, so whatever is unpacked can be found and removed by listing the folder.
    // Dots inside a name are the name's own: such entries are unpacked as they are named.
    juce::TemporaryFile targetHolder;
    const auto target = targetHolder.getFile();
    ASSERT_TRUE (target.createDirectory());

    const auto archive = target.getSiblingFile (target.getFileName() + ".zip");
    makeArchive (archive, { { "a/.../dots.txt", "x" },
                            { "..../four.txt", "x" },
                            { "a/...", "x" },
                            { "a/./here.txt", "x" },
                            { "a/b/../up.txt", "x" },
                            { "b/..", "x" },
                            { "a/u..v/w.txt", "kept" },
                            { "a/u.x/fine.txt", "kept" },
                            { "a/.hidden", "kept" } });

    // Just the entries marked "kept" are written. A single segment made only of dots is enough to
    // refuse the whole path, whether it is a folder or the file name.
    EXPECT_EQ (MySharedData::unpackArchive (archive, target), 3);

    juce::StringArray listed;
    for (const auto& file : target.findChildFiles (juce::File::findFiles, true))
        listed.add (file.getRelativePathFrom (target));
    // The order in which a folder lists its files depends on the file system, so the names are
    // sorted before they are compared as one string.
    listed.sort (false);
    EXPECT_EQ (listed.joinIntoString ("|"), "a/.hidden|a/u..v/w.txt|a/u.x/fine.txt");

    EXPECT_TRUE (target.deleteRecursively());
    EXPECT_FALSE (target.exists());
    archive.deleteFile();
}

// The library's own files are program state: an archive that carries one is not let write it, so the
// library that loads afterwards does not know the archive's preset.
TEST (MySharedDataHousekeeping, ArchivesCannotReplaceTheLibrarysFiles)
{
    // A preset library with one product and one preset, in the form the tree is streamed in. If it
    // were unpacked and loaded, findPreset below would find the preset by these names.
    juce::ValueTree presets ("Presets"), product ("Fervane 5"), item ("preset");
    item.setProperty ("name", "From Archive", nullptr);
    product.appendChild (item, nullptr);
    presets.appendChild (product, nullptr);

    juce::MemoryOutputStream stream;
    presets.writeToStream (stream);

    juce::TemporaryFile scratch;
    ASSERT_TRUE (scratch.getFile().replaceWithData (stream.getData(), stream.getDataSize()));

    juce::ZipFile::Builder builder;
    builder.addFile (scratch.getFile(), 0, "Library/Presets");
    // Opening the stream below does not create missing folders, so this must come first.
    ASSERT_TRUE (UserDataFolder().createDirectory());
    {
        // The scope closes the stream, so the archive is complete on disk before getInstance looks
        // for archives to unpack.
        juce::FileOutputStream out (UserDataFolder().getChildFile ("library.zip"));
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    auto data = MySharedData::getInstance();
    auto* library = data->getLibraryManager();
    ASSERT_NE (library, nullptr);
    // Loading goes on in the background. Without this wait the preset could be missing merely
    // because the library had not been read yet.
    ASSERT_TRUE (library->waitUntilLoaded (30000));
    EXPECT_FALSE (library->findPreset ("Fervane 5", "From Archive").isValid());
}

//==============================================================================
TEST (MySharedDataHost, NormalHostInstallsTheLookCommandsAndRegistersProcessors)
{
    auto data = MySharedData::getInstance();
    // Remembered as an address, to be compared after the lifetime has ended and a new one has
    // begun.
    auto* installed = StyleSheet::getInstalled();
    ASSERT_NE (installed, nullptr);

    juce::Array<juce::CommandID> ids;
    data->getAllCommands (ids);
    // The ids and their order are fixed here; code that invokes commands by number depends on
    // them.
    EXPECT_EQ (ids, juce::Array<juce::CommandID> ({ 204, 208 }));
    EXPECT_EQ (data->getCommandManager().getNumCommands(), 2);
    EXPECT_EQ (data->getCommandManager().getNameOfCommand (204), "Manage Plugins");
    EXPECT_EQ (data->getCommandManager().getDescriptionOfCommand (204), "Manage the plugin list");
    EXPECT_EQ (data->getCommandManager().getNameOfCommand (208), "Download Plugins");
    EXPECT_EQ (data->getCommandManager().getCommandForID (204)->categoryName, "General");
    // An id outside the known commands must be reported as not handled.
    EXPECT_FALSE (data->perform (juce::ApplicationCommandTarget::InvocationInfo (999)));
    EXPECT_EQ (data->getUserFolder(), juce::File::getSpecialLocation (juce::File::userDesktopDirectory));

    // Made-up addresses that point to no object. They work because registering may only store and
    // compare the pointers; a registry that looked into a processor would crash here.
    auto* first = reinterpret_cast<InternalPlugin*> (0x10);
    auto* second = reinterpret_cast<InternalPlugin*> (0x20);
    data->registerProcessor (first);
    data->registerProcessor (second);
    data->registerProcessor (first);
    // The second registration of the same processor adds nothing, so a single unregister is enough
    // to remove it.
    EXPECT_EQ (data->getLiveProcessors(), juce::Array<InternalPlugin*> ({ first, second }));
    data->unregisterProcessor (first);
    EXPECT_EQ (data->getLiveProcessors(), juce::Array<InternalPlugin*> ({ second }));

    // The look lives on: a new lifetime and a replaced default keep the very same StyleSheet.
    data.reset();
    data = MySharedData::getInstance();
    EXPECT_EQ (StyleSheet::getInstalled(), installed);

    // A different default look takes over, and installStyleSheet must find the existing StyleSheet
    // again instead of making a second one.
    juce::LookAndFeel_V4 other;
    juce::LookAndFeel::setDefaultLookAndFeel (&other);
    installStyleSheet();
    EXPECT_EQ (StyleSheet::getInstalled(), installed);
}

// Performs the command as a menu would and looks for the result among the program's top-level
// windows, as the command itself returns no window.
TEST (MySharedDataHost, ManagePluginsOpensThePluginListWindowWhichClosesItself)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "a document window needs a display (the test command provides a virtual one)";

    auto data = MySharedData::getInstance();

    // Searches by type and title on each call. After closing, the earlier pointer may no longer be
    // used, since the window removes itself; only a new search can tell that it is gone.
    const auto findWindow = []() -> juce::DocumentWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DocumentWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (w->getName() == "Available Plugins")
                    return w;
        return nullptr;
    };

    EXPECT_TRUE (data->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::managePluginsCommand)));
    auto* window = findWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_NE (window->getContentComponent(), nullptr);

    window->closeButtonPressed();
    EXPECT_EQ (findWindow(), nullptr);
}

// The shared data includes nothing of the presets room: the room hands it the library through a hook, which
// every program installs before the shared data is made. A program that forgot gets a logged failure and runs on
// without a library, never a crash.
TEST (MySharedDataHost, TheLibraryComesThroughThePresetsRoomsHookAndItsAbsenceIsLoggedNotFatal)
{
    // A reference to the global hook, so the assignments below change what the shared data will
    // call. The copy after it keeps the original factory for wrapping and for putting it back.
    auto& hook = CoreHooks::get().createLibrary;
    const auto installed = hook;
    // Stops here if no factory was installed, since calling an empty one below would throw.
    ASSERT_TRUE (installed) << "installUpwardHooks installs the presets room's library factory";

    int made = 0;
    // Counts the calls and passes them on, so the instance still gets a real library while the
    // test learns how often it was asked for.
    hook = [&]
    {
        ++made;
        return installed();
    };
    {
        auto data = MySharedData::getInstance();
        // Creating the instance asks for exactly one library, and that has happened by the time
        // getInstance returns.
        EXPECT_EQ (made, 1);
        ASSERT_NE (data->getLibraryManager(), nullptr);
        EXPECT_TRUE (data->getLibraryManager()->waitUntilLoaded (30000));
    }

    struct Lines : juce::Logger
    {
        void logMessage (const juce::String& message) override { text << message << "\n"; }
        juce::String text;
    } log;
    // The framework keeps only the pointer to this local logger. It has to be taken out again
    // before the logger's scope ends.
    juce::Logger::setCurrentLogger (&log);
    hook = nullptr;
    {
        // Declared before the processor, so it is destroyed after it and the processor has the
        // shared data for its whole life.
        auto data = MySharedData::getInstance();
        EXPECT_EQ (data->getLibraryManager(), nullptr);
        EXPECT_TRUE (log.text.contains ("No content library")) << log.text;

        // A master processor without a library reads its settings, searches and lists its presets, saves one.
        TestProcessor processor ("Test Processor", true);
        EXPECT_TRUE (processor.settle());
        processor.restartPresetSearch();
        // Gives the restarted search time to run and report before its empty result is checked.
        pumpMessageLoop (200);
        EXPECT_TRUE (processor.getLibraryPresets().isEmpty());
        // The settings load starts from a message after the first settle may have returned; a save waits
        // for it, as a musician's click would come long after it.
        EXPECT_TRUE (processor.settle());
        processor.getMeta().setProperty ("name", "Without Library", nullptr);
        EXPECT_TRUE (processor.savePresetFile()) << log.text;
        EXPECT_TRUE (processor.settle());
    }
    juce::Logger::setCurrentLogger (nullptr);
    // The hook is global, so tests that run later would otherwise find no library factory.
    hook = installed;
}

// Any executable name that contains "auval", in either case and at any place, marks a validation
// host. The instance then leaves out the look, the commands, the user folder and the processor
// list, but still answers with a usable rate, block size and library.
TEST (MySharedDataHost, ValidationHostGetsTheReducedConstruction)
{
    for (const auto* name : { "auvaltool", "AUVAL", "my-auval-runner" })
    {
        SCOPED_TRACE (name);
        // Has to be set before getInstance, because the reduced form is chosen while the instance
        // is built. The instance ends with each pass, so every name gets its own construction.
        MySharedData::setExecutableNameForTesting (name);
        EXPECT_TRUE (MySharedData::isValidationHost());

        auto data = MySharedData::getInstance();
        EXPECT_EQ (StyleSheet::getInstalled(), nullptr);
        // Asking for the look directly must not get round the reduction either.
        installStyleSheet();
        EXPECT_EQ (StyleSheet::getInstalled(), nullptr);
        EXPECT_EQ (data->getCommandManager().getNumCommands(), 0);
        EXPECT_EQ (data->getUserFolder(), juce::File());
        EXPECT_EQ (data->getSampleRate(), 44100.0f);
        EXPECT_EQ (data->getBlockSize(), 512);
        EXPECT_NE (data->getLibraryManager(), nullptr);

        // Registering is accepted without complaint and simply has no effect, so processors need
        // no special case for such a host.
        data->registerProcessor (reinterpret_cast<InternalPlugin*> (0x10));
        EXPECT_TRUE (data->getLiveProcessors().isEmpty());
    }

    // Puts a normal name back, since the override would otherwise stay in force for whatever runs
    // afterwards.
    MySharedData::setExecutableNameForTesting ("Fervane 5");
    EXPECT_FALSE (MySharedData::isValidationHost());
}

//==============================================================================
TEST (MySharedDataMidi, HistoryStartsWithNoteOnsAndKeepsTheLastTwenty)
{
    auto data = MySharedData::getInstance();
    // Starts at a value that is no valid slot, so the 0 below shows that getMidiHistory filled it
    // in.
    int next = -1;
    auto history = data->getMidiHistory (&next);
    ASSERT_EQ (history.size(), MySharedData::midiHistorySize);
    EXPECT_EQ (next, 0);

    // A new history is full from the beginning: slots nothing was added to hold valid three-byte
    // messages, so a reader needs no count of the used ones.
    for (const auto& m : history)
    {
        ASSERT_EQ (m.getRawDataSize(), 3);
        EXPECT_EQ (m.getRawData()[0], 0x90);
        EXPECT_EQ (m.getRawData()[1], 0x01);
        EXPECT_EQ (m.getRawData()[2], 0x7f);
    }

    // Two messages more than the twenty slots, to make the ring wrap. The controller value equals
    // the running number, which shows later which message ended up in which slot.
    for (int i = 0; i < 22; ++i)
        data->addToMidiHistory (juce::MidiMessage::controllerEvent (2, 7, i));

    const juce::uint8 sysex[] { 1, 2, 3, 4 };
    // Sent after the wrap: had it been kept, the next slot would be 3 and slot 2 would no longer
    // hold a controller event.
    data->addToMidiHistory (juce::MidiMessage::createSysExMessage (sysex, 4)); // not kept

    history = data->getMidiHistory (&next);
    // 22 messages in 20 slots leave the next position at 22 - 20 = 2. Numbers 20 and 21 have
    // replaced 0 and 1, while slot 2 still holds number 2, now the oldest. The history is returned
    // in slot order, so a reader who wants it by age has to start at next.
    EXPECT_EQ (next, 2);
    EXPECT_EQ (history[0].getControllerValue(), 20);
    EXPECT_EQ (history[1].getControllerValue(), 21);
    EXPECT_EQ (history[2].getControllerValue(), 2);
    EXPECT_EQ (history[1].getChannel(), 2);
}
