#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

#include "account/LoginLayout.h"
#include "account/UserImageBox.h"
#include "online/API_Adaptor.h"
#include "online/PanelClient.h"
#include "online/ServiceCall.h"
#include "ui/ColorShiftingComponent.h"

/*  The account window's "MY ACCOUNT" section: the sign-in panel while nobody is signed in; once signed in,
    the user's picture, an editable "Username" row and a "Logout" button. It follows the shared account
    tree (the state is computed whenever the account changes, from construction on) and copies the
    signed-in user's information from the service into it. Name edits reach the service one after
    another, off the message thread; a line under the name says "Saving…", then "Saved" or why not.
    Sends a change message on sign-out.
    Message thread.
*/
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    /** Shows the signed-in profile or the sign-in panel after the shared account. */
    void updateLoginState();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    API_Adaptor& getClient() noexcept { return *client; }
    /** What became of the last name edit: saving, saved or why not (empty before the first). */
    juce::String getEditStatus() const { return editStatus; }
    LoginLayout& getLoginPanel() noexcept { return *loginPanel; }

    UserImageBox imageBox;
    juce::TextButton logoutButton;
    juce::TextEditor nameEditor { "userName" };

    static constexpr int minimumHeight = 200;

private:
    /** Left edge of the "Username" row: right of the picture. */
    int r() const { return imageBox.getRight() + 10; }
    void showEditStatus (const juce::String& text);

    /** The account's fetch, still waiting when the layout closes, is cancelled; closing never waits for it. */
    PanelClient client { *this };
    juce::ValueTree accountTree;
    std::unique_ptr<LoginLayout> loginPanel;
    juce::String editStatus;
    ServiceCall edits;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserProfileLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
