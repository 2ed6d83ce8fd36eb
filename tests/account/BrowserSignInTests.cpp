#include <gtest/gtest.h>

#include "account/AccountPanelHook.h"
#include "account/AccountUI.h"
#include "account/LoginLayout.h"
#include "account/UserProfileLayout.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "support/GuiFixture.h"
#include "support/SignInTestSupport.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/AP_Layout.h"
#include "ui/DisplayWindow.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

using namespace signintest;

namespace
{
struct PanelChanges : juce::ChangeListener
{
    explicit PanelChanges (LoginLayout& p) : panel (p) { panel.addChangeListener (this); }
    ~PanelChanges() override { panel.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    LoginLayout& panel;
    int count = 0;
};

juce::Point<float> googleButtonCentre (LoginLayout& panel)
{
    auto& button = panel.getChoicePage().googleButton;
    return panel.getLocalArea (&button, button.getLocalBounds()).getCentre().toFloat();
}

std::string accountFileBytes()
{
    juce::MemoryBlock bytes;
    UserSettingsFolder().getChildFile ("user").loadFileAsData (bytes);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

juce::String redirectFor (PartnerLoginManager& manager, const juce::String& code)
{
    const auto state = manager.getAuthorisationUrl().fromFirstOccurrenceOf ("&state=", false, false);
    return rawGet (manager.getPort(), "/?state=" + state + "&code=" + code + "&scope=email%20profile");
}
/** The account window as "My Account" opens it: the screen that hosts it, the window, its content. */
struct OpenAccountWindow
{
    OpenAccountWindow()
    {
        installAccountPanel();
        layout.handleMenuResult (1);
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
                screen = s;
        if (screen != nullptr)
            window = dynamic_cast<SettingsWindow*> (screen->getHosted());
        if (window != nullptr)
            profile = dynamic_cast<UserProfileLayout*> (
                dynamic_cast<AccountUI*> (window->getContent())->getSection (0));
    }
    ~OpenAccountWindow()
    {
        delete screen.getComponent();
        delete window.getComponent();
        AP_Layout::hooks().createAccountPanel = nullptr;
    }
    /** A click on a component inside the window, wherever the window is hosted now. */
    void click (juce::Component& target)
    {
        auto* top = target.getTopLevelComponent();
        DesktopPointer pointer (*top);
        pointer.click (top->getLocalArea (&target, target.getLocalBounds()).getCentre().toFloat());
    }
    /** True when the window is showing and no other window but toasts lies above it. */
    bool isShowingInFront() const
    {
        if (window == nullptr || ! window->isShowing())
            return false;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            auto* c = desktop.getComponent (i);
            if (c == window.getComponent() || c == screen.getComponent())
                return true;
            if (c->isVisible() && dynamic_cast<DisplayWindow*> (c) == nullptr
                && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                return false;
        }
        return false;
    }

    TestProcessor processor;
    AP_Layout layout { nullptr, &processor };
    juce::Component::SafePointer<Screen> screen;
    juce::Component::SafePointer<SettingsWindow> window;
    UserProfileLayout* profile = nullptr;
};
} // namespace

//==============================================================================
// The whole browser sign-in on this machine, twice: headless Chromium opens the authorisation address,
// the stand-in sends it back to the listener with a code, the panel exchanges the code, the page gets
// the token and opens the account site with it. The account is signed in and nothing secret is saved.
TEST (BrowserSignIn, HeadlessBrowserSignsInTwiceAndNothingSecretIsSaved)
{
    if (HeadlessBrowser::findProgram().isEmpty())
        GTEST_SKIP() << "needs Chromium (scripts/install-deps.sh installs it)";

    SignInRig rig;
    auto data = MySharedData::getInstance();
    data->enableSaving();
    LoginLayout panel;
    PanelChanges changes (panel);
    TestWindow window (panel, 400, 200);

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE ("sign-in " + juce::String (round));
        data->clearUserData();
        rig.standIn.clearRequests();
        const auto changesBefore = changes.count;

        window.click (googleButtonCentre (panel));
        auto* manager = panel.getSignInManager();
        ASSERT_NE (manager, nullptr);
        ASSERT_EQ (rig.opened.size(), round);
        ASSERT_TRUE (manager->isWaiting());

        {
            HeadlessBrowser browser (rig.opened[round - 1]);
            EXPECT_TRUE (pumpMessageLoopUntil (
                [&] { return ! rig.standIn.getRequests ("auth/plugin-login/").isEmpty(); }, 60000));
        }

        const auto exchanges = rig.standIn.getRequests ("customer/google_login/");
        ASSERT_EQ (exchanges.size(), 1);
        EXPECT_EQ (exchanges[0].field ("code"), StandInCatalogue::googleCode);
        EXPECT_EQ (exchanges[0].field ("redirect_uri"), manager->getRedirectUri());

        const auto arrivals = rig.standIn.getRequests ("auth/plugin-login/");
        ASSERT_EQ (arrivals.size(), 1);
        EXPECT_EQ (arrivals[0].field ("token"), StandInCatalogue::googleSsoToken);

        EXPECT_TRUE (data->isLoggedIn());
        EXPECT_EQ (data->getUserId(), StandInCatalogue::googleAccountId);
        EXPECT_EQ (data->getUserEmail(), "ann@example.com");
        EXPECT_FALSE (data->getUserData().hasProperty ("sso_token"));
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return changes.count > changesBefore; }));
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager->isWaiting(); }));

        const auto saved = accountFileBytes();
        EXPECT_NE (saved.find ("ann@example.com"), std::string::npos);
        EXPECT_EQ (saved.find ("sso"), std::string::npos);
        EXPECT_EQ (saved.find ("stand-in"), std::string::npos);
        EXPECT_EQ (saved.find (StandInCatalogue::googleCode), std::string::npos);
    }
}

// The exchange fails: a refusal says "Login Failed", no reply says "Connection Error"; either way nobody is
// signed in, the run ends (the page stops getting answers) and the panel sends no change message.
TEST (BrowserSignIn, AFailedExchangeEndsTheRunAndSaysWhy)
{
    SignInRig rig;
    Toasts toasts;
    auto data = MySharedData::getInstance();
    LoginLayout panel;
    PanelChanges changes (panel);
    TestWindow window (panel, 400, 200);

    struct Row
    {
        const char* what;
        const char* code;
        int status;
        const char* toast;
    };
    const Row rows[] = {
        { "refused code", "wrong-code", 200, "Login Failed" },
        { "service error", StandInCatalogue::googleCode, 500, "Connection Error" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        data->clearUserData();
        toasts.texts.clear();
        if (row.status != 200)
            rig.standIn.setReply ("customer/google_login/", "", row.status);
        else
            rig.standIn.setHandler ("customer/google_login/", {});

        window.click (googleButtonCentre (panel));
        auto* manager = panel.getSignInManager();
        ASSERT_NE (manager, nullptr);
        ASSERT_TRUE (bodyOf (redirectFor (*manager, row.code)).contains ("Login Successful!"));

        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! toasts.texts.isEmpty(); }));
        EXPECT_EQ (toasts.texts, juce::StringArray (row.toast));
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager->isWaiting(); }));
        EXPECT_FALSE (data->isLoggedIn());
        EXPECT_EQ (changes.count, 0);
    }
}

namespace
{
/** How a failed code exchange fails, and what the page, the account window and the toast say then. */
struct FailedExchange
{
    const char* what;
    int status;
    const char* reply;
    const char* pageText;
    const char* panelText;
    const char* toast;
};

// A failed code exchange as the musician meets it: the browser's page stops saying the sign-in went through and
// says that it failed, why and what to do; the account window comes back saying so under its buttons, and
// the run ends. The page runs in headless Chromium when it is installed, else its poll is read directly.
// Each way of failing has a test of its own: a run of Chromium takes long on a loaded machine.
void expectTheFailureOnThePageAndInTheProgram (const FailedExchange& row)
{
    SignInRig rig;
    Toasts toasts;
    auto data = MySharedData::getInstance();
    const bool chromium = HeadlessBrowser::findProgram().isNotEmpty();

    SCOPED_TRACE (row.what);
    data->clearUserData();
    toasts.texts.clear();
    rig.standIn.setReply ("customer/google_login/", row.reply, row.status);
    OpenAccountWindow account;
    ASSERT_NE (account.profile, nullptr);
    auto& panel = account.profile->getLoginPanel();
    account.click (panel.getChoicePage().googleButton);
    auto* manager = panel.getSignInManager();
    ASSERT_NE (manager, nullptr);
    ASSERT_TRUE (manager->isWaiting());
    EXPECT_FALSE (account.window->isVisible()) << "the browser takes over";

    if (chromium)
    {
        // The whole road: authorisation, redirect, the page's polls until the failure reaches it.
        const auto page = pageAfterScripts (rig.opened[rig.opened.size() - 1], 20000);
        EXPECT_TRUE (page.contains ("<h1>Sign-in failed</h1>")) << page;
        EXPECT_TRUE (page.contains (juce::String (row.pageText) + " Go back to the program and try again.")) << page;
        EXPECT_FALSE (page.contains ("Login Successful!")) << page;
    }
    else
    {
        const auto page = bodyOf (redirectFor (*manager, StandInCatalogue::googleCode));
        EXPECT_TRUE (page.contains ("Sign-in failed")) << page;
        EXPECT_TRUE (page.contains ("Go back to the program and try again.")) << page;
        ASSERT_TRUE (
            pumpMessageLoopUntil ([&] { return panel.getChoicePage().statusLabel.getText().isNotEmpty(); }, 30000));
        const auto nonce = page.fromFirstOccurrenceOf ("/sso-token?nonce=", false, false)
                               .initialSectionNotContaining ("\"");
        const auto poll = bodyOf (rawGet (manager->getPort(), "/sso-token?nonce=" + nonce));
        EXPECT_TRUE (poll.contains ("\"failed\":true")) << poll;
        EXPECT_TRUE (poll.contains (row.pageText)) << poll;
    }

    EXPECT_TRUE (
        pumpMessageLoopUntil ([&] { return panel.getChoicePage().statusLabel.getText() == row.panelText; }, 30000))
        << panel.getChoicePage().statusLabel.getText();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return account.isShowingInFront(); }, 30000))
        << "the account window comes back";
    EXPECT_TRUE (panel.getChoicePage().statusLabel.isShowing());
    EXPECT_TRUE (toasts.texts.contains (row.toast)) << toasts.texts.joinIntoString (" | ");
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager->isWaiting(); }, 30000)) << "the run ends";
    EXPECT_FALSE (data->isLoggedIn());
}
} // namespace

TEST (BrowserSignIn, ARefusedExchangeSaysSoOnThePageAndInTheProgram)
{
    expectTheFailureOnThePageAndInTheProgram (
        { "refused", 200, R"({"error_message": "invalid code"})", "The service did not accept the sign-in.",
          "Browser sign-in failed: the service did not accept it", "Login Failed" });
}

TEST (BrowserSignIn, AnUnansweredExchangeSaysSoOnThePageAndInTheProgram)
{
    expectTheFailureOnThePageAndInTheProgram ({ "no answer", 500, "", "The service did not answer.",
                                                "Browser sign-in failed: the service did not answer",
                                                "Connection Error" });
}

// With no free port the browser is not opened and the user is told.
TEST (BrowserSignIn, NoFreePortTellsTheUserAndOpensNothing)
{
    SignInRig rig;
    PortBlocker taken;
    for (int i = 0; i < SignInRig::numPorts; ++i)
        taken.take (rig.firstPort + i);
    Toasts toasts;
    LoginLayout panel;
    TestWindow window (panel, 400, 200);

    window.click (googleButtonCentre (panel));
    EXPECT_TRUE (rig.opened.isEmpty());
    ASSERT_EQ (toasts.texts.size(), 1);
    EXPECT_TRUE (toasts.texts[0].contains ("free local port")) << toasts.texts[0];
}

// The panel going while the listener waits ends the run and frees the port; the manager lives on until
// shutdown. A manager deleted under a panel is simply replaced at the next press.
TEST (BrowserSignIn, DestructionWhileWaiting)
{
    SignInRig rig;
    juce::WeakReference<PartnerLoginManager> manager;
    int port = 0;
    {
        LoginLayout panel;
        TestWindow window (panel, 400, 200);
        window.click (googleButtonCentre (panel));
        manager = panel.getSignInManager();
        ASSERT_NE (manager.get(), nullptr);
        ASSERT_TRUE (manager->isWaiting());
        port = manager->getPort();
    }
    ASSERT_NE (manager.get(), nullptr);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager->isWaiting(); }));
    juce::StreamingSocket again;
    EXPECT_TRUE (again.createListener (port, "127.0.0.1"));
    again.close();
    delete manager.get();

    LoginLayout panel;
    TestWindow window (panel, 400, 200);
    window.click (googleButtonCentre (panel));
    auto* first = panel.getSignInManager();
    ASSERT_NE (first, nullptr);
    ASSERT_TRUE (first->isWaiting());
    delete first; // while it waits
    EXPECT_EQ (panel.getSignInManager(), nullptr);

    window.click (googleButtonCentre (panel));
    ASSERT_NE (panel.getSignInManager(), nullptr);
    EXPECT_TRUE (panel.getSignInManager()->isWaiting());
    EXPECT_EQ (rig.opened.size(), 3);
}

// Signing in from the account window by the form and by the browser: afterwards the window is up in front
// showing the signed-in user under the same name both ways, also once the service's information about the
// account has come in; the browser sign-in says so in the program and on the browser's page.
TEST (BrowserSignIn, TheAccountWindowComesBackShowingTheUserTheSameEitherWay)
{
    SignInRig rig;
    Toasts toasts;
    auto data = MySharedData::getInstance();

    for (const bool browser : { false, true })
    {
        SCOPED_TRACE (browser ? "browser" : "form");
        data->clearUserData();
        toasts.texts.clear();
        OpenAccountWindow account;
        ASSERT_NE (account.profile, nullptr);
        auto& panel = account.profile->getLoginPanel();
        juce::String page;

        if (browser)
        {
            account.click (panel.getChoicePage().googleButton);
            auto* manager = panel.getSignInManager();
            ASSERT_NE (manager, nullptr);
            ASSERT_TRUE (manager->isWaiting());
            EXPECT_FALSE (account.window->isVisible()) << "the browser takes over";
            page = bodyOf (redirectFor (*manager, StandInCatalogue::googleCode));
        }
        else
        {
            account.click (panel.getChoicePage().vendorButton);
            pumpMessageLoop (LoginLayout::slideMs + 200);
            auto& form = panel.getFormPage();
            form.userField.setText ("ann", juce::dontSendNotification);
            form.passwordField.setText ("secret", juce::dontSendNotification);
            account.click (form.submitButton);
        }

        ASSERT_TRUE (pumpMessageLoopUntil (
            [&] { return data->isLoggedIn() && account.profile->logoutButton.getButtonText() == "Logout"; }));
        pumpMessageLoop (100);
        EXPECT_TRUE (account.isShowingInFront());
        EXPECT_TRUE (account.profile->nameEditor.isShowing());
        EXPECT_EQ (account.profile->nameEditor.getText(), "Ann");

        // The information the window asks for when it opens with somebody signed in, asked twice: the second
        // answer changes nothing in the account.
        auto& client = account.profile->getClient();
        for (int ask = 1; ask <= 2; ++ask)
        {
            rig.standIn.clearRequests();
            client.getUserInfo (data->getUserId(), false);
            ASSERT_TRUE (pumpMessageLoopUntil (
                [&] { return ! rig.standIn.getRequests ("registration/get_user_info/").isEmpty(); }));
            ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! client.isThreadRunning(); }));
            pumpMessageLoop (300);
            EXPECT_EQ (data->getUserData()["headline"].toString(), "Sound designer");
            EXPECT_EQ (account.profile->nameEditor.getText(), "Ann") << "answer " << ask;
        }

        if (browser)
        {
            EXPECT_TRUE (toasts.texts.contains ("Signed in as Ann")) << toasts.texts.joinIntoString (" | ");
            const auto nonce = page.fromFirstOccurrenceOf ("/sso-token?nonce=", false, false)
                                   .initialSectionNotContaining ("\"");
            const auto poll = bodyOf (rawGet (panel.getSignInManager()->getPort(), "/sso-token?nonce=" + nonce));
            EXPECT_TRUE (poll.contains ("\"name\":\"Ann\"")) << poll;
            EXPECT_TRUE (page.contains ("Signed in as ")) << "the page tells who is signed in";
        }
    }
}
