#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "online/API_Adaptor.h"
#include "online/PanelClient.h"
#include "ui/ColorShiftingComponent.h"

/*  The account window's "GET UPDATES" section: per product of the service's version list, the version
    installed for the user, the one available and a button leading to the product's page. While no list
    has arrived it shows " Checking Online " and asks again retryMs after an unanswered request, each
    further wait twice the last, up to maxRetryMs; a service that does not answer shows one quiet
    "Offline" line with the time to the next try. On construction it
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

    /** The installed version of a product: the running version for the running program's product, else
        the "version" of the account tree's child typed by its key, 0 when none. */
    float getInstalledVersion (const juce::String& productName) const;
    /** True for the running program's product and for products the account tree lists. */
    bool isInstalled (const juce::String& productName) const;

    /** The installer of an address: its last path segment, unescaped, as a file of the "Updates" folder.
        Empty when the segment is empty or not a plain file name (separators, "..", control characters). */
    static juce::File getInstallerFile (const juce::String& installerUrl);

    /** The program this panel runs in: its product shows the running version as installed. */
    void setRunningProgram (const juce::String& productName, double version);
    /** What the row of a product says after its button was pressed (empty before). */
    juce::String getRowStatus (int row) const { return rowStatus[row]; }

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
    API_Adaptor& getClient() noexcept { return *client; }
    juce::OwnedArray<juce::HyperlinkButton> links;
    juce::OwnedArray<juce::TextButton> rowButtons;

    /** Opens the pages of row buttons; replaceable by tests. */
    std::function<void (const juce::String&)> openPage;
    /** The millisecond counter the retries are timed by; replaceable by tests. */
    std::function<juce::uint32()> clock;

    /** What the panel says instead of the table (waiting or offline), empty while rows show. */
    juce::String getStatusText() const;
    /** How long after the last unanswered request the next one is sent. */
    int getRetryDelayMs() const noexcept { return retryDelayMs; }
    bool isOffline() const noexcept { return offline; }
    /** True from a versions request until its reply (or failure) has come in. */
    bool isAsking() const noexcept { return asking; }

    static constexpr int retryMs = 3000;
    static constexpr int maxRetryMs = 60000;
    static constexpr const char* pageOpenedText = "Page opened in your web browser";
    static constexpr int maxAgeDays = 3;

private:
    float availableVersion (int row) const;

    juce::ValueTree accountTree;
    juce::ValueTree versions;
    juce::String runningKey;
    double runningVersion = 0.0;
    juce::StringArray rowStatus;
    int lastPressedRow = -1;
    /** A check still waiting when the panel closes is cancelled; closing never waits for the service. */
    PanelClient client { *this };
    /** When the last versions reply (or failure) came; the retry delay counts from there. */
    juce::uint32 lastAnswerAt = 0;
    int retryDelayMs = retryMs;
    int failures = 0;
    bool asking = false;
    bool offline = false;
    juce::String shownStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
