/*
 * Loads the news entries on construction, turns the reply into one child component per entry and
 * carries out an entry's action when its button is pressed. The reply reaches
 * changeListenerCallback(), which rebuilds the entries and calls resized() to stack them and grow
 * the list. A press goes through classifyAction() and runAction(); for content the entry then
 * polls the library manager on a timer until the download no longer runs. The download's state
 * stays with the library manager, and an entry keeps only the text it last showed.
 */
#include "account/NewsList.h"

#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/WebPageLauncher.h"
#include "library/LibraryManager.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

NewsList::NewsList()
{
    client->fetch (API_Adaptor::makeAddress ("marketing/get_news/").withParameter ("OS", "Windows"), false);
}

NewsList::~NewsList()
{
    removeAllChildren();
}

NewsList::Action NewsList::classifyAction (const juce::String& address)
{
    // Looks at the end of the whole address and heeds case, so "pack.ZIP" or "pack.zip?x=1" is
    // judged as a web page below.
    if (address.endsWith (".zip"))
    {
        const juce::URL url (address);
        const juce::URL service (API_Adaptor::getBaseAddress());
        // The first test matters when neither address has a host: two empty domains would
        // otherwise compare as equal.
        const bool sameHost = service.getDomain().isNotEmpty()
                              && url.getDomain().equalsIgnoreCase (service.getDomain());
        return sameHost && API_Adaptor::isAllowedServiceAddress (url) ? Action::installContent : Action::refused;
    }
    return WebPageLauncher::isOpenable (address) ? Action::openPage : Action::refused;
}

bool NewsList::runAction (const juce::String& address)
{
    switch (classifyAction (address))
    {
        case Action::installContent:
            // Without a library manager the action fails with no message; only an address classed
            // as refused raises the one below.
            if (auto data = MySharedData::getInstance(); data->getLibraryManager() != nullptr)
                return data->getLibraryManager()->downloadUrl (juce::URL (address));
            return false;
        case Action::openPage: return WebPageLauncher::open (address);
        case Action::refused: break;
    }
    showDisplayMessage ("Link Refused");
    return false;
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! client.isSource (source))
        return;

    API_Adaptor::ResponseList replies;
    client->takeResponses (replies);
    for (const auto& reply : replies)
    {
        if (! reply.url.toString (false).contains ("marketing/get_news"))
            continue;
        // A failed or empty reply never wipes entries already shown.
        if (reply.tree.getNumChildren() == 0)
            return;

        // Detaches the old entries before clear() deletes them. Their timers and status texts go
        // too, so a rebuilt entry starts with an empty status.
        removeAllChildren();
        items.clear();
        for (const auto& entry : reply.tree)
            addAndMakeVisible (items.add (new NewsItem (entry)));
        // Adding children leaves the list's own size unchanged, so the layout has to be called by
        // hand.
        resized();
        return;
    }
}

void NewsList::resized()
{
    if (items.isEmpty())
        return;
    const auto w = getWidth();
    // At a width of 500 the step is 200 and an entry is 198 high: the first starts at 2, the
    // second at 202, and two entries need a height of 404.
    const auto step = (double) w / 2.5;
    const auto itemHeight = (int) (step - 2.0);
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, (int) ((double) i * step + 2.0), w - 14, itemHeight);
    const auto needed = items.getLast()->getBottom() + 4;
    // Calls resized() again through setSize(). The width is unchanged, so the second pass needs
    // the same height and stops here; the list grows but never shrinks.
    if (getHeight() < needed)
        setSize (w, needed);
}

//==============================================================================
NewsList::NewsItem::NewsItem (const juce::ValueTree& e) : entry (e)
{
    addAndMakeVisible (picture);
    if (entry.hasProperty ("news_image"))
        picture.setImageURL (entry["news_image"].toString());
    actionButton.addListener (this);
    // Added hidden, then shown only when the entry names an action, so an entry without one cannot
    // be pressed.
    addChildComponent (actionButton);
    const auto action = entry["action"].toString();
    actionButton.setButtonText (action);
    actionButton.setVisible (action.isNotEmpty());
}

NewsList::NewsItem::~NewsItem()
{
    stopTimer();
    actionButton.removeListener (this);
}

void NewsList::NewsItem::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    picture.setBounds (8, 8, h - 16, h - 16);
    actionButton.setBounds (w - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    shiftColours();
    const auto w = getWidth();
    const auto h = getHeight();
    drawShadedPanel (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColourId));

    g.setColour (findColour (StyleSheet::textColourId));
    const auto x = h + 8;
    const auto width = w - x - 16;
    g.setFont (15.0f);
    g.drawText (entry["headline"].toString(), x, 4, width, h / 3 - 4, juce::Justification::centredLeft, true);
    g.setFont (12.5f);
    // A status takes 32 pixels from the body to clear the button's line: in an entry 198 high the
    // body ends at 158 instead of 190, and the button starts at 168.
    const auto bodyBottom = status.isEmpty() ? h - 8 : h - 40;
    g.drawFittedText (entry["body"].toString(), x, h / 3 + 4, width, bodyBottom - h / 3 - 4,
                      juce::Justification::topLeft, 5);

    // The action's state, beside its button, on the line the button sits on.
    if (status.isNotEmpty())
    {
        g.setFont (12.5f);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.85f));
        g.drawFittedText (status, x, actionButton.getY(), actionButton.getX() - x - 8, actionButton.getHeight(),
                          juce::Justification::centredRight, 2);
    }
}

void NewsList::NewsItem::buttonClicked (juce::Button* button)
{
    if (button != &actionButton)
        return;

    const auto address = entry["action_url"].toString();
    auto data = MySharedData::getInstance();
    auto* library = data->getLibraryManager();
    const auto isContent = classifyAction (address) == Action::installContent && library != nullptr;

    // One download at a time per entry: a press while it runs fetches nothing more.
    if (isContent && library->getContentDownloadState (juce::URL (address)) == LibraryManager::ContentDownload::running)
        return;

    if (runAction (address) && isContent)
    {
        // Shows the state at once instead of after the first tick. The timer starts afterwards
        // because this call stops it when nothing is running; a download already finished just
        // gets one more tick.
        updateDownloadState();
        startTimer (pollMs);
    }
}

void NewsList::NewsItem::timerCallback()
{
    updateDownloadState();
}

void NewsList::NewsItem::updateDownloadState()
{
    auto data = MySharedData::getInstance();
    auto* library = data->getLibraryManager();
    if (library == nullptr)
    {
        stopTimer();
        return;
    }

    const juce::URL address (entry["action_url"].toString());
    const auto state = library->getContentDownloadState (address);
    const auto running = state == LibraryManager::ContentDownload::running;
    auto text = running                                               ? gettingText()
                : state == LibraryManager::ContentDownload::installed ? juce::String ("Installed")
                                                                      : library->getContentDownloadMessage (address);
    if (! running)
        stopTimer();
    showActionState (text, running);
}

void NewsList::NewsItem::showActionState (const juce::String& text, bool running)
{
    // Dimming leaves the button enabled; buttonClicked() is what ignores a press during the
    // download.
    actionButton.setAlpha (running ? 0.5f : 1.0f);
    // Polling comes here four times a second, so only a changed text repaints. The whole entry is
    // repainted because the body's height depends on the status.
    if (text != status)
    {
        status = text;
        repaint();
    }
}
