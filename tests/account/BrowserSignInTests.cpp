#include <gtest/gtest.h>

#include "account/LoginLayout.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "support/GuiFixture.h"
#include "support/SignInTestSupport.h"
#include "support/TestSupport.h"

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
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager->isWaiting(); }, 15000));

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

        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! toasts.texts.isEmpty(); }, 20000));
        EXPECT_EQ (toasts.texts, juce::StringArray (row.toast));
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager->isWaiting(); }, 15000));
        EXPECT_FALSE (data->isLoggedIn());
        EXPECT_EQ (changes.count, 0);
    }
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
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! manager->isWaiting(); }, 15000));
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
