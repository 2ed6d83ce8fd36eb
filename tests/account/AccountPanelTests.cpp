#include <gtest/gtest.h>

#include <thread>

#include "account/AccountPanelHook.h"
#include "account/AccountUI.h"
#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserImageBox.h"
#include "account/UserInfoBox.h"
#include "account/UserProfileLayout.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/GuiFixture.h"
#include "support/SignInTestSupport.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/AP_Layout.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

using namespace signintest;

namespace
{
/** Signs the stand-in's account "ann" (id 7) in, as a successful sign-in merges it. */
void signInAnn (MySharedData& data)
{
    API_Adaptor::setUserData (data.getUserData()); // as every processor does
    data.clearUserData();
    juce::ValueTree reply ("response");
    reply.setProperty ("id", 7, nullptr);
    reply.setProperty ("email", "ann@example.com", nullptr);
    reply.setProperty ("name", "Ann", nullptr);
    data.mergeUserData (reply);
}

/** A picture whose centre square is blue and whose margins (along the longer side) are red. */
juce::File writeTestPicture (const juce::File& file, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::red);
    const auto s = juce::jmin (w, h);
    g.setColour (juce::Colours::blue);
    g.fillRect ((w - s) / 2, (h - s) / 2, s, s);
    juce::PNGImageFormat png;
    file.deleteFile();
    juce::FileOutputStream out (file);
    png.writeImageToStream (image, out);
    return file;
}

bool isBlueish (juce::Colour c)
{
    return c.getBlue() > 180 && c.getRed() < 80;
}

template <typename Type>
Type* findInside (juce::Component& root)
{
    if (auto* t = dynamic_cast<Type*> (&root))
        return t;
    for (auto* child : root.getChildren())
        if (auto* t = findInside<Type> (*child))
            return t;
    return nullptr;
}
} // namespace

//==============================================================================
// A chosen picture: the centre square of a landscape or portrait picture, scaled to 80 x 80, becomes the
// shown picture, is stored as "Profile Image.jpeg" and uploaded for the signed-in account.
TEST (UserImageBox, ChosenPictureIsCroppedStoredAndUploaded)
{
    SignInRig rig;
    Toasts toasts;
    signInAnn (*rig.data);
    UserImageBox box;
    EXPECT_EQ (box.getUserId(), 7);

    struct Size
    {
        int w, h;
    };
    for (const auto size : { Size { 300, 200 }, Size { 200, 300 }, Size { 81, 500 } })
    {
        SCOPED_TRACE (juce::String (size.w) + " x " + juce::String (size.h));
        rig.standIn.clearRequests();
        const juce::TemporaryFile source (".png");
        writeTestPicture (source.getFile(), size.w, size.h);

        ASSERT_TRUE (box.setProfileImageFromFile (source.getFile()));
        EXPECT_EQ (box.picture.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
        for (const auto p : { juce::Point<int> (0, 0), { 79, 0 }, { 0, 79 }, { 79, 79 }, { 40, 40 } })
            EXPECT_TRUE (isBlueish (box.picture.getPixelAt (p.x, p.y))) << p.toString();

        const auto stored = UserSettingsFolder().getChildFile ("Profile Image.jpeg");
        ASSERT_EQ (box.getCachedPictureFile(), stored);
        const auto read = juce::ImageFileFormat::loadFrom (stored);
        ASSERT_TRUE (read.isValid());
        EXPECT_EQ (read.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
        EXPECT_TRUE (isBlueish (read.getPixelAt (2, 2)));
        EXPECT_EQ (juce::JPEGImageFormat().canUnderstand (*stored.createInputStream()), true);

        // The upload runs off the message thread; the box says so until it is done.
        EXPECT_TRUE (box.isUploading());
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! box.isUploading(); }));
        const auto uploads = rig.standIn.getRequests ("registration/upload_profile_image/");
        ASSERT_EQ (uploads.size(), 1);
        EXPECT_EQ (uploads[0].field ("user_email"), "ann@example.com");
    }
    EXPECT_TRUE (rig.standIn.getCatalogue().getAccount (7).profileImage.isNotEmpty());
    EXPECT_TRUE (toasts.texts.contains ("Profile Updated"));
}

// Files that are not pictures, empty, too large to decode safely or missing are refused with a message;
// the shown picture and the stored file stay as they were and nothing is uploaded.
TEST (UserImageBox, BadPicturesAreRefusedAndTheOldOneStays)
{
    SignInRig rig;
    signInAnn (*rig.data);
    UserImageBox box;
    const juce::TemporaryFile good (".png");
    writeTestPicture (good.getFile(), 120, 100);
    ASSERT_TRUE (box.setProfileImageFromFile (good.getFile()));
    juce::MemoryBlock storedBefore;
    ASSERT_TRUE (box.getCachedPictureFile().loadFileAsData (storedBefore));
    const auto shownBefore = box.picture;

    // A real PNG whose header claims 20,000 x 20,000 pixels (nothing is decoded to find out).
    juce::MemoryBlock huge;
    good.getFile().loadFileAsData (huge);
    auto* bytes = static_cast<juce::uint8*> (huge.getData());
    for (int i : { 16, 20 })
    {
        bytes[i] = 0;
        bytes[i + 1] = 0;
        bytes[i + 2] = 0x4e;
        bytes[i + 3] = 0x20;
    }

    struct Case
    {
        const char* what;
        juce::MemoryBlock content;
        const char* message;
    };
    const Case cases[] = {
        { "text named .png", juce::MemoryBlock ("hello, not a picture", 20), "Not An Image" },
        { "empty file", {}, "Image File Is Empty" },
        { "20000 x 20000", huge, "Image Too Large" },
        { "truncated png", juce::MemoryBlock (huge.getData(), 30), "Image Too Large" },
    };

    rig.standIn.clearRequests();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Toasts toasts;
        const juce::TemporaryFile file (".png");
        file.getFile().replaceWithData (c.content.getData(), c.content.getSize());
        EXPECT_FALSE (box.setProfileImageFromFile (file.getFile()));
        EXPECT_EQ (toasts.texts, juce::StringArray (c.message));
        EXPECT_EQ (box.picture, shownBefore);
        juce::MemoryBlock storedAfter;
        box.getCachedPictureFile().loadFileAsData (storedAfter);
        EXPECT_EQ (storedAfter, storedBefore);
    }
    {
        Toasts toasts;
        EXPECT_FALSE (
            box.setProfileImageFromFile (juce::File::getCurrentWorkingDirectory().getChildFile ("no-such.png")));
        EXPECT_EQ (toasts.texts.size(), 1);
    }
    EXPECT_TRUE (rig.standIn.getRequests ("registration/upload_profile_image/").isEmpty());
}

// Only the signed-in user's own box opens the picture chooser; a box for nobody or for another user
// shows "add image" or the other picture and opens nothing; asking for the id already shown asks nothing.
TEST (UserImageBox, OnlyTheOwnPictureCanBeChosen)
{
    SignInRig rig;
    rig.data->clearUserData();
    UserImageBox nobody;
    EXPECT_EQ (nobody.getUserId(), -1);
    TestWindow window (nobody, 80, 80);
    window.click ({ 40, 40 });
    EXPECT_EQ (nobody.getChooser(), nullptr);

    signInAnn (*rig.data);
    rig.standIn.clearRequests();
    nobody.setUserId (1);
    ASSERT_TRUE (rig.standIn.waitForRequests (1));
    window.click ({ 40, 40 });
    EXPECT_EQ (nobody.getChooser(), nullptr);

    nobody.setUserId (1);
    pumpMessageLoop (200);
    EXPECT_EQ (rig.standIn.getRequests ("registration/get_user_info/").size(), 1);
}

// A service that answers late never holds the window for the account's own edits: a name change in the
// profile or the info box and a new picture each hand their request to a worker; the edit still arrives.
TEST (AccountPanels, SlowServiceNeverHoldsTheWindowForEdits)
{
    SignInRig rig;
    Toasts toasts;
    signInAnn (*rig.data);
    MessageStallProbe probe;
    const juce::TemporaryFile picture (".png");
    writeTestPicture (picture.getFile(), 120, 120);

    struct Row
    {
        const char* what;
        const char* endpoint;
        std::function<void()> act;
    };
    UserProfileLayout profile;
    UserInfoBox infoBox (7);
    infoBox.setUserInfo (rig.data->getUserData());
    UserImageBox imageBox;
    const Row rows[] = {
        { "profile name", "registration/set_user_info/",
          [&]
          {
              profile.nameEditor.setText ("Annie", false);
              profile.textEditorFocusLost (profile.nameEditor);
          } },
        { "info box headline", "registration/set_user_info/",
          [&]
          {
              infoBox.headlineEditor.setText ("Late headline", false);
              infoBox.textEditorFocusLost (infoBox.headlineEditor);
          } },
        { "profile picture", "registration/upload_profile_image/",
          [&] { imageBox.setProfileImageFromFile (picture.getFile()); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        pumpMessageLoop (50);
        rig.standIn.clearRequests();
        rig.standIn.hold();
        std::atomic<bool> released { false };
        std::thread late (
            [&rig, &released]
            {
                juce::Thread::sleep (1500);
                rig.standIn.release();
                released = true;
            });
        probe.reset();
        row.act();
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return rig.standIn.getRequests (row.endpoint).size() == 1; }));
        pumpMessageLoopUntil ([&] { return released.load(); });
        late.join();
        pumpMessageLoopUntil ([&] { return ! imageBox.isUploading(); });
        EXPECT_LT (probe.longestStallMs(), 750.0) << "the window stood still while the service answered";
        const auto stall = probe.mostNetworkStall();
        EXPECT_LT (stall.networkMs, 50.0) << "the window waited for the service: " << stall.describe();
    }
    EXPECT_EQ (rig.standIn.getCatalogue().getAccount (7).headline, "Late headline");
    EXPECT_TRUE (toasts.texts.contains ("Profile Updated"));
}

//==============================================================================
// The information box: texts from a tree ("label_name" before "name", "-" for what is missing); editable
// from the start only for the signed-in account, without ever being painted; an edit updates the account
// and reaches the service for that account only.
TEST (UserInfoBox, EditsOnlyForTheSignedInAccount)
{
    SignInRig rig;
    signInAnn (*rig.data);

    UserInfoBox other (1);
    juce::ValueTree otherInfo ("userData");
    otherInfo.setProperty ("id", 1, nullptr);
    otherInfo.setProperty ("userId", 1, nullptr);
    otherInfo.setProperty ("name", "Dev", nullptr);
    otherInfo.setProperty ("label_name", "Quillmere", nullptr);
    other.setUserInfo (otherInfo);
    EXPECT_EQ (other.nameEditor.getText(), "Quillmere");
    EXPECT_EQ (other.headlineEditor.getText(), "-");
    EXPECT_FALSE (other.nameEditor.isEnabled());

    UserInfoBox own (7);
    EXPECT_FALSE (own.nameEditor.isEnabled()); // disabled until the information says whose it is
    own.setUserInfo (rig.data->getUserData());
    EXPECT_TRUE (own.nameEditor.isEnabled());
    EXPECT_TRUE (own.headlineEditor.isEnabled());

    rig.standIn.clearRequests();
    own.headlineEditor.setText ("Mixes things", false);
    own.textEditorFocusLost (own.headlineEditor);
    other.nameEditor.setText ("Hijack", false);
    other.textEditorFocusLost (other.nameEditor);

    pumpMessageLoopUntil ([&] { return rig.standIn.getRequests ("registration/set_user_info/").size() > 0; });
    pumpMessageLoop (100);
    const auto sent = rig.standIn.getRequests ("registration/set_user_info/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0].field ("user_email"), "ann@example.com");
    EXPECT_EQ (sent[0].field ("headline"), "Mixes things");
    EXPECT_EQ (rig.data->getUserData()["userHeadline"].toString(), "Mixes things");
    EXPECT_EQ (rig.standIn.getCatalogue().getAccount (7).headline, "Mixes things");
    EXPECT_EQ (rig.standIn.getCatalogue().getAccount (1).name, "Quillmere Developer");

    // Signing out makes the own box read-only at once.
    rig.data->clearUserData();
    EXPECT_FALSE (own.nameEditor.isEnabled());

    own.setSize (300, 100);
    EXPECT_EQ (own.imageBox.getBounds(), juce::Rectangle<int> (4, 4, 92, 92));
    EXPECT_EQ (own.nameEditor.getX(), 100);
}

//==============================================================================
// A typed user name longer than a file name holds (255 bytes of UTF-8) is refused in both places it can be
// edited: the musician is told, the editor shows the name again, and neither the account nor the service
// gets it. The longest that fits goes through.
TEST (UserInfoBox, UserNamesLongerThanAFileNameAreRefusedWhereverTheyAreTyped)
{
    SignInRig rig;
    Toasts toasts;
    signInAnn (*rig.data);
    UserInfoBox infoBox (7);
    infoBox.setUserInfo (rig.data->getUserData());
    UserProfileLayout profile;

    struct Place
    {
        const char* what;
        juce::TextEditor& editor;
        std::function<void()> leave;
    };
    const Place places[] = {
        { "info box", infoBox.nameEditor, [&] { infoBox.textEditorFocusLost (infoBox.nameEditor); } },
        { "profile", profile.nameEditor, [&] { profile.textEditorFocusLost (profile.nameEditor); } },
    };
    const auto accent = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));
    struct Row
    {
        const char* what;
        juce::String name;
        bool fits;
    };
    const Row rows[] = {
        { "256 letters", juce::String::repeatedString ("u", 256), false },
        { "128 accents (256 bytes)", juce::String::repeatedString (accent, 128), false },
        { "300 letters", juce::String::repeatedString ("v", 300), false },
        { "255 letters", juce::String::repeatedString ("w", 255), true },
    };

    for (const auto& place : places)
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (place.what) + ", " + row.what);
            pumpMessageLoop (50);
            const auto shown = place.editor.getText();
            const auto stored = rig.data->getUserData()["user_name"].toString();
            rig.standIn.clearRequests();
            toasts.texts.clear();

            place.editor.setText (row.name, false);
            place.leave();

            if (row.fits)
            {
                EXPECT_TRUE (pumpMessageLoopUntil (
                    [&] { return rig.standIn.getRequests ("registration/set_user_info/").size() == 1; }));
                EXPECT_EQ (rig.data->getUserData()["user_name"].toString(), row.name);
                pumpMessageLoop (300); // the service's answer, so it cannot land in the next row
                EXPECT_FALSE (toasts.texts.joinIntoString (" | ").contains ("too long"));
                continue;
            }
            EXPECT_TRUE (toasts.texts.contains (
                "The user name is too long: at most 255 characters (fewer with accents or symbols)"))
                << toasts.texts.joinIntoString (" | ");
            EXPECT_EQ (place.editor.getText(), shown);
            EXPECT_EQ (rig.data->getUserData()["user_name"].toString(), stored);
            pumpMessageLoop (200);
            EXPECT_EQ (rig.standIn.getRequests ("registration/set_user_info/").size(), 0u);
        }
}

//==============================================================================
// The profile section follows the account: signed out only the sign-in panel (400 x 200, centred);
// signed in the picture, the name row and "Logout", laid out for a 380-pixel section; the service's
// information about the signed-in account (and no other reply) lands in the account tree; "Logout"
// signs out and tells the window.
TEST (UserProfileLayout, SwitchesOnSignInAndSignOut)
{
    SignInRig rig;
    rig.data->clearUserData();
    UserProfileLayout profile;
    ChangeCounter window;
    profile.addChangeListener (&window);
    profile.setSize (380, 150);
    EXPECT_EQ (profile.getHeight(), 200);
    profile.setSize (500, 300);
    EXPECT_TRUE (profile.getLoginPanel().isVisible());
    EXPECT_FALSE (profile.imageBox.isVisible());
    EXPECT_EQ (profile.getLoginPanel().getBounds(), juce::Rectangle<int> (50, 50, 400, 200));
    EXPECT_EQ (profile.logoutButton.getButtonText(), "Login");

    signInAnn (*rig.data);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return profile.logoutButton.getButtonText() == "Logout"; }));
    profile.setSize (380, 300);
    EXPECT_FALSE (profile.getLoginPanel().isVisible());
    EXPECT_TRUE (profile.imageBox.isVisible() && profile.nameEditor.isVisible());
    EXPECT_EQ (profile.imageBox.getBounds(), juce::Rectangle<int> (10, 20, 95, 95));
    EXPECT_EQ (profile.nameEditor.getBounds(), juce::Rectangle<int> (215, 20, 145, 20));
    EXPECT_EQ (profile.logoutButton.getBounds(), juce::Rectangle<int> (253, 95, 116, 20));
    EXPECT_EQ (profile.imageBox.getUserId(), 7);

    // Replies: ann's information is copied; another account's, or any other endpoint's, is not.
    auto& client = profile.getClient();
    client.storeResponse (API_Adaptor::makeAddress ("presets/get_presets/"), R"({"headline":"not mine"})");
    client.storeResponse (API_Adaptor::makeAddress ("registration/get_user_info/"),
                          R"({"id":7,"user_name":"ann","headline":"From the service","session_token":"s3cret"})");
    client.sendChangeMessage();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return rig.data->getUserData()["headline"] == "From the service"; }));
    EXPECT_FALSE (rig.data->getUserData().hasProperty ("session_token"));
    client.storeResponse (API_Adaptor::makeAddress ("registration/get_user_info/"), R"({"id":1,"headline":"Other"})");
    client.sendChangeMessage();
    pumpMessageLoop (100);
    EXPECT_EQ (rig.data->getUserData()["headline"].toString(), "From the service");

    // Name edits go out for the signed-in account.
    rig.standIn.clearRequests();
    profile.nameEditor.setText ("Annie", false);
    profile.textEditorFocusLost (profile.nameEditor);
    pumpMessageLoopUntil ([&] { return rig.standIn.getRequests ("registration/set_user_info/").size() > 0; });
    const auto sent = rig.standIn.getRequests ("registration/set_user_info/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0].field ("user_email"), "ann@example.com");
    EXPECT_EQ (sent[0].field ("name"), "Annie");

    profile.setSize (500, 300);
    profile.buttonClicked (&profile.logoutButton);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return window.count == 1; }));
    EXPECT_EQ (rig.data->getUserData().getNumProperties(), 0);
    EXPECT_TRUE (profile.getLoginPanel().isVisible());
    EXPECT_FALSE (profile.imageBox.isVisible());
    EXPECT_EQ (profile.getLoginPanel().getBounds(), juce::Rectangle<int> (50, 50, 400, 200));

    // Signed out, edits are not sent.
    rig.standIn.clearRequests();
    profile.textEditorFocusLost (profile.nameEditor);
    EXPECT_TRUE (rig.standIn.getRequests ("registration/set_user_info/").isEmpty());
    profile.removeChangeListener (&window);
}

//==============================================================================
// "My Account" in the settings menu opens the account window with the profile section; the tabs switch
// the viewport's section (a click on the strip's last row picks "GET UPDATES", never beyond); closing
// the window deletes all three sections.
TEST (AccountUI, OpensFromMyAccountAndSwitchesSections)
{
    SignInRig rig;
    rig.data->clearUserData();
    installAccountPanel();
    TestProcessor processor;
    AP_Layout layout (nullptr, &processor);

    const auto screensBefore = juce::Desktop::getInstance().getNumComponents();
    layout.handleMenuResult (1);
    Screen* screen = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
            screen = s;
    ASSERT_NE (screen, nullptr);
    EXPECT_GT (juce::Desktop::getInstance().getNumComponents(), screensBefore);
    auto* window = dynamic_cast<SettingsWindow*> (screen->getHosted());
    ASSERT_NE (window, nullptr);
    auto* account = dynamic_cast<AccountUI*> (window->getContent());
    ASSERT_NE (account, nullptr);
    EXPECT_EQ (&account->getProcessor(), &processor);
    EXPECT_EQ (account->getBounds().getWidth(), 640);
    EXPECT_EQ (account->getHeight(), 422);

    auto& selector = account->getSelector();
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (account->getViewport().getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    EXPECT_NE (dynamic_cast<UserProfileLayout*> (account->getViewport().getViewedComponent()), nullptr);

    struct Click
    {
        float y;
        int section;
    };
    for (const auto c : { Click { 150.0f, 1 }, Click { 351.0f, 2 }, Click { 10.0f, 0 }, Click { 117.0f, 1 } })
    {
        selector.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, c.y }, {},
                                              0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &selector, &selector,
                                              juce::Time::getCurrentTime(), { 10.0f, c.y },
                                              juce::Time::getCurrentTime(), 1, false));
        pumpMessageLoopUntil (
            [&] { return account->getViewport().getViewedComponent() == account->getSection (c.section); });
        EXPECT_EQ (selector.selected, c.section) << c.y;
        EXPECT_EQ (account->getViewport().getViewedComponent(), account->getSection (c.section));
        for (int i = 0; i < AccountUI::numSections; ++i)
            EXPECT_EQ (account->getSection (i)->isVisible(), i == c.section);
    }
    // The news list (no size of its own) fills the viewport; the update table (500 wide) is narrowed to it,
    // its row buttons within reach.
    const auto visibleWidth = account->getViewport().getMaximumVisibleWidth();
    EXPECT_EQ (account->getSection (1)->getWidth(), visibleWidth);
    selector.select (2);
    pumpMessageLoopUntil ([&] { return account->getViewport().getViewedComponent() == account->getSection (2); });
    EXPECT_EQ (account->getSection (2)->getWidth(), account->getViewport().getMaximumVisibleWidth());
    EXPECT_LT (account->getSection (2)->getWidth(), 500);

    juce::Component::SafePointer<juce::Component> sections[] = { account->getSection (0), account->getSection (1),
                                                                 account->getSection (2) };
    delete screen;
    for (auto& s : sections)
        EXPECT_EQ (s.getComponent(), nullptr);
    AP_Layout::hooks().createAccountPanel = nullptr;
}

//==============================================================================
// News actions: http(s) pages open through the launcher; a ".zip" (exact case) installs only from the
// service's own host over https or the loopback stand-in; anything else is refused.
TEST (NewsList, ActionAddressesAreChecked)
{
    SignInRig rig;
    const auto service = rig.standIn.getBaseAddress();
    struct Case
    {
        juce::String address;
        NewsList::Action expected;
    };
    const Case cases[] = {
        { "https://quillmeresoftware.com/news", NewsList::Action::openPage },
        { "http://example.com/page", NewsList::Action::openPage },
        { service + "media/packs/Grit.zip", NewsList::Action::installContent },
        { service + "media/packs/Grit.ZIP", NewsList::Action::openPage }, // not an archive by its case
        { "https://evil.example.com/Grit.zip", NewsList::Action::refused },
        { "http://evil.example.com/Grit.zip", NewsList::Action::refused },
        { "file:///etc/passwd", NewsList::Action::refused },
        { "javascript:alert(1)", NewsList::Action::refused },
        { "", NewsList::Action::refused },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NewsList::classifyAction (c.address), c.expected) << c.address;

    Toasts toasts;
    EXPECT_FALSE (NewsList::runAction ("file:///etc/passwd"));
    EXPECT_EQ (toasts.texts, juce::StringArray ("Link Refused"));
    EXPECT_TRUE (rig.opened.isEmpty());
}

// The list shows the service's entries (pictures, texts, buttons where asked), laid out for a 380-pixel
// section; a page action opens through the launcher and a ".zip" action installs the archive.
TEST (NewsList, EntriesAndTheirActions)
{
    SignInRig rig;
    Toasts toasts;
    juce::ZipFile::Builder builder;
    const juce::TemporaryFile entry;
    entry.getFile().replaceWithText ("grit preset");
    builder.addFile (entry.getFile(), 0, "Presets/Fervane 5/Grit/Grit One.fx");
    juce::MemoryOutputStream zip;
    builder.writeToStream (zip, nullptr);
    rig.standIn.addFile ("media/packs/Grit.zip", zip.getMemoryBlock());
    const auto service = rig.standIn.getBaseAddress();
    rig.standIn.setReply ("marketing/get_news/",
                          R"([{"headline":"Grit pack out now","body":"Twelve new drive presets.","news_image":")"
                              + service + R"(media/packs/12.png","action":"Get","action_url":")" + service
                              + R"(media/packs/Grit.zip"},
                              {"headline":"Read more","body":"On the site.","action":"Read","action_url":"https://quillmeresoftware.com/news/5"},
                              {"headline":"Fervane 5.1","body":"Faster oversampling."}])");

    NewsList list;
    list.setSize (380, 100);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return list.getNumItems() == 3; }));
    const auto sent = rig.standIn.getRequests ("marketing/get_news/");
    ASSERT_FALSE (sent.isEmpty());
    EXPECT_EQ (sent[0].field ("OS"), "Windows");

    EXPECT_EQ (list.getItem (0)->getBounds(), juce::Rectangle<int> (2, 2, 366, 150));
    EXPECT_EQ (list.getItem (1)->getBounds(), juce::Rectangle<int> (2, 154, 366, 150));
    EXPECT_EQ (list.getItem (2)->getBounds(), juce::Rectangle<int> (2, 306, 366, 150));
    EXPECT_EQ (list.getHeight(), 460);
    EXPECT_EQ (list.getItem (0)->picture.getBounds(), juce::Rectangle<int> (8, 8, 134, 134));
    EXPECT_EQ (list.getItem (0)->actionButton.getBounds(), juce::Rectangle<int> (256, 120, 100, 25));
    EXPECT_TRUE (list.getItem (0)->actionButton.isVisible());
    EXPECT_EQ (list.getItem (1)->actionButton.getButtonText(), "Read");
    EXPECT_FALSE (list.getItem (2)->actionButton.isVisible());
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return list.getItem (0)->picture.getSourceImage().isValid(); }));

    list.getItem (1)->actionButton.triggerClick();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return rig.opened.size() == 1; }));
    EXPECT_EQ (rig.opened[0], "https://quillmeresoftware.com/news/5");

    list.getItem (0)->actionButton.triggerClick();
    const auto installed = UserDataFolder().getChildFile ("Presets/Fervane 5/Grit/Grit One.fx");
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return installed.existsAsFile(); }));
    EXPECT_EQ (installed.loadFileAsString(), "grit preset");
    EXPECT_EQ (rig.opened.size(), 1);
    installed.deleteFile();

    // A later empty answer leaves the entries.
    list.getClient().storeResponse (API_Adaptor::makeAddress ("marketing/get_news/"), "[]");
    list.getClient().sendChangeMessage();
    pumpMessageLoop (100);
    EXPECT_EQ (list.getNumItems(), 3);
}

//==============================================================================
// Installer names from the service are file names in the "Updates" folder or nothing.
TEST (UpdatePanel, InstallerNamesStayInTheUpdatesFolder)
{
    const auto updates = UserUpdatesFolder();
    struct Case
    {
        const char* url;
        const char* name; // nullptr: refused
    };
    const Case cases[] = {
        { "https://api.quillmere.com/media/updates/Fervane5.exe", "Fervane5.exe" },
        { "https://api.quillmere.com/media/updates/Fervane%205+Setup.pkg?x=1", "Fervane 5 Setup.pkg" },
        { "https://api.quillmere.com/media/updates/..", nullptr },
        { "https://api.quillmere.com/media/updates/%2E%2E", nullptr },
        { "https://api.quillmere.com/media/updates/..%2F..%2Fevil.exe", nullptr },
        { "https://api.quillmere.com/media/updates/a%5C..%5Cb.exe", nullptr },
        { "https://api.quillmere.com/media/updates/", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto file = UpdatePanel::getInstallerFile (c.url);
        if (c.name == nullptr)
            EXPECT_EQ (file, juce::File()) << c.url;
        else
            EXPECT_EQ (file, updates.getChildFile (c.name)) << c.url;
    }

    // A folder carrying an installer's name is never deleted.
    const auto folder = updates.getChildFile ("Fervane5.exe");
    folder.createDirectory();
    folder.getChildFile ("keep.txt").replaceWithText ("keep");
    EXPECT_EQ (UpdatePanel::getInstallerFile ("https://api.quillmere.com/Fervane5.exe"), folder);
    EXPECT_TRUE (folder.getChildFile ("keep.txt").existsAsFile());
    folder.deleteRecursively();
}

// Installers older than three days go; younger ones and other files stay.
TEST (UpdatePanel, OldInstallersAreDeleted)
{
    const juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    folder.createDirectory();
    const auto exe = folder.getChildFile ("old.exe"), pkg = folder.getChildFile ("sub/old.pkg"),
               txt = folder.getChildFile ("note.txt");
    for (const auto& f : { exe, pkg, txt })
        f.create();
    const auto now = juce::Time::getCurrentTime();
    UpdatePanel::deleteOldInstallers (folder, now + juce::RelativeTime::days (2.9));
    EXPECT_TRUE (exe.existsAsFile() && pkg.existsAsFile());
    UpdatePanel::deleteOldInstallers (folder, now + juce::RelativeTime::days (3.1));
    EXPECT_FALSE (exe.existsAsFile());
    EXPECT_FALSE (pkg.existsAsFile());
    EXPECT_TRUE (txt.existsAsFile());
    folder.deleteRecursively();
}

// Rows from the service: installed and available versions and the button of each state; a row button
// opens its product page; an up-to-date row deletes its installer; thirty rows grow the panel.
TEST (UpdatePanel, RowsAndButtons)
{
    SignInRig rig;
    rig.standIn.setReply ("updates/get_all_current_versions/",
                          R"([{"product":"Fervane 5","version":"9.42","download":"https://x/Fervane5.exe"},
                              {"product":"Tindralo","version":"2.5","download":"https://x/Tindralo.exe"},
                              {"product":"Old Thing","version":"1.0","download":"https://x/Old.exe"},
                              {"product":"Kettle","version":"3","download":"https://x/Kettle.pkg"},
                              {"product":"Nimbus","version":"abc","download":"https://x/..%2Fescape.exe"}])");
    juce::ValueTree account ("userData");
    const auto addInstalled = [&account] (const char* key, const char* version)
    {
        juce::ValueTree child (key);
        child.setProperty ("version", version, nullptr);
        account.appendChild (child, nullptr);
    };
    addInstalled ("Fervane5", "9.42");
    addInstalled ("Tindralo", "2.0");
    addInstalled ("OldThing", "1.5");
    UserUpdatesFolder().createDirectory();
    const auto upToDateInstaller = UserUpdatesFolder().getChildFile ("Fervane5.exe");
    upToDateInstaller.replaceWithText ("installer");
    const auto kettleInstaller = UserUpdatesFolder().getChildFile ("Kettle.pkg");
    kettleInstaller.replaceWithText ("installer");

    UpdatePanel panel (account);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 500, 550));
    juce::StringArray opened;
    panel.openPage = [&opened] (const juce::String& page) { opened.add (page); };
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return panel.rowButtons.size() == 5; }));

    struct Row
    {
        const char* text;
        bool enabled;
        float installed;
    };
    const Row rows[] = { { "Up To Date", false, 9.42f },
                         { "Get Update", true, 2.0f },
                         { "Download", true, 1.5f },
                         { "Install", true, 0.0f },
                         { "Download", true, 0.0f } };
    for (int i = 0; i < 5; ++i)
    {
        const auto product = panel.getVersions().getChild (i)["product"].toString();
        EXPECT_EQ (panel.rowButtons[i]->getButtonText(), rows[i].text) << product;
        EXPECT_EQ (panel.rowButtons[i]->isEnabled(), rows[i].enabled) << product;
        EXPECT_FLOAT_EQ (panel.getInstalledVersion (product), rows[i].installed) << product;
        EXPECT_EQ (panel.links[i]->getButtonText(), product);
    }
    EXPECT_EQ (panel.rowButtons[0]->getBounds(), juce::Rectangle<int> (365, 34, 113, 20));
    EXPECT_FALSE (upToDateInstaller.exists());
    EXPECT_TRUE (kettleInstaller.existsAsFile());

    panel.rowButtons[1]->triggerClick();
    pumpMessageLoop (50);
    EXPECT_EQ (opened, juce::StringArray ("https://quillmeresoftware.com/products/Tindralo"));
    EXPECT_TRUE (panel.rowButtons[1]->isVisible()); // the table stays, saying where the download went on
    EXPECT_EQ (panel.getRowStatus (1), UpdatePanel::pageOpenedText);
    kettleInstaller.deleteFile();

    juce::String many = "[";
    for (int i = 0; i < 30; ++i)
        many << (i > 0 ? "," : "") << R"({"product":"P)" << i << R"(","version":"1","download":"https://x/P.exe"})";
    rig.standIn.setReply ("updates/get_all_current_versions/", many + "]");
    panel.getClient().requestCurrentVersions();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return panel.rowButtons.size() == 30; }));
    EXPECT_EQ (panel.getHeight(), 34 + 30 * 22 + 45);

    // A later empty answer (the service failing) keeps the rows.
    rig.standIn.setReply ("updates/get_all_current_versions/", "[]");
    rig.standIn.clearRequests();
    panel.getClient().requestCurrentVersions();
    ASSERT_TRUE (rig.standIn.waitForRequests (1));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! panel.getClient().isThreadRunning(); }));
    pumpMessageLoop (100);
    EXPECT_EQ (panel.getVersions().getNumChildren(), 30);
    EXPECT_TRUE (panel.rowButtons[29]->isVisible());
}

// Offline the panel keeps showing " Checking Online " and asks again only every few seconds.
TEST (UpdatePanel, OfflineAsksAgainOnlyEveryFewSeconds)
{
    ServiceStandIn standIn;
    API_Adaptor::setBaseAddress (standIn.getBaseAddress());
    standIn.setReply ("updates/get_all_current_versions/", "[]");
    UpdatePanel panel (juce::ValueTree ("userData"));
    ASSERT_TRUE (standIn.waitForRequests (1));
    pumpMessageLoop (1000);
    EXPECT_EQ (standIn.getRequests ("updates/get_all_current_versions/").size(), 1);
    EXPECT_EQ (panel.getVersions().getNumChildren(), 0);
    EXPECT_TRUE (panel.rowButtons.isEmpty());
    API_Adaptor::setBaseAddress ({});
}

// A service that does not answer: the panel asks again after 3, 6, 12, 24 and 48 s and then every minute,
// says so in one calm line (no toast), and is back to its table, asking no more, once the service answers.
TEST (UpdatePanel, AnUnansweringServiceIsAskedLessOftenAndShownOffline)
{
    ServiceStandIn standIn;
    API_Adaptor::setBaseAddress (standIn.getBaseAddress());
    standIn.setReply ("updates/get_all_current_versions/", "", 503);
    Toasts toasts;
    juce::uint32 now = 1000;
    UpdatePanel panel (juce::ValueTree ("userData"));
    panel.clock = [&now] { return now; };
    TestWindow window (panel, 500, 550);
    const auto asked = [&standIn] { return standIn.getRequests ("updates/get_all_current_versions/").size(); };
    const auto answered = [&panel] { return panel.isOffline() && ! panel.isAsking(); };

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return asked() == 1 && answered(); }));
    const auto offlineText = panel.getStatusText();
    EXPECT_TRUE (offlineText.startsWith ("Offline")) << offlineText;

    const int delays[] = { 3000, 6000, 12000, 24000, 48000, 60000, 60000 };
    for (int i = 0; i < (int) std::size (delays); ++i)
    {
        EXPECT_EQ (panel.getRetryDelayMs(), delays[i]) << "after failure " << i + 1;
        now += (juce::uint32) delays[i] - 100;
        pumpMessageLoop (250);
        EXPECT_EQ (asked(), i + 1) << "asked early before retry " << i + 1;
        now += 100;
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return asked() == i + 2; })) << "retry " << i + 1;
        ASSERT_TRUE (pumpMessageLoopUntil (answered));
        EXPECT_TRUE (panel.getStatusText().startsWith ("Offline")) << panel.getStatusText();
    }
    EXPECT_TRUE (toasts.texts.isEmpty()) << toasts.texts.joinIntoString (" | ");

    standIn.setReply ("updates/get_all_current_versions/",
                      R"([{"product":"Fervane 5","version":"9.42","download":"https://x/Fervane5.exe"}])");
    now += 60000;
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return panel.rowButtons.size() == 1; }));
    EXPECT_FALSE (panel.isOffline());
    EXPECT_TRUE (panel.getStatusText().isEmpty());
    const auto askedWhenAnswered = asked();
    now += 600000;
    pumpMessageLoop (300);
    EXPECT_EQ (asked(), askedWhenAnswered);
    API_Adaptor::setBaseAddress ({});
}

// The update section of an account window opened in "Fervane 5": its row shows the running version as
// installed (signed out too, when the account lists no products); a row button opens the product's page
// and the table stays, the row saying what happened.
TEST (UpdatePanel, ShowsTheRunningVersionAndKeepsTheTableAfterADownload)
{
    SignInRig rig;
    rig.data->clearUserData();
    TestProcessor processor ("Fervane 5");
    const auto running = juce::String (JucePlugin_VersionString).getDoubleValue(); // 9.42, as the host shows it
    ASSERT_GT (running, 0.0);
    rig.standIn.setReply ("updates/get_all_current_versions/", R"([{"product":"Fervane 5","version":")"
                                                                   + juce::String (running + 1.0, 2)
                                                                   + R"(","download":"https://x/Fervane5.exe"},
                              {"product":"Tindralo","version":"2.5","download":"https://x/Tindralo.exe"}])");
    AccountUI account (processor);
    TestWindow window (account, 640, 422);
    account.getSelector().select (2);
    auto* panel = dynamic_cast<UpdatePanel*> (account.getSection (2));
    ASSERT_NE (panel, nullptr);
    juce::StringArray opened;
    panel->openPage = [&opened] (const juce::String& page) { opened.add (page); };
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return panel->rowButtons.size() == 2; }));

    EXPECT_NEAR (panel->getInstalledVersion ("Fervane 5"), running, 0.005);
    EXPECT_EQ (panel->rowButtons[0]->getButtonText(), "Get Update");
    EXPECT_FLOAT_EQ (panel->getInstalledVersion ("Tindralo"), 0.0f);
    EXPECT_EQ (panel->rowButtons[1]->getButtonText(), "Download");

    auto& button = *panel->rowButtons[1];
    // The rows come with the reply; the section shows them once the window has laid it out.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return button.isShowing(); }));
    window.click (account.getLocalArea (&button, button.getLocalBounds()).getCentre().toFloat());
    pumpMessageLoop (50);
    EXPECT_EQ (opened, juce::StringArray ("https://quillmeresoftware.com/products/Tindralo"));
    EXPECT_TRUE (panel->isShowing());
    EXPECT_TRUE (button.isShowing());
    EXPECT_TRUE (panel->rowButtons[0]->isShowing());
    EXPECT_EQ (panel->getRowStatus (1), "Page opened in your web browser");
    EXPECT_TRUE (panel->getRowStatus (0).isEmpty());
}

// "Get" on two packs, one on the service and one missing there: while the download runs the entry says
// so and a second press fetches nothing more; then the entry says the pack is installed, or that it could
// not be got, and keeps saying it.
TEST (NewsList, GetShowsItsProgressAndAFailure)
{
    SignInRig rig;
    Toasts toasts;
    juce::ZipFile::Builder builder;
    const juce::TemporaryFile entry;
    entry.getFile().replaceWithText ("grit preset");
    builder.addFile (entry.getFile(), 0, "Presets/Fervane 5/Grit/Grit Two.fx");
    juce::MemoryOutputStream zip;
    builder.writeToStream (zip, nullptr);
    rig.standIn.addFile ("media/packs/Grit.zip", zip.getMemoryBlock());
    rig.standIn.addFile ("media/packs/Missing.zip", {}, "text/plain", 404);
    const auto service = rig.standIn.getBaseAddress();
    rig.standIn.setReply ("marketing/get_news/",
                          R"([{"headline":"Grit","body":"Twelve presets.","action":"Get","action_url":")" + service
                              + R"(media/packs/Grit.zip"},
                              {"headline":"Gone","body":"Not there.","action":"Get","action_url":")"
                              + service + R"(media/packs/Missing.zip"}])");

    NewsList list;
    TestWindow window (list, 380, 320);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return list.getNumItems() == 2; }));
    const auto clickGet = [&] (int i)
    {
        auto& button = list.getItem (i)->actionButton;
        window.click (list.getLocalArea (&button, button.getLocalBounds()).getCentre().toFloat());
    };

    rig.standIn.hold();
    clickGet (0);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return rig.standIn.getRequests ("media/packs/Grit.zip").size() == 1; }));
    pumpMessageLoop (300);
    auto& grit = *list.getItem (0);
    EXPECT_TRUE (grit.getStatusText().startsWith ("Getting")) << grit.getStatusText();
    clickGet (0);
    pumpMessageLoop (300);
    rig.standIn.release();
    const auto installed = UserDataFolder().getChildFile ("Presets/Fervane 5/Grit/Grit Two.fx");
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return installed.existsAsFile(); }));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return grit.getStatusText() == "Installed"; })) << grit.getStatusText();
    EXPECT_EQ (rig.standIn.getRequests ("media/packs/Grit.zip").size(), 1);
    installed.deleteFile();

    clickGet (1);
    auto& gone = *list.getItem (1);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return gone.getStatusText().startsWith ("Could not get"); }))
        << gone.getStatusText();
    EXPECT_TRUE (gone.getStatusText().contains ("Missing.zip")) << gone.getStatusText();
    pumpMessageLoop (500);
    EXPECT_TRUE (gone.getStatusText().startsWith ("Could not get"));
    EXPECT_EQ (grit.getStatusText(), "Installed");
}

// A name typed into the profile: the row says "Saving…" while the service has it, then "Saved"; with the
// service failing it says the edit was not saved, and keeps saying it.
TEST (UserProfileLayout, NameEditsShowSavingSavedAndFailed)
{
    SignInRig rig;
    signInAnn (*rig.data);
    UserProfileLayout profile;
    TestWindow window (profile, 380, 300);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return profile.nameEditor.isShowing(); }));

    const auto typeAndLeave = [&] (juce::juce_wchar key)
    {
        auto& editor = profile.nameEditor;
        window.click (profile.getLocalArea (&editor, editor.getLocalBounds()).getCentre().toFloat());
        window.keyPress (juce::KeyPress (key));
        editor.giveAwayKeyboardFocus();
    };

    rig.standIn.hold();
    typeAndLeave ('e');
    ASSERT_TRUE (
        pumpMessageLoopUntil ([&] { return rig.standIn.getRequests ("registration/set_user_info/").size() == 1; }));
    EXPECT_TRUE (profile.getEditStatus().startsWith ("Saving")) << profile.getEditStatus();
    rig.standIn.release();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return profile.getEditStatus() == "Saved"; })) << profile.getEditStatus();

    rig.standIn.setReply ("registration/set_user_info/", "", 503);
    typeAndLeave ('x');
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return profile.getEditStatus().startsWith ("Not saved"); }))
        << profile.getEditStatus();
    pumpMessageLoop (300);
    EXPECT_TRUE (profile.getEditStatus().startsWith ("Not saved"));
    EXPECT_EQ (rig.standIn.getRequests ("registration/set_user_info/").size(), 2);
    rig.data->clearUserData();
}

// The account window closes while the update check waits on a slow service: closing never waits for the
// service (the check is cancelled and ends on its own), and the late answer changes nothing.
TEST (UpdatePanel, ClosingWhileTheCheckWaitsNeverWaitsForTheService)
{
    ServiceStandIn standIn;
    API_Adaptor::setBaseAddress (standIn.getBaseAddress());
    standIn.setReply ("updates/get_all_current_versions/",
                      R"([{"product":"Fervane 5","version":"9.42","download":"https://x/Fervane5.exe"}])");
    standIn.hold();
    auto panel = std::make_unique<UpdatePanel> (juce::ValueTree ("userData"));
    ASSERT_TRUE (standIn.waitForRequests (1));
    pumpMessageLoop (200);
    EXPECT_EQ (panel->getStatusText(), " Checking Online ");

    MessageStallProbe probe;
    pumpMessageLoop (100);
    probe.reset();
    panel.reset();
    pumpMessageLoop (100);
    const auto stall = probe.mostBlockedStall();
    // Waiting for the cancelled request's thread sleeps out the socket's wait (about a second).
    EXPECT_LT (stall.blockedBesidesDiskMs(), 300.0) << "closing waited for the service: " << stall.describe();
    standIn.release();
    pumpMessageLoop (500);
    EXPECT_EQ (standIn.getRequests ("updates/get_all_current_versions/").size(), 1);
    API_Adaptor::setBaseAddress ({});
}

// The account window's sections close while their requests wait on a slow service: the news list's load,
// the profile's fetch of the account (with its picture's), a name change on its way, and the whole window
// closed by its "X". Closing never waits for the service (each request is cancelled and ends on its own),
// and the late answers change nothing.
TEST (AccountUI, ClosingWhileRequestsWaitNeverWaitsForTheService)
{
    SignInRig rig;
    signInAnn (*rig.data);
    rig.standIn.setReply ("marketing/get_news/", R"([{"headline":"Grit","body":"Twelve presets."}])");
    installAccountPanel();
    TestProcessor processor;

    enum class Close
    {
        newsLoad,
        profileFetch,
        profileChange,
        accountWindow
    };
    const struct
    {
        const char* name;
        Close close;
        const char* endpoint;
        int waiting; // requests to the endpoint in flight when the window closes
    } rows[] = {
        { "news list loading", Close::newsLoad, "marketing/get_news/", 1 },
        { "profile fetching", Close::profileFetch, "registration/get_user_info/", 2 },
        { "profile name changing", Close::profileChange, "registration/set_user_info/", 1 },
        { "account window", Close::accountWindow, "registration/get_user_info/", 2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        rig.standIn.clearRequests();
        if (row.close != Close::profileChange)
            rig.standIn.hold();

        std::unique_ptr<juce::Component> panel;
        std::unique_ptr<TestWindow> window;
        juce::Component::SafePointer<SettingsWindow> accountWindow;
        if (row.close == Close::newsLoad)
            panel = std::make_unique<NewsList>();
        else if (row.close != Close::accountWindow)
            panel = std::make_unique<UserProfileLayout>();
        if (panel != nullptr)
        {
            window = std::make_unique<TestWindow> (*panel, 380, 300);
        }
        else
        {
            AP_Layout::openAccountWindow (processor);
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* s = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
                    accountWindow = dynamic_cast<SettingsWindow*> (s->getHosted());
            ASSERT_NE (accountWindow, nullptr);
        }

        if (row.close == Close::profileChange)
        {
            // The account has arrived; the name typed then waits for the service.
            auto& profile = dynamic_cast<UserProfileLayout&> (*panel);
            ASSERT_TRUE (pumpMessageLoopUntil (
                [&] { return rig.standIn.getRequests ("registration/get_user_info/").size() == 2; }));
            pumpMessageLoop (300);
            rig.standIn.hold();
            auto& editor = profile.nameEditor;
            window->click (profile.getLocalArea (&editor, editor.getLocalBounds()).getCentre().toFloat());
            window->keyPress (juce::KeyPress ('e'));
            editor.giveAwayKeyboardFocus();
        }
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return rig.standIn.getRequests (row.endpoint).size() == row.waiting; }))
            << rig.standIn.getRequests (row.endpoint).size();
        pumpMessageLoop (200);

        MessageStallProbe probe;
        pumpMessageLoop (100);
        probe.reset();
        if (accountWindow != nullptr)
        {
            accountWindow->getCloseButton().triggerClick();
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return accountWindow == nullptr; }));
        }
        window.reset();
        panel.reset();
        pumpMessageLoop (100);
        const auto stall = probe.mostBlockedStall();
        // Waiting for a cancelled request's thread sleeps out the socket's wait (about a second).
        EXPECT_LT (stall.blockedBesidesDiskMs(), 300.0) << "closing waited for the service: " << stall.describe();

        rig.standIn.release();
        pumpMessageLoop (500);
        EXPECT_EQ (rig.standIn.getRequests (row.endpoint).size(), row.waiting);
    }
    rig.data->clearUserData();
    AP_Layout::hooks().createAccountPanel = nullptr;
}
