#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "online/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

/*  The account window's "GET UPDATES" section: per product of the service's version list, the version
    installed for the user, the one available and a button leading to the product's page. While no list
    has arrived it shows " Checking Online " and asks again at most every retryMs. On construction it
    deletes installers ("*.pkg", "*.exe") older than three days in the user "Updates" folder.
    Message thread.
*/
class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    explicit UpdatePanel (juce::ValueTree accountTree);
    ~UpdatePanel() override;

    /** The installed "version" of a product (the account tree's child typed by its key), 0 when none. */
    float getInstalledVersion (const juce::String& productName) const;

    /** The installer of an address: its last path segment, unescaped, as a file of the "Updates" folder.
        Empty when the segment is empty or not a plain file name (separators, "..", control characters). */
    static juce::File getInstallerFile (const juce::String& installerUrl);

    /** A product name reduced to ASCII letters, digits and "_". */
    static juce::String productKey (const juce::String& productName);

    /** The product's web page. */
    static juce::String productPage (const juce::String& productName);

    /** Deletes "*.pkg" and "*.exe" files below folder created more than maxAgeDays ago. */
    static void deleteOldInstallers (const juce::File& folder, juce::Time now = juce::Time::getCurrentTime());

    void paint (juce::Graphics& g) override;
    /** Places the rows' widgets in the columns of the new width. */
    void resized() override { updateRows(); }
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    /** Makes the widgets of new rows and sets every row button after its state. */
    void updateRows();

    juce::ValueTree getVersions() const { return versions; }
    API_Adaptor& getClient() noexcept { return client; }
    juce::OwnedArray<juce::HyperlinkButton> links;
    juce::OwnedArray<juce::TextButton> rowButtons;

    /** Opens the pages of row buttons; replaceable by tests. */
    std::function<void (const juce::String&)> openPage;

    static constexpr int retryMs = 3000;
    static constexpr int maxAgeDays = 3;

private:
    float availableVersion (int row) const;

    juce::ValueTree accountTree;
    juce::ValueTree versions;
    API_Adaptor client;
    juce::uint32 lastRequestAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
