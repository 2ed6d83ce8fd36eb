#include <gtest/gtest.h>

#include <thread>

#include "account/UserInfoBox.h"
#include "browser/PresetSavePanel.h"
#include "core/shared/MySharedData.h"
#include "core/ServiceTestHelpers.h"
#include "standalone/UpwardHooks.h"
#include "support/GuiFixture.h"
#include "support/SignInTestSupport.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

using namespace servicetest;

namespace
{
constexpr const char* ann = "ann@example.com";
constexpr const char* developer = "dev@quillmeresoftware.com";

/** Every ".fx" file below the home folder. */
juce::Array<juce::File> presetFilesUnderHome()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .findChildFiles (juce::File::findFiles, true, "*.fx");
}

/** The data of the file part "preset_file" of an upload. */
juce::MemoryBlock uploadedFile (const ServiceStandIn::Request& upload)
{
    for (const auto& part : upload.parts)
        if (part.name == "preset_file")
            return part.data;
    return {};
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** A save panel over a preset processor, the service client pointed at the stand-in, toasts collected. */
class PresetSaveTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        shared->clearUserData();
        API_Adaptor::setUserData (shared->getUserData());
    }

    void TearDown() override
    {
        panel.reset();
        processor.reset();
        shared->clearUserData();
        AP_Layout::hooks() = {};
    }

    /** "sign in" opens a stand-in account window, counted in accountWindows. */
    void countAccountWindows()
    {
        AP_Layout::hooks().createAccountPanel = [this] (InternalPlugin&)
        {
            ++accountWindows;
            auto* content = new juce::Component();
            content->setSize (200, 100);
            return content;
        };
    }

    /** Signs account in (an account of the stand-in) and opens the panel on the processor's meta as given. */
    void open (const juce::String& account, const juce::NamedValueSet& metaValues = {})
    {
        panel.reset();
        if (account.isNotEmpty())
            signIn (account, account == developer ? 1 : 7);
        processor = std::make_unique<PresetProcessor>();
        for (const auto& v : metaValues)
            processor->getMeta().setProperty (v.name, v.value, nullptr);
        panel = std::make_unique<PresetSavePanel> (*processor);
        panel->resized();
        pumpMessageLoop (10);
    }

    /** Clicks "save" the way the button does. */
    void pressSave()
    {
        panel->buttonClicked (&panel->saveButton);
        pumpMessageLoop (10);
    }

    juce::Array<ServiceStandIn::Request> uploads() const { return server.getRequests ("presets/upload_preset/"); }
    /** Waits until an upload has arrived (other requests, such as the user box's, do not count). */
    bool waitForUpload()
    {
        return pumpMessageLoopUntil ([this] { return ! uploads().isEmpty(); });
    }

    /** Signed in as ann: an editor, in a window, of a processor named as the product (one knob, a plain panel). */
    struct EditorRig
    {
        std::unique_ptr<TestProcessor> synth;
        std::unique_ptr<AP_Editor> editor;
        std::unique_ptr<TestWindow> window;
    };
    EditorRig openEditor()
    {
        signIn (ann, 7);
        installUpwardHooks();
        TestProcessor::Setup setup;
        setup.name = product;
        setup.knobs = 1;
        setup.panel = []
        {
            auto* content = new juce::Component();
            content->setSize (500, 300);
            return content;
        };
        EditorRig rig;
        rig.synth = std::make_unique<TestProcessor> (setup);
        rig.editor.reset (dynamic_cast<AP_Editor*> (rig.synth->createEditor()));
        if (rig.editor != nullptr)
            rig.window = std::make_unique<TestWindow> (*rig.editor, rig.editor->getWidth(), rig.editor->getHeight());
        return rig;
    }

    int accountWindows = 0;
    signintest::Toasts toasts;
    std::unique_ptr<PresetProcessor> processor;
    std::unique_ptr<PresetSavePanel> panel;
};
} // namespace

//==============================================================================
// Tags become one comma-separated line: pieces trimmed, one-character pieces dropped, a quoted piece kept
// whole with its quotes and its comma.
TEST (PresetSavePanel, TagsAreNormalised)
{
    const struct
    {
        const char* typed;
        const char* stored;
    } cases[] = {
        { "warm, soft ,dark", "warm,soft,dark" },          { "a, b,c", "" },      { "x, lo, y", "lo" },
        { "drums, \"bus, loud\"", "drums,\"bus, loud\"" }, { " , ,,pad", "pad" }, { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PresetSavePanel::normaliseTags (c.typed), juce::String (c.stored)) << c.typed;
}

//==============================================================================
// The form starts from the meta (placeholders where it has nothing); "save" writes the display name, the
// normalised tags, the comments, the pack and the product into the meta, writes the file of the "User"
// pack and uploads exactly that file. Saving under a new display name drops the service ids of the preset
// it came from; the same display name keeps them.
TEST_F (PresetSaveTest, SavingWritesTheMetaAndRenamingClearsTheIdKeys)
{
    const juce::NamedValueSet ids { { "id", 41 }, { "AssetId", 42 }, { "userId", 7 }, { "pack_id", 44 } };
    const struct
    {
        const char* typed;
        const char* saved;
        bool keepsIds;
    } cases[] = {
        { "my_preset", "My Preset", true },
        { "Night Drive", "Night Drive", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto metaValues = ids;
        metaValues.set ("name", "My Preset");
        open (ann, metaValues);
        EXPECT_EQ (panel->nameEditor.getText(), "My Preset");
        // The fields' words are hints, not text.
        EXPECT_EQ (panel->tagsEditor.getText(), "");
        EXPECT_EQ (panel->tagsEditor.getTextToShowWhenEmpty(), "tags");
        EXPECT_EQ (panel->commentsEditor.getText(), "");
        EXPECT_EQ (panel->commentsEditor.getTextToShowWhenEmpty(), "comments");

        server.clearRequests();
        panel->nameEditor.setText (c.typed);
        panel->tagsEditor.setText ("warm, x, \"bus, loud\"");
        panel->commentsEditor.setText ("Two lines\nof comments");
        pressSave();

        const auto meta = processor->getMeta();
        EXPECT_EQ (meta["name"].toString(), c.saved);
        EXPECT_EQ (meta["preset_name"].toString(), c.saved);
        EXPECT_EQ (meta["tags"].toString(), "warm,\"bus, loud\"");
        EXPECT_EQ (meta["comments"].toString(), "Two lines\nof comments");
        EXPECT_EQ (meta["pack"].toString(), "User");
        EXPECT_EQ (meta["product_name"].toString(), product);
        EXPECT_EQ (meta["group"].toString(), "");
        for (const auto& key : ids)
            EXPECT_EQ (meta.hasProperty (key.name), c.keepsIds) << key.name.toString();

        const auto file = userProductFolder().getChildFile ("User").getChildFile (juce::String (c.saved) + ".fx");
        ASSERT_TRUE (file.existsAsFile());
        ASSERT_TRUE (waitForUpload());
        EXPECT_TRUE (pumpMessageLoopUntil ([this] { return ! panel->isVisible(); })) << "the panel hides once shared";
        ASSERT_EQ (uploads().size(), 1);
        EXPECT_EQ (uploads()[0].field ("name"), c.saved);
        EXPECT_EQ (uploads()[0].field ("user_email"), ann);
        EXPECT_EQ (uploadedFile (uploads()[0]), bytesOf (file));
        file.deleteFile();
    }
}

// The upload carries the file this save wrote, never a preset of the same name in another pack; the
// processor's reply handling says "Preset Saved" once, the panel adds no toast of its own.
TEST_F (PresetSaveTest, UploadsExactlyTheFileItSaved)
{
    for (const auto* pack : { "A Pack", "Keys", "Zeta" })
        writePreset (userProductFolder().getChildFile (pack).getChildFile ("Warm Pad.fx"),
                     makePresetTree ("Warm Pad", pack));
    open (ann, { { "name", "Warm Pad" } });
    processor->marker = "the new one";

    pressSave();
    const auto saved = userProductFolder().getChildFile ("User/Warm Pad.fx");
    ASSERT_TRUE (saved.existsAsFile());
    ASSERT_TRUE (waitForUpload());
    ASSERT_EQ (uploads().size(), 1);
    const auto sent = uploadedFile (uploads()[0]);
    EXPECT_EQ (sent, bytesOf (saved));
    EXPECT_TRUE (sent.toString().contains ("the new one"));

    EXPECT_TRUE (pumpMessageLoopUntil ([this] { return toasts.texts.contains ("Preset Saved"); }));
    pumpMessageLoop (50);
    EXPECT_EQ (toasts.texts, juce::StringArray ("Preset Saved"));
    for (const auto* pack : { "A Pack", "Keys", "Zeta" })
        EXPECT_TRUE (
            userProductFolder().getChildFile (pack).getChildFile ("Warm Pad.fx").loadFileAsString().contains (pack))
            << "another pack's preset was touched";
}

// Names that name nothing or that would leave their folder are refused with a message that says why;
// nothing is written, uploaded or changed in the meta.
TEST_F (PresetSaveTest, BadNamesAreRefusedAndNothingIsWritten)
{
    const juce::String unnamed = PresetSavePanel::unnamedMessage;
    const juce::String slashes = "A preset name cannot contain slashes or control characters";
    const auto longName = juce::String::repeatedString ("a", 253);
    const auto longPack = juce::String::repeatedString ("k", 256);
    const auto accentedName = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 127);
    const struct
    {
        juce::String name;
        const char* account;
        const char* pack;
        juce::String message;
        juce::String tags = {};
    } cases[] = {
        { "name", ann, nullptr, unnamed },
        { "", ann, nullptr, unnamed },
        { "   ", ann, nullptr, unnamed },
        { "...", ann, nullptr, unnamed },
        { ". . .", ann, nullptr, unnamed },
        { "../../escaped", ann, nullptr, slashes },
        { "sub/dir", ann, nullptr, slashes },
        { "back\\slash", ann, nullptr, slashes },
        { "Fine Name", developer, "../Keys", "A pack name cannot contain slashes or control characters" },
        { "Fine Name", developer, "", "You must choose a pack" },
        // A file name takes at most 255 bytes, the preset's temporary file's name with it; the pack's folder name.
        { longName, ann, nullptr,
          "The preset name is too long: 253 bytes where 239 fit (an accent or emoji takes several)" },
        { accentedName, ann, nullptr,
          "The preset name is too long: 254 bytes where 239 fit (an accent or emoji takes several)" },
        { "Fine Name", developer, longPack.toRawUTF8(),
          "The pack name is too long: at most 255 characters (fewer with accents or symbols)" },
        { "Fine Name", ann, nullptr, "A tag is too long: at most 255 characters (fewer with accents or symbols)",
          "warm, " + juce::String::repeatedString ("t", 256) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.quoted() + " " + c.account);
        open (c.account, { { "name", "Before" } });
        server.clearRequests();
        toasts.texts.clear();
        panel->nameEditor.setText (c.name);
        if (c.pack != nullptr)
            panel->packCombo.setText (c.pack, juce::dontSendNotification);
        panel->tagsEditor.setText (c.tags);
        const auto metaBefore = processor->getMeta().createCopy();

        pressSave();
        EXPECT_EQ (toasts.texts, juce::StringArray (c.message)) << toasts.texts.joinIntoString ("|");
        EXPECT_TRUE (presetFilesUnderHome().isEmpty()) << presetFilesUnderHome()[0].getFullPathName();
        EXPECT_TRUE (processor->getMeta().isEquivalentTo (metaBefore));
        EXPECT_TRUE (panel->isVisible());
        pumpMessageLoop (50);
        EXPECT_TRUE (uploads().isEmpty());
    }
}

// Names no file system of the platforms the product ships for can hold are refused with the reason: the
// device names of Windows with any extension, a trailing dot, more bytes than a file name holds.
TEST_F (PresetSaveTest, NamesAFileSystemCannotHoldAreRefusedWithTheReason)
{
    // The file is written as a temporary sibling first ("_temp", eight hex digits, ".fx"): 239 bytes fit.
    const juce::String longest = juce::String::repeatedString ("ab", 119) + "c"; // 239 bytes
    const juce::String tooLong = longest + "d";
    const juce::String emojiLong = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x94\xa5"), 64);
    const struct
    {
        juce::String typed;
        const char* reason; // a word the message holds, or nullptr: saved
    } cases[] = {
        { "con", "Windows" },     { "CON", "Windows" },  { "nul.txt", "Windows" }, { "Com1", "Windows" },
        { "lpt9.fx", "Windows" }, { "aux ", "Windows" }, { "prn.a.b", "Windows" }, { "Warm.", "dot" },
        { "Warm...", "dot" },     { tooLong, "long" },   { emojiLong, "long" },    { "Console", nullptr },
        { "com10", nullptr },     { longest, nullptr },
    };

    int saved = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.quoted());
        open (ann, { { "name", "Before" } });
        toasts.texts.clear();
        panel->nameEditor.setText (c.typed);
        pressSave();

        if (c.reason == nullptr)
        {
            EXPECT_TRUE (toasts.texts.isEmpty()) << toasts.texts.joinIntoString ("|");
            EXPECT_EQ (presetFilesUnderHome().size(), 1);
            // Its upload is under way before the next name is typed.
            ++saved;
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return uploads().size() == saved; }, 30000));
        }
        else
        {
            ASSERT_EQ (toasts.texts.size(), 1);
            EXPECT_TRUE (toasts.texts[0].contains (c.reason)) << toasts.texts[0];
            EXPECT_TRUE (presetFilesUnderHome().isEmpty()) << presetFilesUnderHome()[0].getFullPathName();
            EXPECT_EQ (processor->getMeta()["name"].toString(), "Before");
            pumpMessageLoop (50);
            EXPECT_EQ (uploads().size(), saved) << "a refused name is not sent";
        }

        for (const auto& f : presetFilesUnderHome())
            f.deleteFile();
    }
}

// When the save changes what was typed (case, spaces), the panel shows the name it will save, beside the
// title, before anything is saved.
TEST_F (PresetSaveTest, TheNameTheSaveWillUseIsShownWhenItDiffersFromTheTyped)
{
    open (ann, { { "name", "Before" } });
    TestWindow window (*panel, panel->getWidth(), panel->getHeight());
    const juce::Rectangle<int> noteArea (70, 13, 220, 15);
    panel->nameEditor.setText ("Night Drive");
    const auto same = window.snapshot();

    const struct
    {
        const char* typed;
        const char* note;
    } cases[] = {
        { "Night Drive", "" },
        { "my_preset", "saved as \"My Preset\"" },
        { "warm pad", "saved as \"Warm Pad\"" },
        { "fatBass", "saved as \"Fat Bass\"" },
        { "name", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        panel->nameEditor.setText (c.typed);
        EXPECT_EQ (panel->getSavedNameNote(), juce::String (c.note));
        const auto shot = window.snapshot();
        EXPECT_EQ (shot.changedPixels (same, noteArea) > 20, juce::String (c.note).isNotEmpty());

        if (juce::String (c.typed) == "my_preset")
            shot.savePng (snapshotFolder().getChildFile ("browser/preset_save_name_note.png"));
    }

    EXPECT_TRUE (presetFilesUnderHome().isEmpty());
}

// The name box draws a character the embedded font lacks (an emoji) from an installed font that has it, or
// as its code, never as the font's box: a name typed with another emoji looks different, and the text
// stays as typed.
TEST_F (PresetSaveTest, TheNameBoxDrawsAnEmojiTheEmbeddedFontLacks)
{
    const auto fire = juce::String (juce::CharPointer_UTF8 ("Fire \xf0\x9f\x94\xa5 Drive"));
    const auto drop = fire.replaceCharacter (0x1f525, 0x1f4a7);
    open (ann, { { "name", fire } });
    TestWindow window (*panel, panel->getWidth(), panel->getHeight());
    const auto nameArea = panel->nameEditor.getBounds();
    EXPECT_EQ (panel->nameEditor.getText(), fire);
    const auto before = window.snapshot();

    // Typed over (the whole name selected, then the other emoji's name key by key), and left with Tab so
    // neither picture has a caret.
    window.click (panel->nameEditor.getBounds().getCentre().toFloat());
    window.keyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));

    for (auto c : drop)
        window.keyPress (juce::KeyPress ((int) c, 0, c));

    window.keyPress (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_FALSE (panel->nameEditor.hasKeyboardFocus (false));
    EXPECT_EQ (panel->nameEditor.getText(), drop);
    const auto after = window.snapshot();
    EXPECT_GT (after.changedPixels (before, nameArea), 10) << "two emoji, two pictures";
    after.savePng (snapshotFolder().getChildFile ("browser/preset_save_emoji_name.png"));
}

// Fields left as they opened save no tag and no comment: the words in them are only hints.
TEST_F (PresetSaveTest, TheFieldsHintsAreNeverSaved)
{
    open (ann, { { "name", "Plain" } });
    pressSave();
    const auto file = userProductFolder().getChildFile ("User/Plain.fx");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor->getMeta()["tags"].toString(), "");
    EXPECT_EQ (processor->getMeta()["comments"].toString(), "");
    const auto saved = juce::ValueTree::fromXml (file.loadFileAsString());
    EXPECT_EQ (saved["tags"].toString(), "");
    EXPECT_EQ (saved["comments"].toString(), "");
    waitForUpload();
}

// A reload while the panel is open gives the processor a new meta tree: the save writes into that one, so
// the file carries the name.
TEST_F (PresetSaveTest, SavesIntoTheMetaTheProcessorHoldsAtSaveTime)
{
    open (ann, { { "name", "Before Reload" } });
    processor->resetMetaAndState();
    pressSave();
    EXPECT_EQ (processor->getMeta()["name"].toString(), "Before Reload");
    EXPECT_TRUE (userProductFolder().getChildFile ("User/Before Reload.fx").existsAsFile());
    EXPECT_TRUE (toasts.texts.isEmpty()) << toasts.texts.joinIntoString ("|");
}

// A meta without a name opens with the placeholder, and saving it at once is refused.
TEST_F (PresetSaveTest, AnUnnamedPresetCannotBeSavedAtOnce)
{
    open (ann);
    EXPECT_EQ (panel->nameEditor.getText(), "name");
    EXPECT_FALSE (panel->save());
    EXPECT_EQ (toasts.texts, juce::StringArray (PresetSavePanel::unnamedMessage));
    EXPECT_TRUE (presetFilesUnderHome().isEmpty());
}

// A refusal is said twice: in a toast, and on the panel's status line, where it stays after the toast has gone
// (as the sign-in form keeps its error); the next try clears it. The save button, pressed the way a person
// presses it, is what refuses.
TEST_F (PresetSaveTest, ARefusalStaysOnThePanelUntilTheNextTry)
{
    open (ann);
    TestWindow window (*panel, panel->getWidth(), panel->getHeight());
    const auto pressSaveButton = [&]
    {
        window.click (
            panel->getLocalPoint (&panel->saveButton, panel->saveButton.getLocalBounds().getCentre()).toFloat());
        pumpMessageLoop (20);
    };

    pressSaveButton();
    EXPECT_EQ (toasts.texts, juce::StringArray (PresetSavePanel::unnamedMessage));
    EXPECT_EQ (panel->getShareStatus(), PresetSavePanel::unnamedMessage);
    const auto shown = window.snapshot();
    shown.savePng (snapshotFolder().getChildFile ("browser/preset_save_refused.png"));
    // Drawn between the button and the account box, where nothing else is drawn.
    const auto line = panel->getShareStatusBounds();
    ASSERT_FALSE (line.isEmpty());
    pumpMessageLoop (200);
    EXPECT_EQ (panel->getShareStatus(), PresetSavePanel::unnamedMessage) << "the line went";

    panel->nameEditor.setText ("Night Drive", true);
    pressSaveButton();
    EXPECT_NE (panel->getShareStatus(), PresetSavePanel::unnamedMessage) << "the next try keeps the old refusal";
    const auto cleared = window.snapshot();
    EXPECT_GT (shown.changedPixels (cleared, line), 20) << "the line was never drawn";
}

// Sharing runs off the message thread and shows on the panel. The preset is saved on this computer at once;
// while the service holds the upload the button says "Sharing…" and a second press saves and sends nothing;
// an upload the service takes hides the panel ("Preset Saved"); a refusal or no answer keeps the panel open
// and says, in the warning colour, that the preset is saved here but not shared, and why.
TEST_F (PresetSaveTest, SharingShowsItsRunningDoneAndFailedStatesOnThePanel)
{
    const struct
    {
        const char* name;
        const char* reply; // nullptr: the catalogue answers
        int status;
        const char* failure; // nullptr: shared
    } rows[] = {
        { "Shared Taken", nullptr, 200, nullptr },
        { "Shared Refused", R"({"error_message": "Quota reached"})", 200, "Quota reached" },
        { "Shared Unanswered", "", 500, "the service did not answer" },
    };

    MessageStallProbe probe;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        if (row.reply != nullptr)
            server.setReply ("presets/upload_preset/", row.reply, row.status);
        else
            server.setHandler ("presets/upload_preset/", {});
        open (ann, { { "name", row.name } });
        toasts.texts.clear();
        server.clearRequests();
        server.hold();

        probe.reset();
        pressSave();
        const auto file = userProductFolder().getChildFile ("User").getChildFile (juce::String (row.name) + ".fx");
        EXPECT_TRUE (file.existsAsFile()) << "saved on this computer at once";
        ASSERT_TRUE (waitForUpload());
        EXPECT_TRUE (panel->isVisible()) << "the panel went before the service answered";
        EXPECT_TRUE (panel->isSharing());
        EXPECT_EQ (panel->saveButton.getButtonText(), PresetSavePanel::sharingText());
        EXPECT_FALSE (panel->saveButton.isEnabled());
        EXPECT_FALSE (panel->save());
        pumpMessageLoop (300);
        EXPECT_EQ (uploads().size(), 1) << "a second press sent again";
        EXPECT_EQ (panel->getOverwriteQuestion(), nullptr);

        server.release();
        if (row.failure == nullptr)
        {
            EXPECT_TRUE (pumpMessageLoopUntil ([this] { return ! panel->isVisible(); }));
            EXPECT_TRUE (pumpMessageLoopUntil ([this] { return toasts.texts.contains ("Preset Saved"); }));
            EXPECT_FALSE (panel->isShareStatusError());
        }
        else
        {
            EXPECT_TRUE (pumpMessageLoopUntil ([this] { return panel->isShareStatusError(); }));
            EXPECT_EQ (panel->getShareStatus(), "Saved on this computer, not shared: " + juce::String (row.failure));
            EXPECT_TRUE (panel->isVisible());
            EXPECT_FALSE (panel->isSharing());
            EXPECT_EQ (panel->saveButton.getButtonText(), "save");
            EXPECT_TRUE (panel->saveButton.isEnabled());
        }
        const auto stall = probe.mostNetworkStall();
        EXPECT_LT (stall.networkMs, 50.0) << "the window waited for the service: " << stall.describe();
        EXPECT_LT (probe.longestStallMs(), 750.0) << "the window stood still while the service answered";
        file.deleteFile();
    }

    server.setHandler ("presets/upload_preset/", {});
}

// Replacing an existing preset file asks first: "cancel" keeps the file and the meta; "replace" writes it.
// A write that fails keeps what stood there and the meta, says so, uploads nothing and keeps the panel open.
TEST_F (PresetSaveTest, ReplacingAsksFirstAndAFailedWriteKeepsTheOld)
{
    const auto existing = writePreset (userProductFolder().getChildFile ("User/Warm Pad.fx"),
                                       makePresetTree ("Warm Pad", "old"));
    open (ann, { { "name", "Old Name" } });
    processor->marker = "new";
    panel->nameEditor.setText ("Warm Pad");

    const auto answer = [this] (const char* button)
    {
        auto* question = panel->getOverwriteQuestion();
        ASSERT_NE (question, nullptr);
        question->triggerButtonClick (button);
        pumpMessageLoopUntil ([this] { return panel->getOverwriteQuestion() == nullptr; });
        pumpMessageLoop (20);
    };

    EXPECT_FALSE (panel->save());
    EXPECT_TRUE (existing.loadFileAsString().contains ("marker=\"old\""));
    answer ("cancel");
    EXPECT_TRUE (existing.loadFileAsString().contains ("marker=\"old\""));
    EXPECT_EQ (processor->getMeta()["name"].toString(), "Old Name");
    EXPECT_TRUE (panel->isVisible());

    EXPECT_FALSE (panel->save());
    answer ("replace");
    EXPECT_TRUE (existing.loadFileAsString().contains ("marker=\"new\""));
    ASSERT_TRUE (waitForUpload());
    EXPECT_TRUE (pumpMessageLoopUntil ([this] { return ! panel->isVisible(); }));
    EXPECT_EQ (uploads().size(), 1);
    EXPECT_TRUE (pumpMessageLoopUntil ([this] { return toasts.texts.contains ("Preset Saved"); }));

    // A folder with content stands where the file would go: the new file cannot be swapped in.
    panel.reset();
    server.clearRequests();
    const auto blocked = userProductFolder().getChildFile ("User/Blocked.fx");
    ASSERT_TRUE (blocked.createDirectory());
    ASSERT_TRUE (blocked.getChildFile ("keep.txt").replaceWithText ("kept"));
    panel = std::make_unique<PresetSavePanel> (*processor);
    panel->nameEditor.setText ("Blocked");
    const auto metaBefore = processor->getMeta().createCopy();
    toasts.texts.clear();

    EXPECT_FALSE (panel->save());
    answer ("replace");
    EXPECT_EQ (toasts.texts, juce::StringArray ("Could not save the preset \"Blocked\""))
        << toasts.texts.joinIntoString ("|");
    EXPECT_EQ (blocked.getChildFile ("keep.txt").loadFileAsString(), "kept");
    EXPECT_TRUE (processor->getMeta().isEquivalentTo (metaBefore));
    EXPECT_TRUE (panel->isVisible());
    pumpMessageLoop (50);
    EXPECT_TRUE (uploads().isEmpty());
}

// The pack combo lists the product's pack folders and then "User" (twice when a "User" folder exists).
// Other accounts cannot change it and save into "User"; a developer's combo takes a typed pack name and
// starts on the meta's pack, and the file goes into that pack's folder.
TEST_F (PresetSaveTest, PackComboForUsersAndDevelopers)
{
    for (const auto* pack : { "Keys", "User" })
        ASSERT_TRUE (userProductFolder().getChildFile (pack).createDirectory());

    const struct
    {
        const char* account;
        const char* metaPack;
        const char* typedPack;
        const char* selected;
        const char* savedInto;
    } cases[] = {
        { ann, "Keys", nullptr, "User", "User" },
        { developer, "Keys", nullptr, "Keys", "Keys" },
        { developer, "User", nullptr, "User", "User" },
        { developer, "Keys", "Fresh Pack", "Keys", "Fresh Pack" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.account) + " " + c.metaPack);
        open (c.account, { { "name", "Packed" }, { "pack", c.metaPack } });
        const bool isDeveloper = juce::String (c.account) == developer;
        auto& combo = panel->packCombo;
        ASSERT_EQ (combo.getNumItems(), 3);
        EXPECT_EQ (combo.getItemText (0), "Keys");
        EXPECT_EQ (combo.getItemText (1), "User");
        EXPECT_EQ (combo.getItemText (2), "User");
        for (int i = 0; i < combo.getNumItems(); ++i)
            EXPECT_EQ (combo.getItemId (i), i + 1);
        EXPECT_EQ (combo.isTextEditable(), isDeveloper);
        EXPECT_EQ (combo.isEnabled(), isDeveloper);
        EXPECT_EQ (combo.getText(), c.selected);
        if (! isDeveloper || juce::String (c.selected) == "User")
        {
            EXPECT_EQ (combo.getSelectedItemIndex(), 2) << "the last matching item";
        }

        if (c.typedPack != nullptr)
            combo.setText (c.typedPack, juce::dontSendNotification);
        ASSERT_TRUE (panel->save());
        const auto file = userProductFolder().getChildFile (c.savedInto).getChildFile ("Packed.fx");
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (processor->getMeta()["pack"].toString(), c.savedInto);
        file.deleteFile();
    }
}

// Nobody signed in: "save" is disabled and saves nothing; a sign-in while the panel is open enables it.
TEST_F (PresetSaveTest, SaveIsDisabledWhileSignedOut)
{
    open ({}, { { "name", "Signed Out" } });
    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_FALSE (panel->save());
    EXPECT_TRUE (presetFilesUnderHome().isEmpty());

    signIn (ann, 7);
    EXPECT_TRUE (panel->saveButton.isEnabled());
    shared->clearUserData();
    EXPECT_FALSE (panel->saveButton.isEnabled());
}

// Signed out, the panel says that saving needs a sign-in where the musician looks (the disabled button, its
// tooltip, the place of the account box) and offers the way: "sign in" opens the account window. Nothing
// that does nothing looks pressable: the account box and its "add image" are not shown. Signed in, all is
// as before.
TEST_F (PresetSaveTest, SignedOutThePanelAsksForASignInAndOffersIt)
{
    countAccountWindows();
    open ({}, { { "name", "Signed Out" } });
    TestWindow window (*panel, panel->getWidth(), panel->getHeight());

    EXPECT_FALSE (panel->saveButton.isEnabled());
    EXPECT_TRUE (panel->saveButton.getButtonText().containsIgnoreCase ("sign in")) << panel->saveButton.getButtonText();
    EXPECT_TRUE (panel->saveButton.getTooltip().containsIgnoreCase ("sign")) << panel->saveButton.getTooltip();
    EXPECT_FALSE (panel->getUserBox().isVisible());
    EXPECT_TRUE (panel->signInButton.isShowing());
    EXPECT_TRUE (panel->signInButton.isEnabled());
    const auto picture = window.snapshot();
    picture.savePng (snapshotFolder().getChildFile ("browser/preset_save_signed_out.png"));
    Snapshot::of (*panel, 2.0f).savePng (snapshotFolder().getChildFile ("browser/preset_save_signed_out_x2.png"));

    window.click (
        panel->getLocalPoint (&panel->signInButton, panel->signInButton.getLocalBounds().getCentre()).toFloat());
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return accountWindows == 1; }));

    signIn (ann, 7);
    EXPECT_TRUE (panel->saveButton.isEnabled());
    EXPECT_EQ (panel->saveButton.getButtonText(), "save");
    EXPECT_TRUE (panel->getUserBox().isVisible());
    EXPECT_FALSE (panel->signInButton.isVisible());

    shared->clearUserData();
    EXPECT_FALSE (panel->getUserBox().isVisible());
    EXPECT_TRUE (panel->signInButton.isVisible());
    AP_Layout::hooks() = {};
}

// Signed in from the panel ("sign in" opens the account window, whose form merges the service's account reply
// from its worker): the "Preset by" box shows the account at once (picture, name, headline, editable as
// the own account), without the panel being reopened.
TEST_F (PresetSaveTest, ThePresetByBoxShowsTheUserAtOnceAfterASignInFromThePanel)
{
    countAccountWindows();
    open ({}, { { "name", "Signed Out" } });
    TestWindow window (*panel, panel->getWidth(), panel->getHeight());
    auto& box = panel->getUserBox();
    window.click (
        panel->getLocalPoint (&panel->signInButton, panel->signInButton.getLocalBounds().getCentre()).toFloat());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return accountWindows == 1; }));

    // The form's sign-in: the service's reply, merged by the form's worker.
    std::thread form (
        [this]
        {
            API_Adaptor client;
            shared->mergeUserData (client.login ("ann", "secret"));
        });
    form.join();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return shared->isLoggedIn(); }));
    pumpMessageLoop (20);

    EXPECT_TRUE (box.isShowing());
    EXPECT_EQ (box.nameEditor.getText(), "Ann");
    EXPECT_EQ (box.headlineEditor.getText(), "Sound designer");
    EXPECT_EQ (box.imageBox.getUserId(), 7);
    EXPECT_TRUE (box.showsSignedInUser());
    EXPECT_TRUE (box.nameEditor.isEnabled());
    window.snapshot().savePng (snapshotFolder().getChildFile ("browser/preset_save_signed_in_from_panel.png"));

    // Signed out again and in as someone else: the box follows.
    shared->clearUserData();
    signIn ("bob@example.com", 8);
    shared->getUserData().setProperty ("name", "Bob", nullptr);
    pumpMessageLoop (20);
    EXPECT_EQ (box.nameEditor.getText(), "Bob");
    EXPECT_EQ (box.imageBox.getUserId(), 8);
    AP_Layout::hooks() = {};
}

//==============================================================================
// In the editor: the top bar's save icon opens the panel in the "Save Preset" window (its picture saved);
// "save" pressed on the panel writes the user preset file, the stand-in receives that file, "Preset Saved"
// comes once, and the window closes and deletes the panel once.
TEST_F (PresetSaveTest, TheEditorsSaveIconOpensThePanelThatSavesAndShares)
{
    auto rig = openEditor();
    ASSERT_NE (rig.editor, nullptr);
    auto& synth = *rig.synth;
    auto& editor = rig.editor;
    auto& window = *rig.window;
    ASSERT_TRUE (window.hasPeer());
    synth.getMeta().setProperty ("name", "Night Drive", nullptr);

    auto& saveIcon = editor->getLayout().saveButton;
    window.click (editor->getLocalPoint (&saveIcon, saveIcon.getLocalBounds().getCentre()).toFloat());
    pumpMessageLoop (50);

    Screen* screen = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
            screen = s;
    ASSERT_NE (screen, nullptr);
    auto* settingsWindow = dynamic_cast<SettingsWindow*> (screen->getHosted());
    ASSERT_NE (settingsWindow, nullptr);
    juce::Component::SafePointer<PresetSavePanel> panelShown (
        dynamic_cast<PresetSavePanel*> (settingsWindow->getContent()));
    ASSERT_NE (panelShown, nullptr);
    EXPECT_EQ (panelShown->getLocalBounds(), juce::Rectangle<int> (0, 0, 300, 420));
    EXPECT_EQ (panelShown->nameEditor.getText(), "Night Drive");
    EXPECT_TRUE (panelShown->saveButton.isEnabled());
    // Typing goes to the form, never into the user box (which would rename the account).
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_FALSE (panelShown->getUserBox().isParentOf (focused))
        << (focused != nullptr ? focused->getName() : juce::String ("none"));

    pumpMessageLoopUntil ([&] { return panelShown->isReadyToPaint(); });
    const auto picture = Snapshot::of (*panelShown, 2.0f);
    EXPECT_TRUE (picture.savePng (snapshotFolder().getChildFile ("preset_save_panel.png")));
    EXPECT_EQ (picture.getWidth(), 600);

    // The window may have left its backdrop for the desktop meanwhile: the click goes to whichever holds it.
    auto& saveButton = panelShown->saveButton;
    auto* top = panelShown->getTopLevelComponent();
    DesktopPointer (*top).click (top->getLocalPoint (&saveButton, saveButton.getLocalBounds().getCentre()).toFloat());

    const auto file = UserPresetsFolder().getChildFile (product).getChildFile ("User/Night Drive.fx");
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return file.existsAsFile(); }));
    ASSERT_TRUE (waitForUpload());
    const auto sent = uploads();
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0].field ("name"), "Night Drive");
    EXPECT_EQ (sent[0].field ("product_name"), product);
    EXPECT_EQ (uploadedFile (sent[0]), bytesOf (file));
    EXPECT_TRUE (pumpMessageLoopUntil ([this] { return toasts.texts.contains ("Preset Saved"); }));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return panelShown == nullptr; })) << "the window closes with the panel";
    EXPECT_EQ (toasts.texts, juce::StringArray ("Preset Saved"));
    AP_Layout::hooks() = {};
}

// The "Save Preset" window closes at once after it opened, while its account box still asks the service for
// the signed-in user (here a slow service): closing never waits for the service (that request is cancelled and
// ends on its own), and nothing is sent afterwards.
TEST_F (PresetSaveTest, ClosingWhileTheAccountBoxWaitsNeverWaitsForTheService)
{
    auto rig = openEditor();
    ASSERT_NE (rig.editor, nullptr);
    auto& editor = rig.editor;
    auto& window = *rig.window;
    pumpMessageLoop (300);
    server.clearRequests();
    server.hold();

    auto& saveIcon = editor->getLayout().saveButton;
    window.click (editor->getLocalPoint (&saveIcon, saveIcon.getLocalBounds().getCentre()).toFloat());
    juce::Component::SafePointer<SettingsWindow> saveWindow;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
            saveWindow = dynamic_cast<SettingsWindow*> (s->getHosted());
    ASSERT_NE (saveWindow, nullptr);
    ASSERT_NE (dynamic_cast<PresetSavePanel*> (saveWindow->getContent()), nullptr);
    ASSERT_TRUE (pumpMessageLoopUntil ([this] { return requestsTo ("registration/get_user_info/") == 1; }));
    pumpMessageLoop (200);

    MessageStallProbe probe;
    pumpMessageLoop (100);
    probe.reset();
    saveWindow->getCloseButton().triggerClick();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return saveWindow == nullptr; }));
    pumpMessageLoop (100);
    const auto stall = probe.mostBlockedStall();
    // Waiting for the cancelled request's thread sleeps out the socket's wait (about a second).
    EXPECT_LT (stall.blockedBesidesDiskMs(), 300.0) << "closing waited for the service: " << stall.describe();

    const auto sent = server.getRequests().size();
    server.release();
    pumpMessageLoop (500);
    EXPECT_EQ (server.getRequests().size(), sent);
    AP_Layout::hooks() = {};
}
