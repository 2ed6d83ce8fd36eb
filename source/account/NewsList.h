#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

#include "online/API_Adaptor.h"
#include "online/PanelClient.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"

class MySharedData;

/*  The account window's "NEWS" section: the service's news entries, each with a picture, a headline, a
    body and an optional action button. An action either opens an http(s) page through the web-page
    launcher or, for a ".zip" address on the service's own host, installs the content through the library
    manager; any other address is refused with a message. While content downloads the entry says
    "Getting…" (a press then fetches nothing more); afterwards it keeps saying whether it was installed or
    why not. Message thread.
*/
class NewsList : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    NewsList();
    ~NewsList() override;

    class NewsItem : public ColorShiftingComponent, public juce::Button::Listener, private juce::Timer
    {
    public:
        explicit NewsItem (const juce::ValueTree& entry);
        ~NewsItem() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* button) override;

        /** What the entry's action is doing or did (empty before it was pressed). */
        juce::String getStatusText() const { return status; }
        /** Shows an action's state beside its button; a running one dims the button. */
        void showActionState (const juce::String& text, bool running);

        juce::ValueTree entry;
        ImageBox picture;
        juce::TextButton actionButton;

        static juce::String gettingText() { return juce::CharPointer_UTF8 ("Getting\xe2\x80\xa6"); }
        static constexpr int pollMs = 250;

    private:
        void timerCallback() override;
        /** Follows the content download the action started: running, installed or failed. */
        void updateDownloadState();

        juce::String status;
    };

    /** What an action address leads to. */
    enum class Action
    {
        refused,
        openPage,
        installContent
    };
    /** openPage for an http(s) page, installContent for a ".zip" on the service's host over https (or the
        loopback stand-in), refused otherwise. */
    static Action classifyAction (const juce::String& address);
    /** Carries out an entry's action; false when refused. */
    static bool runAction (const juce::String& address);

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    API_Adaptor& getClient() noexcept { return *client; }
    int getNumItems() const noexcept { return items.size(); }
    NewsItem* getItem (int index) const { return items[index]; }

private:
    /** The list's load, still waiting when the list closes, is cancelled; closing never waits for it. */
    PanelClient client { *this };
    juce::OwnedArray<NewsItem> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
