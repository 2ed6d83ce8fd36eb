/*
 * Asks the service for the current product versions, compares them with the installed ones and
 * keeps a table with a link and a button per product. A 66 ms timer drives the waiting display and
 * the retries until the first list arrives, then stops itself. Replies come in through
 * changeListenerCallback(), which either stores the list and calls updateRows() or lengthens the
 * retry delay. The table has two halves that share one geometry: updateRows() places the widgets,
 * while paint() draws the cells, versions and status lines. The button press opens a web page and
 * downloads nothing itself.
 */
#include "account/UpdatePanel.h"

#include "core/shared/MySharedData.h"
#include "core/presets/PresetFiles.h"
#include "core/shared/SharedConstants.h"
#include "core/shared/WebPageLauncher.h"
#include "ui/StyleSheet.h"

UpdatePanel::UpdatePanel (juce::ValueTree tree) : accountTree (tree)
{
    deleteOldInstallers (UserUpdatesFolder());
    openPage = [] (const juce::String& address) { WebPageLauncher::open (address); };
    // Called without a check for an empty function, unlike openPage, so a replacement must be
    // callable.
    clock = [] { return juce::Time::getMillisecondCounter(); };
    client->requestCurrentVersions();
    // Marks the first request as under way, so that the timer started below does not send a second
    // one.
    asking = true;
    setSize (500, 550);
    startTimer (66);
}

UpdatePanel::~UpdatePanel()
{
    stopTimer();
}

void UpdatePanel::deleteOldInstallers (const juce::File& folder, juce::Time now)
{
    if (! folder.isDirectory())
        return;
    // A file exactly three days old stays: at noon on the 10th, only files created before noon on
    // the 7th go. Subfolders are searched as well.
    const auto limit = now - juce::RelativeTime::days (maxAgeDays);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.pkg;*.exe", juce::File::findFiles))
        if (entry.getCreationTime() < limit)
            entry.getFile().deleteFile();
}

// Only stores the values: the Installed column follows at the next paint, but the row buttons wait
// for the next updateRows(). A version of 0 or less leaves the product to the account tree.
void UpdatePanel::setRunningProgram (const juce::String& productName, double version)
{
    runningKey = productKey (productName);
    runningVersion = version;
}

// "Synth Two 3" becomes "SynthTwo3". The key serves as a child type in the account tree and as the
// last part of the page address, and names differing only in dropped characters share one key.
juce::String UpdatePanel::productKey (const juce::String& productName)
{
    juce::String key;
    for (auto c : productName)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            key += juce::String::charToString (c);
    return key;
}

juce::String UpdatePanel::productPage (const juce::String& productName)
{
    return juce::String (MySharedData::productsPageUrl) + "/" + productKey (productName);
}

float UpdatePanel::getInstalledVersion (const juce::String& productName) const
{
    const auto key = productKey (productName);
    // A name with no usable character has no key, and a tree type cannot be built from an empty
    // string.
    if (key.isEmpty())
        return 0.0f;
    // The program running here is installed at its own version, whatever the account lists.
    if (key == runningKey && runningVersion > 0.0)
        return (float) runningVersion;
    // A product that is not listed gives an invalid child, whose missing property reads as empty
    // text and so as 0.
    return accountTree.getChildWithName (key)["version"].toString().getFloatValue();
}

// Kept apart from the version number because a listed product without a version is still
// installed: it counts as 0, and its row offers an update to any version above that.
bool UpdatePanel::isInstalled (const juce::String& productName) const
{
    const auto key = productKey (productName);
    return key.isNotEmpty()
           && ((key == runningKey && runningVersion > 0.0) || accountTree.getChildWithName (key).isValid());
}

juce::File UpdatePanel::getInstallerFile (const juce::String& installerUrl)
{
    const auto path = juce::URL (installerUrl).getSubPath (false);
    // "files/My%20Synth+1.pkg" gives "My Synth 1.pkg". Unescaping has to come before the check
    // below, since an escaped separator such as "%2F" shows itself only afterwards.
    const auto name = juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false).replace ("+", " "));
    // The service names a file, never a place: anything that is not a plain name is refused.
    if (name.isEmpty() || name == "." || name == ".." || PresetFiles::cleanName (name) != name)
        return {};
    return PresetFiles::makeChildInside (UserUpdatesFolder(), name);
}

float UpdatePanel::availableVersion (int row) const
{
    return versions.getChild (row)["version"].toString().getFloatValue();
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! client.isSource (source))
        return;
    client->purgeOldResponses();
    if (client->getNumResponses() == 0)
        return;
    const auto reply = client->getLastResponse();
    if (! reply.url.toString (false).endsWith ("updates/get_all_current_versions/"))
        return;

    // Success and failure both end the request here; the retry wait is counted from this moment.
    asking = false;
    lastAnswerAt = clock();
    if (reply.tree.isValid() && reply.tree.getNumChildren() > 0)
    {
        versions = reply.tree;
        offline = false;
        retryDelayMs = retryMs;
        updateRows();
        repaint();
        return;
    }

    // A failed or empty reply keeps the rows already shown. While none has come, each unanswered request
    // doubles the wait before the next, so a service that is down is not asked every few seconds.
    if (versions.getNumChildren() == 0)
    {
        // The first failure keeps the 3 s delay; later ones give 6, 12, 24 and 48 s, then stay at
        // 60 s.
        if (failures++ > 0)
            retryDelayMs = juce::jmin (retryDelayMs * 2, maxRetryMs);
        // Only a reply without any text counts as offline. One with text but no rows keeps the
        // checking line, while the delay grows all the same.
        offline = reply.text.trim().isEmpty();
        repaint();
    }
}

void UpdatePanel::timerCallback()
{
    if (versions.getNumChildren() > 0)
    {
        stopTimer();
        return;
    }
    const auto now = clock();
    // The unsigned difference stays right when the millisecond counter wraps: from 4294967000 to
    // 500 it gives 796.
    if (! asking && ! client->isThreadRunning() && client->getNumQueuedRequests() == 0
        && now - lastAnswerAt >= (juce::uint32) retryDelayMs)
    {
        client->requestCurrentVersions();
        asking = true;
    }
    // The waiting dots move; the offline line changes only with its count of seconds.
    const auto text = getStatusText();
    // Compares with the text last painted, so the offline line is redrawn about once a second and
    // not on every tick.
    if (! offline || text != shownStatus)
        repaint();
}

juce::String UpdatePanel::getStatusText() const
{
    if (versions.getNumChildren() > 0)
        return {};
    if (! offline)
        return " Checking Online ";
    const auto waited = clock() - lastAnswerAt;
    // Tested before subtracting, because an unsigned difference below zero would turn into a huge
    // wait.
    const auto left = waited >= (juce::uint32) retryDelayMs ? 0 : (juce::uint32) retryDelayMs - waited;
    if (asking || left == 0)
        return "Offline: asking the service again now";
    // Rounds up, so 2001 ms left reads as 3 s and the line never counts down to 0 s.
    return "Offline: the service does not answer. Asking again in " + juce::String ((left + 999) / 1000) + " s";
}

void UpdatePanel::updateRows()
{
    // At a width of 500 a column takes 115 pixels, so links start at 20 and buttons at 365.
    // paint() repeats these numbers for its cells; change both together.
    const auto S = (float) (getWidth() - 40) / 4.0f;
    const auto cell = [S] (int column, int row)
    {
        return juce::Rectangle<float> (20.0f + (float) column * S, 34.0f + 22.0f * (float) row, S - 2.0f, 20.0f)
            .toNearestInt();
    };

    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto row = versions.getChild (i);
        const auto product = row["product"].toString();
        if (i >= links.size() || links[i]->getButtonText() != product)
        {
            // A row whose product changed in a later reply gets a new link.
            auto link = std::make_unique<juce::HyperlinkButton> (product, juce::URL (productPage (product)));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            addAndMakeVisible (*link);
            if (i < links.size())
                links.set (i, link.release(), true);
            else
                links.add (link.release());
        }
        links[i]->setBounds (cell (0, i));

        if (i >= rowButtons.size())
        {
            auto* button = rowButtons.add (new juce::TextButton ("Download", "Download"));
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
            button->setToggleState (true, juce::dontSendNotification);
            button->addListener (this);
            addAndMakeVisible (button);
        }
        auto& button = *rowButtons[i];
        const auto installer = getInstallerFile (row["download"].toString());
        const bool installed = isInstalled (product);
        const auto have = getInstalledVersion (product);
        const auto available = availableVersion (i);

        if (installed && have < available)
        {
            button.setButtonText ("Get Update");
            button.setEnabled (true);
            button.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
            button.setColour (StyleSheet::widgetFillColourId, juce::Colours::yellowgreen);
            button.setToggleState (true, juce::dontSendNotification);
        }
        else if (installed && juce::approximatelyEqual (have, available))
        {
            button.setButtonText ("Up To Date");
            button.setEnabled (false);
            button.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey);
            button.setColour (StyleSheet::widgetFillColourId, juce::Colours::lightgrey);
            // The version on offer is already installed, so its installer is no longer needed. A
            // refused file name gives an empty File, which does not exist, and nothing is deleted.
            if (installer.existsAsFile())
                installer.deleteFile();
        }
        else if (! installed)
        {
            button.setEnabled (true);
            if (installer.existsAsFile())
            {
                // Only the label and text colour tell that the installer is already there; a press
                // opens the product's page as for the other rows.
                button.setButtonText ("Install");
                button.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::accentColourId));
            }
            else
            {
                button.setButtonText ("Download");
            }
        }
        button.setBounds (cell (3, i));
    }

    // Widgets beyond a shorter list are hidden and kept for reuse. The loop above adds links and
    // buttons in step, so an index valid for one array is valid for the other.
    for (int i = versions.getNumChildren(); i < rowButtons.size(); ++i)
    {
        links[i]->setVisible (false);
        rowButtons[i]->setVisible (false);
    }
    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        links[i]->setVisible (true);
        rowButtons[i]->setVisible (true);
    }

    // The last 45 pixels leave room for the pressed row's line. 20 rows need 519 and fit the
    // initial 550; 22 rows need 563, and setSize() then runs this method once more through
    // resized().
    const auto needed = 34 + 22 * versions.getNumChildren() + 45;
    if (versions.getNumChildren() > 0 && needed > getHeight())
        setSize (getWidth(), needed);
}

void UpdatePanel::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));

    const auto text = findColour (StyleSheet::textColourId);
    const auto S = (float) (getWidth() - 40) / 4.0f;
    g.setColour (text);

    // Remembered for timerCallback(), which compares the next text with it.
    shownStatus = getStatusText();
    if (offline)
    {
        g.setFont (juce::Font (15.0f));
        g.drawFittedText (shownStatus, getLocalBounds().reduced (20, 0), juce::Justification::centred, 2);
    }
    else if (shownStatus.isNotEmpty())
    {
        // One to four dots, a new one every 250 ms: at 620 ms into the second there are three.
        const auto dots = juce::String::repeatedString (".",
                                                        (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1);
        g.setFont (juce::Font (15.0f));
        g.drawText (dots + shownStatus + dots, getLocalBounds(), juce::Justification::centred, true);
    }

    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const char* headers[] = { "Software", "Installed", "Available" };
    for (int c = 0; c < 3; ++c)
        g.drawText (headers[c], juce::Rectangle<float> (20.0f + (float) c * S, 10.0f, S, 20.0f).toNearestInt(),
                    juce::Justification::centred, true);

    g.setFont (juce::Font (15.0f));
    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto rowColour =
            findColour (StyleSheet::backgroundColourId).withAlpha (0.9f).withRotatedHue (0.02f * (float) i);
        const auto y = 34.0f + 22.0f * (float) i;
        const auto product = versions.getChild (i)["product"].toString();
        // The first column stays empty because the link lies over it; only its background is
        // painted.
        const juce::String values[] = { {},
                                        juce::String (getInstalledVersion (product), 2),
                                        juce::String (availableVersion (i), 2) };
        for (int c = 0; c < 3; ++c)
        {
            const juce::Rectangle<float> cell (20.0f + (float) c * S, y, S - 2.0f, 20.0f);
            g.setColour (rowColour);
            g.fillRect (cell);
            g.setColour (text);
            if (c > 0)
                g.drawText (values[c], cell, juce::Justification::centred, true);
        }
    }

    // No row is pressed at first (-1), and a later, shorter list may no longer reach the pressed
    // one; the line is left out in both cases.
    if (juce::isPositiveAndBelow (lastPressedRow, versions.getNumChildren()))
    {
        g.setColour (text);
        g.setFont (juce::Font (13.0f));
        const auto product = versions.getChild (lastPressedRow)["product"].toString();
        g.drawFittedText (product + ": " + rowStatus[lastPressedRow],
                          juce::Rectangle<int> (20, 34 + 22 * versions.getNumChildren() + 6, getWidth() - 40, 20),
                          juce::Justification::centredLeft, 1);
    }
}

void UpdatePanel::buttonClicked (juce::Button* button)
{
    // The cast only serves the pointer search; a button that is not in the array gives -1 and is
    // ignored.
    const auto index = rowButtons.indexOf (static_cast<juce::TextButton*> (button));
    if (index < 0 || index >= versions.getNumChildren())
        return;
    if (openPage)
        openPage (productPage (versions.getChild (index)["product"].toString()));
    // The table stays, saying where the download went on.
    while (rowStatus.size() <= index)
        rowStatus.add ({});
    // Needs the padding above: set() past the end appends, so a first press on row 3 would
    // otherwise store its text as row 0.
    rowStatus.set (index, pageOpenedText);
    lastPressedRow = index;
    repaint();
}
