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
    client.addChangeListener (this);
    client.requestCurrentVersions();
    lastRequestAt = juce::Time::getMillisecondCounter();
    setSize (500, 550);
    startTimer (66);
}

UpdatePanel::~UpdatePanel()
{
    stopTimer();
    client.removeChangeListener (this);
}

void UpdatePanel::deleteOldInstallers (const juce::File& folder, juce::Time now)
{
    if (! folder.isDirectory())
        return;
    const auto limit = now - juce::RelativeTime::days (maxAgeDays);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.pkg;*.exe", juce::File::findFiles))
        if (entry.getCreationTime() < limit)
            entry.getFile().deleteFile();
}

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
    if (key.isEmpty())
        return 0.0f;
    return accountTree.getChildWithName (key)["version"].toString().getFloatValue();
}

juce::File UpdatePanel::getInstallerFile (const juce::String& installerUrl)
{
    const auto path = juce::URL (installerUrl).getSubPath (false);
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
    if (source != &client)
        return;
    client.purgeOldResponses();
    if (client.getNumResponses() == 0)
        return;
    const auto reply = client.getLastResponse();
    // A failed or empty reply keeps the rows already shown.
    if (reply.url.toString (false).endsWith ("updates/get_all_current_versions/") && reply.tree.isValid()
        && (reply.tree.getNumChildren() > 0 || versions.getNumChildren() == 0))
    {
        versions = reply.tree;
        updateRows();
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
    // Offline, the service is asked again only every few seconds, not on every frame.
    const auto now = juce::Time::getMillisecondCounter();
    if (! client.isThreadRunning() && client.getNumQueuedRequests() == 0
        && now - lastRequestAt >= (juce::uint32) retryMs)
    {
        client.requestCurrentVersions();
        lastRequestAt = now;
    }
    repaint();
}

void UpdatePanel::updateRows()
{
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
        const bool installed = productKey (product).isNotEmpty()
                               && accountTree.getChildWithName (productKey (product)).isValid();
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
            if (installer.existsAsFile())
                installer.deleteFile();
        }
        else if (! installed)
        {
            button.setEnabled (true);
            if (installer.existsAsFile())
            {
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

    if (versions.getNumChildren() == 0)
    {
        const auto dots = juce::String::repeatedString (".",
                                                        (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1);
        g.setFont (juce::Font (15.0f));
        g.drawText (dots + " Checking Online " + dots, getLocalBounds(), juce::Justification::centred, true);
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
}

void UpdatePanel::buttonClicked (juce::Button* button)
{
    const auto index = rowButtons.indexOf (static_cast<juce::TextButton*> (button));
    if (index < 0 || index >= versions.getNumChildren())
        return;
    if (openPage)
        openPage (productPage (versions.getChild (index)["product"].toString()));
    setVisible (false);
}
