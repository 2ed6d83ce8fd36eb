#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "account/UserImageBox.h"
#include "online/API_Adaptor.h"
#include "online/PanelClient.h"
#include "online/ServiceCall.h"
#include "ui/ColorShiftingComponent.h"

/*  A user's picture with name, headline and web address. The texts are editable only while the box shows
    the signed-in user (the editors start disabled and follow the account whenever it changes); a box given
    the account tree itself follows the account, texts and picture, as soon as it changes; an edit
    is stored in the account tree and sent to the service for the signed-in account (one edit after
    another, off the message thread). Message thread.
*/
class UserInfoBox : public ColorShiftingComponent,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener,
                    public juce::ValueTree::Listener
{
public:
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    /** Shows a user's information ("label_name" before "name", "headline", "url"; "-" when missing). */
    void setUserInfo (const juce::ValueTree& info);
    /** Enables the editors only for the signed-in user's information. */
    void updateEditable();
    /** True when the information shown is the signed-in user's. */
    bool showsSignedInUser() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** The account changed: editability follows; a box showing the account tree itself (the save panel's)
        shows the new account at once (a sign-in or sign-out made elsewhere). */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;

    API_Adaptor& getClient() noexcept { return *client; }
    UserImageBox imageBox;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, urlEditor { "userURL" };

private:
    /** The shown user's information, still on its way when the box closes, is cancelled; closing never waits
        for it. */
    PanelClient client { *this };
    juce::ValueTree info;
    juce::ValueTree accountTree;
    ServiceCall edits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
