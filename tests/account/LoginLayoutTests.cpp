#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "account/LoginLayout.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/GuiFixture.h"
#include "support/ScreenCapture.h"
#include "support/SignInTestSupport.h"
#include "support/TestSupport.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

using namespace signintest;

namespace
{
/** The panel on the account window's background, at the size the profile section gives it. */
struct Host : juce::Component
{
    Host()
    {
        addAndMakeVisible (panel);
        panel.addChangeListener (&changes);
    }
    ~Host() override { panel.removeChangeListener (&changes); }
    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
    void resized() override { panel.setBounds (getLocalBounds()); }

    LoginLayout panel;
    ChangeCounter changes;
};

juce::Point<float> centreOf (juce::Component& parent, juce::Component& child)
{
    return parent.getLocalArea (&child, child.getLocalBounds()).getCentre().toFloat();
}

bool waitForSlide (LoginLayout& panel)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    return pumpMessageLoopUntil (
        [&]
        { return ! animator.isAnimating (&panel.getChoicePage()) && ! animator.isAnimating (&panel.getFormPage()); });
}

juce::Image pictureOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

//==============================================================================
// At the profile section's 400 x 200 the choice page and both modes of the form sit where they belong;
// the vendor button slides the form in, the back button slides it out; switching mode puts the mode's
// placeholder into the user field.
TEST (LoginLayout, PagesAndFormModesAtTheProfileSize)
{
    Host host;
    TestWindow window (host, 400, 200);
    auto& panel = host.panel;
    auto& choice = panel.getChoicePage();
    auto& form = panel.getFormPage();

    EXPECT_EQ (panel.getPage(), 0);
    EXPECT_EQ (choice.vendorButton.getBounds(), juce::Rectangle<int> (20, 42, 113, 40));
    EXPECT_EQ (choice.googleButton.getBounds(), juce::Rectangle<int> (143, 42, 113, 40));
    EXPECT_TRUE (choice.isVisible());
    EXPECT_FALSE (form.isVisible());
    snapshotFolder().createDirectory();
    window.snapshot().savePng (snapshotFolder().getChildFile ("login_choice.png"));

    window.click (centreOf (host, choice.vendorButton));
    EXPECT_TRUE (waitForSlide (panel));
    EXPECT_EQ (panel.getPage(), 1);
    EXPECT_EQ (form.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (choice.getBounds(), juce::Rectangle<int> (-400, 0, 400, 200));
    EXPECT_EQ (choice.getAlpha(), 0.0f);
    EXPECT_EQ (form.getAlpha(), 1.0f);

    // Log-in mode: one field a row.
    EXPECT_TRUE (form.loginSwitch.getToggleState());
    EXPECT_FALSE (form.emailField.isVisible());
    EXPECT_EQ (form.userField.getBounds(), juce::Rectangle<int> (40, 70, 320, 25));
    EXPECT_EQ (form.passwordField.getBounds(), juce::Rectangle<int> (40, 105, 320, 25));
    EXPECT_EQ (form.submitButton.getButtonText(), "Login");

    form.userField.setText ("typed", juce::dontSendNotification);
    window.click (centreOf (host, form.signUpSwitch));
    EXPECT_TRUE (form.signUpSwitch.getToggleState());
    EXPECT_FALSE (form.loginSwitch.getToggleState());
    EXPECT_EQ (form.emailField.getBounds(), juce::Rectangle<int> (40, 70, 155, 25));
    EXPECT_EQ (form.userField.getBounds(), juce::Rectangle<int> (205, 70, 155, 25));
    EXPECT_EQ (form.passwordField.getBounds(), juce::Rectangle<int> (40, 105, 155, 25));
    EXPECT_EQ (form.confirmField.getBounds(), juce::Rectangle<int> (205, 105, 155, 25));
    EXPECT_TRUE (form.emailField.isVisible() && form.confirmField.isVisible());
    EXPECT_EQ (form.submitButton.getBounds(), juce::Rectangle<int> (40, 150, 320, 25));
    EXPECT_EQ (form.submitButton.getButtonText(), "Register");
    EXPECT_EQ (form.userField.getText(), "username");
    window.snapshot().savePng (snapshotFolder().getChildFile ("login_signup.png"));

    window.click (centreOf (host, form.loginSwitch));
    EXPECT_EQ (form.userField.getText(), "username or email");
    EXPECT_FALSE (form.confirmField.isVisible());

    window.click (centreOf (host, form.backButton));
    EXPECT_TRUE (waitForSlide (panel));
    EXPECT_EQ (panel.getPage(), 0);
    EXPECT_EQ (choice.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (form.getBounds(), juce::Rectangle<int> (400, 0, 400, 200));
}

// A password field shows one "*" per character under any look, edits behind "*", and an emptied field
// gets its placeholder back.
TEST (LoginLayout, PasswordFieldsNeverShowTheirText)
{
    juce::LookAndFeel_V4 plainLook; // a look that knows nothing of password fields; outlives the panel
    Host host;
    host.panel.getFormPage().setLookAndFeel (&plainLook);
    TestWindow window (host, 400, 200);
    auto& form = host.panel.getFormPage();
    window.click (centreOf (host, host.panel.getChoicePage().vendorButton));
    ASSERT_TRUE (waitForSlide (host.panel));
    window.click (centreOf (host, form.signUpSwitch));

    for (auto* field : { &form.passwordField, &form.confirmField, &form.userField })
    {
        field->setText ("abcdef", juce::dontSendNotification);
        const auto first = pictureOf (*field);
        field->setText ("zzzzzz", juce::dontSendNotification);
        const auto second = pictureOf (*field);
        EXPECT_EQ (samePixels (first, second), field != &form.userField) << field->getName();
    }

    window.click (centreOf (host, form.passwordField));
    auto* editor = form.passwordField.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getPasswordCharacter(), (juce::juce_wchar) '*');

    editor->setText ({}, false);
    form.passwordField.hideEditor (false);
    EXPECT_EQ (form.passwordField.getText(), "password");
    host.panel.getFormPage().setLookAndFeel (nullptr);
}

// The form against the service: only a reply carrying "id" signs in; any other reply says "Login Failed";
// no reply says "Connection Error". Logging in signs out whoever was signed in first.
TEST (LoginLayout, FormSignsInOnlyWithAnAccountReply)
{
    ServiceStandIn standIn;
    juce::String deadAddress; // the address of a stand-in that is gone: nothing answers there
    {
        ServiceStandIn gone;
        deadAddress = gone.getBaseAddress();
    }
    Toasts toasts;
    auto data = MySharedData::getInstance();

    Host host;
    TestWindow window (host, 400, 200);
    auto& form = host.panel.getFormPage();
    window.click (centreOf (host, host.panel.getChoicePage().vendorButton));
    ASSERT_TRUE (waitForSlide (host.panel));

    struct Row
    {
        const char* what;
        bool signUp;
        const char* email;
        const char* user; // nullptr: untouched
        const char* password;
        const char* scriptedLogin; // a scripted login reply instead of the catalogue's
        bool service;
        int signedInId; // -1: nobody; 99: the account signed in before
        const char* toast;
    };
    const auto longUser = juce::String::repeatedString ("u", 256);
    const Row rows[] = {
        { "right password", false, "", "ann", "secret", nullptr, true, 7, nullptr },
        { "wrong password", false, "", "ann", "nope", nullptr, true, -1, "Login Failed" },
        { "untouched form", false, "", nullptr, nullptr, nullptr, true, -1, "Login Failed" },
        { "reply without id", false, "", "ann", "secret", R"({"email":"x@y.com","name":"X"})", true, -1,
          "Login Failed" },
        { "new account", true, "new@example.com", "newbie", "pw", nullptr, true, 1001, nullptr },
        { "taken account", true, "ann@example.com", "ann2", "pw", nullptr, true, 99,
          "Login Failed" }, // signing up signs nobody out
        { "no service", false, "", "ann", "secret", nullptr, false, -1, "Connection Error" },
        // A user name longer than a file name takes is refused before anything is sent.
        { "user name too long", true, "long@example.com", longUser.toRawUTF8(), "pw", nullptr, false, 99,
          "The user name is too long: at most 255 characters (fewer with accents or symbols)" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        data->clearUserData();
        data->mergeUserData (juce::ValueTree ("response")
                                 .setProperty ("id", 99, nullptr)
                                 .setProperty ("email", "old@example.com", nullptr));
        standIn.clearRequests();
        standIn.setHandler ("customer/login/", {});
        if (row.scriptedLogin != nullptr)
            standIn.setReply ("customer/login/", row.scriptedLogin);
        API_Adaptor::setBaseAddress (row.service ? standIn.getBaseAddress() : deadAddress);
        toasts.texts.clear();
        const auto changesBefore = host.changes.count;

        window.click (centreOf (host, row.signUp ? form.signUpSwitch : form.loginSwitch));
        if (row.signUp)
            form.emailField.setText (row.email, juce::dontSendNotification);
        if (row.user != nullptr)
            form.userField.setText (row.user, juce::dontSendNotification);
        form.passwordField.setText (row.password != nullptr ? row.password : "password", juce::dontSendNotification);
        window.click (centreOf (host, form.submitButton));
        // The reply comes on the message thread once the request's worker has it.
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! host.panel.isConnecting(); }));

        EXPECT_EQ (data->getUserId(), row.signedInId);
        EXPECT_EQ (toasts.texts, row.toast != nullptr ? juce::StringArray (row.toast) : juce::StringArray());
        pumpMessageLoop (20);
        EXPECT_EQ (host.changes.count - changesBefore, row.service ? 1 : 0);
        EXPECT_FALSE (data->getUserData().hasProperty ("error_message"));
        if (! row.signUp)
        {
            EXPECT_NE (data->getUserId(), 99) << "logging in signs the previous account out";
        }

        if (row.service)
        {
            const auto sent = standIn.getRequests (row.signUp ? "customer/register/" : "customer/login/");
            ASSERT_EQ (sent.size(), 1);
            EXPECT_EQ (sent[0].field ("email"),
                       row.signUp ? juce::String (row.email)
                                  : juce::String (row.user != nullptr ? row.user : "username or email"));
            EXPECT_EQ (sent[0].field ("password"), row.password != nullptr ? row.password : "password");
            if (row.signUp)
            {
                EXPECT_EQ (sent[0].field ("user_name"), row.user);
            }
        }
    }
    API_Adaptor::setBaseAddress ({});
}

// A service that answers late never holds the window: each way of signing in hands its request to a worker,
// so the press returns at once, the button says "Connecting…" while the request runs and a second press
// sends nothing; the reply is applied when it comes. The stand-in holds every reply for a moment.
TEST (LoginLayout, ASlowServiceNeverHoldsTheWindow)
{
    SignInRig rig;
    Toasts toasts;
    auto data = MySharedData::getInstance();
    MessageStallProbe probe;

    struct Row
    {
        const char* what;
        const char* endpoint;
        int signedInId;
        std::function<void (Host&, TestWindow&)> press;
    };
    const auto fillAndSubmit = [] (bool signUp, const char* email, const char* user, const char* password)
    {
        return [=] (Host& host, TestWindow& window)
        {
            auto& form = host.panel.getFormPage();
            window.click (centreOf (host, host.panel.getChoicePage().vendorButton));
            ASSERT_TRUE (waitForSlide (host.panel));
            window.click (centreOf (host, signUp ? form.signUpSwitch : form.loginSwitch));
            form.emailField.setText (email, juce::dontSendNotification);
            form.userField.setText (user, juce::dontSendNotification);
            form.passwordField.setText (password, juce::dontSendNotification);
            window.click (centreOf (host, form.submitButton));
        };
    };
    const Row rows[] = {
        { "log in", "customer/login/", 7, fillAndSubmit (false, "", "ann", "secret") },
        { "sign up", "customer/register/", 1001, fillAndSubmit (true, "late@example.com", "late", "pw") },
        { "browser code exchange", "customer/google_login/", 7,
          [] (Host& host, TestWindow& window)
          {
              window.click (centreOf (host, host.panel.getChoicePage().googleButton));
              auto* manager = host.panel.getSignInManager();
              ASSERT_NE (manager, nullptr);
              const auto state = manager->getAuthorisationUrl().fromFirstOccurrenceOf ("&state=", false, false);
              // The browser's visit comes from elsewhere: the window keeps running meanwhile.
              auto visit = std::async (std::launch::async,
                                       [port = manager->getPort(), state] {
                                           return rawGet (port, "/?state=" + state
                                                                    + "&code=" + StandInCatalogue::googleCode
                                                                    + "&scope=email%20profile");
                                       });
              pumpMessageLoopUntil ([&]
                                    { return visit.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        data->clearUserData();
        toasts.texts.clear();
        Host host;
        TestWindow window (host, 400, 200);
        rig.standIn.clearRequests();
        rig.standIn.hold();
        // Stands for a service that answers after a while, even if the press never returned.
        std::thread late (
            [&rig]
            {
                juce::Thread::sleep (1500);
                rig.standIn.release();
            });

        probe.reset();
        row.press (host, window);
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return rig.standIn.getRequests (row.endpoint).size() == 1; }));
        if (rig.standIn.getRequests (row.endpoint).size() == 1 && data->getUserId() == -1)
        {
            EXPECT_TRUE (host.panel.isConnecting());
            if (juce::String (row.endpoint) != "customer/google_login/")
            {
                auto& submit = host.panel.getFormPage().submitButton;
                EXPECT_EQ (submit.getButtonText(), LoginLayout::connectingText());
                window.click (centreOf (host, submit));
                host.panel.submitForm();
            }
        }

        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return data->getUserId() == row.signedInId; }));
        late.join();
        EXPECT_LT (probe.longestStallMs(), 750.0) << "the window stood still while the service answered";
        const auto stall = probe.mostNetworkStall();
        EXPECT_LT (stall.networkMs, 50.0) << "the window waited for the service: " << stall.describe();
        EXPECT_EQ (rig.standIn.getRequests (row.endpoint).size(), 1) << "a second press sent a second request";
        EXPECT_FALSE (host.panel.isConnecting());
        // No error; a browser sign-in says who signed in.
        toasts.texts.removeString ("Signed in as Ann");
        EXPECT_TRUE (toasts.texts.isEmpty()) << toasts.texts.joinIntoString (", ");
    }
}

// Closing the window while a reply is on its way cancels the request: the window goes at once, the late
// reply signs nobody in and nothing crashes; a refusal or no reply leaves its message on the form.
TEST (LoginLayout, ClosingWhileWaitingAndTheLastErrorStays)
{
    SignInRig rig;
    Toasts toasts;
    auto data = MySharedData::getInstance();
    data->clearUserData();
    MessageStallProbe probe;
    {
        auto host = std::make_unique<Host>();
        auto window = std::make_unique<TestWindow> (*host, 400, 200);
        auto& form = host->panel.getFormPage();
        window->click (centreOf (*host, host->panel.getChoicePage().vendorButton));
        ASSERT_TRUE (waitForSlide (host->panel));
        form.userField.setText ("ann", juce::dontSendNotification);
        form.passwordField.setText ("secret", juce::dontSendNotification);
        rig.standIn.hold();
        window->click (centreOf (*host, form.submitButton));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return rig.standIn.getRequests ("customer/login/").size() == 1; }));

        probe.reset();
        window.reset();
        host.reset();
        pumpMessageLoop (20);
        // Waiting for the request's thread is no socket call: all blocked time counts here (a file's flush
        // aside), and none of the time the closing spent working or waiting for a core on a busy machine.
        const auto stall = probe.mostBlockedStall();
        EXPECT_LT (stall.blockedBesidesDiskMs(), 50.0) << "closing waited for the service: " << stall.describe();
    }
    rig.standIn.release();
    pumpMessageLoop (300);
    EXPECT_FALSE (data->isLoggedIn());
    EXPECT_TRUE (toasts.texts.isEmpty());

    // The last error stays on the form until the next attempt.
    Host host;
    TestWindow window (host, 400, 200);
    auto& form = host.panel.getFormPage();
    window.click (centreOf (host, host.panel.getChoicePage().vendorButton));
    ASSERT_TRUE (waitForSlide (host.panel));
    form.userField.setText ("ann", juce::dontSendNotification);
    form.passwordField.setText ("nope", juce::dontSendNotification);
    window.click (centreOf (host, form.submitButton));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! host.panel.isConnecting(); }));
    EXPECT_EQ (form.statusLabel.getText(), "Login Failed");
    pumpMessageLoop (100);
    EXPECT_EQ (form.statusLabel.getText(), "Login Failed");
    EXPECT_TRUE (form.statusLabel.isShowing());

    form.passwordField.setText ("secret", juce::dontSendNotification);
    window.click (centreOf (host, form.submitButton));
    EXPECT_EQ (form.statusLabel.getText(), "") << "a new attempt clears the old error";
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return data->isLoggedIn(); }));
    data->clearUserData();
}

// A refused login with the form in the middle of the screen, as the account window sits on the editor: the
// "Login Failed" toast covers none of the fields, stays up (unfaded) for at least 3 s, and a click on it
// passes to what is under it; the form's status line keeps the error.
TEST (LoginLayout, TheErrorToastStaysReadableAndCoversNoField)
{
    SignInRig rig;
    auto data = MySharedData::getInstance(); // its toast receiver makes the toast windows
    data->clearUserData();
    Host host;
    TestWindow window (host, 400, 200);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window.getWindow().setCentrePosition (area.getCentre());
    pumpMessageLoop (50);
    auto& form = host.panel.getFormPage();
    window.click (centreOf (host, host.panel.getChoicePage().vendorButton));
    ASSERT_TRUE (waitForSlide (host.panel));
    form.userField.setText ("ann", juce::dontSendNotification);
    form.passwordField.setText ("nope", juce::dontSendNotification);
    window.click (centreOf (host, form.submitButton));

    ASSERT_TRUE (pumpMessageLoopUntil ([] { return findOnDesktop<DisplayWindow>() != nullptr; }));
    juce::Component::SafePointer<DisplayWindow> toast (findOnDesktop<DisplayWindow>());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toast != nullptr && toast->isOnDesktop(); }));
    const auto shownAt = juce::Time::getMillisecondCounter();
    for (auto* field : form.getFields())
    {
        if (! field->isShowing())
            continue;
        EXPECT_FALSE (toast->getScreenBounds().intersects (field->getScreenBounds()))
            << field->placeholder << " under the toast " << toast->getScreenBounds().toString();
    }

    pumpMessageLoopUntil ([&] { return toast == nullptr || juce::Time::getMillisecondCounter() - shownAt >= 2900; },
                          4000);
    ASSERT_NE (toast.getComponent(), nullptr) << "gone before it could be read";
    EXPECT_GT (toast->getAlpha(), 0.95f);
    EXPECT_EQ (form.statusLabel.getText(), "Login Failed");

    // A click on it goes to what is under it (as the X server routes a person's click); the toast stays.
    ASSERT_TRUE (clickScreenAt (toast->getScreenBounds().getCentre()));
    pumpMessageLoop (200);
    EXPECT_NE (toast, nullptr) << "a click took it away";
    EXPECT_EQ (form.statusLabel.getText(), "Login Failed");
}
