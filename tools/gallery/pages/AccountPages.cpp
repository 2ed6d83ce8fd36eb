// Gallery pages of the account window at its own size (640 x 422): "account-signed-out" (the profile
// section holding the sign-in panel), "account-signed-in" (picture, name row, "Logout"), "account-news"
// (three entries, one without a button) and "account-updates" (one row per button state) and
// "account-updates-waiting" (no list yet). Replies are put into the sections' caches directly; the
// service address points at a closed loopback port so nothing leaves the machine.

#include "GalleryPage.h"

#include "account/AccountUI.h"
#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserProfileLayout.h"
#include "core/shared/MySharedData.h"
#include "online/API_Adaptor.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"

namespace
{
enum class Show
{
    signedOut,
    signedIn,
    news,
    updates,
    waiting
};

void setAccount (bool signedIn)
{
    API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
    auto data = MySharedData::getInstance();
    data->clearUserData();
    if (! signedIn)
        return;
    juce::ValueTree reply ("response");
    reply.setProperty ("id", 7, nullptr);
    reply.setProperty ("email", "ann@example.com", nullptr);
    reply.setProperty ("name", "Ann Example", nullptr);
    juce::ValueTree installed ("Fervane5");
    installed.setProperty ("version", "9.42", nullptr);
    reply.appendChild (installed, nullptr);
    juce::ValueTree older ("Tindralo");
    older.setProperty ("version", "2.0", nullptr);
    reply.appendChild (older, nullptr);
    data->mergeUserData (reply);
}

struct AccountPage : juce::Component
{
    explicit AccountPage (Show show)
    {
        setAccount (show != Show::signedOut);
        account = std::make_unique<AccountUI> (processor);
        addAndMakeVisible (*account);
        setSize (640, 422);

        if (show == Show::signedIn)
        {
            // A picture as a chosen one would look: the centre square, 80 x 80.
            auto* profile = dynamic_cast<UserProfileLayout*> (account->getSection (0));
            juce::Image face (juce::Image::RGB, 80, 80, true);
            juce::Graphics g (face);
            g.setGradientFill (
                juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::purple, 80, 80, false));
            g.fillAll();
            g.setColour (juce::Colours::white);
            g.fillEllipse (25, 15, 30, 30);
            g.fillEllipse (15, 50, 50, 40);
            profile->imageBox.picture = face;
        }
        if (show == Show::news)
        {
            auto* news = dynamic_cast<NewsList*> (account->getSection (1));
            news->getClient().storeResponse (
                juce::URL ("http://127.0.0.1:9/marketing/get_news/"),
                R"([{"headline":"Grit pack out now","body":"Twelve new drive presets, from gentle warmth to broken speakers.","action":"Get","action_url":"http://127.0.0.1:9/media/packs/Grit.zip"},
                    {"headline":"Fervane 5.1","body":"Faster oversampling and a lighter look.","action":"Read","action_url":"https://quillmeresoftware.com/news"},
                    {"headline":"Tips","body":"Hold shift while dragging a knob for fine steps."}])");
            news->getClient().sendChangeMessage();
            account->getSelector().select (1);
        }
        if (show == Show::updates || show == Show::waiting)
        {
            if (show == Show::updates)
            {
                auto* updates = dynamic_cast<UpdatePanel*> (account->getSection (2));
                updates->getClient().storeResponse (
                    juce::URL ("http://127.0.0.1:9/updates/get_all_current_versions/"),
                    R"([{"product":"Fervane 5","version":"9.42","download":"https://x/Fervane5.exe"},
                        {"product":"Tindralo","version":"2.5","download":"https://x/Tindralo.exe"},
                        {"product":"Kettle","version":"3","download":"https://x/Kettle.pkg"}])");
                updates->getClient().sendChangeMessage();
            }
            account->getSelector().select (2);
        }
    }

    ~AccountPage() override
    {
        account.reset();
        MySharedData::getInstance()->clearUserData();
        API_Adaptor::setBaseAddress ({});
    }

    void resized() override { account->setBounds (getLocalBounds()); }

    TestProcessor processor { "Gallery Account" };
    std::unique_ptr<AccountUI> account;
};

GalleryPage accountPage (const char* name, const char* description, Show show)
{
    return { name,
             description,
             640,
             422,
             1.0f,
             [show] { return std::make_unique<AccountPage> (show); },
             [] (TestWindow&, juce::Component&)
             {
                 // Let the posted layout and the cached replies arrive.
                 pumpMessageLoop (300);
             } };
}

const GalleryPageRegistration
    signedOut (accountPage ("account-signed-out", "Account window, signed out: the sign-in panel", Show::signedOut));
const GalleryPageRegistration signedIn (accountPage ("account-signed-in",
                                                     "Account window, signed in: picture, name row and Logout",
                                                     Show::signedIn));
const GalleryPageRegistration news (accountPage ("account-news", "Account window: the news list", Show::news));
const GalleryPageRegistration
    updates (accountPage ("account-updates", "Account window: the update table, one row per state", Show::updates));
const GalleryPageRegistration waiting (accountPage ("account-updates-waiting",
                                                    "Account window: the update table waiting", Show::waiting));
} // namespace
