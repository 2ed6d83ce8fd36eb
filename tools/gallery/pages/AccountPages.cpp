// Gallery pages of the account window at its own size (640 x 422): "account-signed-out" (the profile
// section holding the sign-in panel), "account-signed-in" (picture, name row, "Logout"),
// "account-signed-in-toast" (the same with the "Signed in as" toast a browser sign-in raises, placed off the
// name field), "account-name-saving" and "account-name-not-saved" (a name edit running and failed),
// "account-news" (three entries, one without a button), "account-news-getting",
// "account-news-installed" and "account-news-get-failed" (a "Get" running, done and failed),
// "account-updates" (one row per button state, the running program's row at its own version),
// "account-updates-opened" (after a row button: the table stays and says where the download went on),
// "account-updates-waiting" (no list yet) and "account-updates-offline" (the service does not answer).
// Replies are put into the sections' caches directly; the service address points at a closed loopback port
// so nothing leaves the machine.

#include "GalleryPage.h"

#include "account/AccountUI.h"
#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserProfileLayout.h"
#include "core/shared/MySharedData.h"
#include "ServiceStandIn.h"
#include "online/API_Adaptor.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/DisplayWindow.h"

namespace
{
enum class Show
{
    signedOut,
    signedIn,
    signedInToast,
    nameSaving,
    nameNotSaved,
    news,
    newsGetting,
    newsInstalled,
    newsGetFailed,
    updates,
    updatesOpened,
    waiting,
    offline
};

bool isNews (Show show)
{
    return show == Show::news || show == Show::newsGetting || show == Show::newsInstalled
           || show == Show::newsGetFailed;
}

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
    explicit AccountPage (Show show) : shown (show)
    {
        setAccount (show != Show::signedOut);
        if (show == Show::waiting || show == Show::updates || show == Show::updatesOpened || isNews (show)
            || show == Show::nameSaving)
        {
            // A service that takes its time: the panel's own request stays unanswered while the page is drawn,
            // so only the reply put into the cache counts.
            standIn = std::make_unique<ServiceStandIn>();
            standIn->hold();
            API_Adaptor::setBaseAddress (standIn->getBaseAddress());
        }
        account = std::make_unique<AccountUI> (processor);
        addAndMakeVisible (*account);
        setSize (640, 422);

        if (show == Show::signedIn || show == Show::signedInToast || show == Show::nameSaving
            || show == Show::nameNotSaved)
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
        if (isNews (show))
        {
            auto* news = dynamic_cast<NewsList*> (account->getSection (1));
            news->getClient().storeResponse (
                juce::URL ("http://127.0.0.1:9/marketing/get_news/"),
                R"([{"headline":"Grit pack out now","body":"Twelve new drive presets, from gentle warmth to broken speakers.","action":"Get","action_url":"http://127.0.0.1:9/media/packs/Grit.zip"},
                    {"headline":"Fervane 5.1","body":"Faster oversampling and a lighter look.","action":"Read","action_url":"https://quillmeresoftware.com/news"},
                    {"headline":"Tips","body":"Hold shift while dragging a knob for fine steps."}])");
            news->getClient().sendChangeMessage();
            account->getSelector().select (1);
            // The states a "Get" goes through, as the entry shows them (no download runs here).
            pendingNewsState = show;
        }
        if (show == Show::updates || show == Show::updatesOpened || show == Show::waiting || show == Show::offline)
        {
            auto* updates = dynamic_cast<UpdatePanel*> (account->getSection (2));
            updates->openPage = [] (const juce::String&) {};
            if (show == Show::offline)
            {
                // What an unanswered request leaves in the cache.
                updates->getClient().storeResponse (juce::URL ("http://127.0.0.1:9/updates/get_all_current_versions/"),
                                                    {});
                updates->getClient().sendChangeMessage();
            }
            if (show == Show::updates || show == Show::updatesOpened)
            {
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
        if (standIn != nullptr)
            standIn->release();
        MySharedData::getInstance()->clearUserData();
        API_Adaptor::setBaseAddress ({});
    }

    void resized() override { account->setBounds (getLocalBounds()); }

    /** Runs once the replies are in: the news entry's state, the row button press, the toast. */
    void settle()
    {
        if (auto* news = dynamic_cast<NewsList*> (account->getSection (1)); news != nullptr && news->getNumItems() > 0)
        {
            auto* item = news->getItem (0);
            if (pendingNewsState == Show::newsGetting)
                item->showActionState (NewsList::NewsItem::gettingText(), true);
            else if (pendingNewsState == Show::newsInstalled)
                item->showActionState ("Installed", false);
            else if (pendingNewsState == Show::newsGetFailed)
                item->showActionState ("Could not get Grit.zip from the service", false);
        }
        if (shown == Show::updatesOpened)
            if (auto* updates = dynamic_cast<UpdatePanel*> (account->getSection (2)); updates->rowButtons.size() > 1)
                updates->rowButtons[1]->triggerClick();
        if (shown == Show::nameSaving || shown == Show::nameNotSaved)
        {
            // A name edit sent as leaving the field sends it: held by the slow service, or refused at once.
            auto* profile = dynamic_cast<UserProfileLayout*> (account->getSection (0));
            profile->textEditorFocusLost (profile->nameEditor);
        }
        if (shown == Show::signedInToast)
        {
            DisplayWindow toast ("Signed in as Ann Example");
            toastImage = toast.createComponentSnapshot (toast.getLocalBounds(), true, 2.0f); // sharp at scale 2
            // Placed as on the screen: off the name field, as near the middle as it fits.
            auto* profile = dynamic_cast<UserProfileLayout*> (account->getSection (0));
            const auto field = getLocalArea (&profile->nameEditor, profile->nameEditor.getLocalBounds()).expanded (8);
            toastArea = DisplayWindow::placeAvoiding (getLocalBounds(), { toast.getWidth(), toast.getHeight() },
                                                      { field });
            repaint();
        }
    }

    void paintOverChildren (juce::Graphics& g) override
    {
        if (toastImage.isValid())
            g.drawImage (toastImage, toastArea.toFloat());
    }

    Show shown;
    Show pendingNewsState = Show::news;
    juce::Image toastImage;
    juce::Rectangle<int> toastArea;
    std::unique_ptr<ServiceStandIn> standIn;
    TestProcessor processor { "Fervane 5" };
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
             [] (TestWindow&, juce::Component& page)
             {
                 // Let the posted layout and the cached replies arrive.
                 pumpMessageLoop (300);
                 static_cast<AccountPage&> (page).settle();
                 pumpMessageLoop (300);
             } };
}

const GalleryPageRegistration
    signedOut (accountPage ("account-signed-out", "Account window, signed out: the sign-in panel", Show::signedOut));
const GalleryPageRegistration signedIn (accountPage ("account-signed-in",
                                                     "Account window, signed in: picture, name row and Logout",
                                                     Show::signedIn));
const GalleryPageRegistration
    signedInToast (accountPage ("account-signed-in-toast",
                                "Account window after a browser sign-in: the user, and the toast off the name field",
                                Show::signedInToast));
const GalleryPageRegistration nameSaving (accountPage ("account-name-saving",
                                                       "Profile: a name edit on its way to the service",
                                                       Show::nameSaving));
const GalleryPageRegistration nameNotSaved (accountPage ("account-name-not-saved",
                                                         "Profile: a name edit the service did not take",
                                                         Show::nameNotSaved));
const GalleryPageRegistration news (accountPage ("account-news", "Account window: the news list", Show::news));
const GalleryPageRegistration
    newsGetting (accountPage ("account-news-getting", "News: a \"Get\" running, its button dimmed", Show::newsGetting));
const GalleryPageRegistration newsInstalled (accountPage ("account-news-installed", "News: a \"Get\" installed",
                                                          Show::newsInstalled));
const GalleryPageRegistration newsFailed (accountPage ("account-news-get-failed",
                                                       "News: a \"Get\" whose file the service lacks",
                                                       Show::newsGetFailed));
const GalleryPageRegistration
    updates (accountPage ("account-updates", "Account window: the update table, one row per state", Show::updates));
const GalleryPageRegistration updatesOpened (accountPage ("account-updates-opened",
                                                          "Update table after a row button: the table stays",
                                                          Show::updatesOpened));
const GalleryPageRegistration waiting (accountPage ("account-updates-waiting",
                                                    "Account window: the update table waiting", Show::waiting));
const GalleryPageRegistration offline (accountPage ("account-updates-offline",
                                                    "Update table while the service does not answer", Show::offline));
} // namespace
