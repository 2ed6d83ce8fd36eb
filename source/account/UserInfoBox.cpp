/*
 * Shows a user's picture and texts, and carries the signed-in user's edits to the account tree and
 * the service. What is shown comes in through setUserInfo, called from outside or with the
 * service's reply, and stays in info. showsSignedInUser compares info with the shared account, and
 * updateEditable turns the answer into enabled or disabled editors, so it has to run after a
 * change to either. Leaving an editor commits its text: it is stored and saved first, then queued
 * for the service.
 */
#include "account/UserInfoBox.h"

#include <algorithm>
#include <iterator>

#include "core/shared/ClampedInt.h"
#include "core/shared/ContentLimits.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "ui/StyleSheet.h"

UserInfoBox::UserInfoBox (int userId)
{
    imageBox.setUserId (userId);
    addAndMakeVisible (imageBox);

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
    {
        editor->setTextToShowWhenEmpty ({}, findColour (StyleSheet::textColourId).withAlpha (0.5f));
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor->addListener (this);
        // Disabled until information arrives: info is still empty here, so the updateEditable call
        // below finds no signed-in user in it.
        editor->setEnabled (false);
        addAndMakeVisible (editor);
    }

    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (false);

    accountTree = sharedData->getUserData();
    accountTree.addListener (this);
    client->getUserInfo (userId, false);
    setVisible (true);
    updateEditable();
}

UserInfoBox::~UserInfoBox()
{
    accountTree.removeListener (this);
}

bool UserInfoBox::showsSignedInUser() const
{
    const auto signedIn = sharedData->getUserId();
    // Information without an id falls back to -1 below. Without this exit it would equal the
    // signed-out id of -1, and the editors would open with nobody signed in.
    if (signedIn == -1)
        return false;
    // The account tree itself (the save panel passes it) or a reply about the same account.
    const auto shown = info.hasProperty ("userId") ? clampedInt (info, "userId") : clampedInt (info, "id", -1);
    return shown == signedIn;
}

void UserInfoBox::setUserInfo (const juce::ValueTree& newInfo)
{
    // Assigning a ValueTree shares its node instead of copying it. valueTreePropertyChanged relies
    // on this to tell by comparison whether the box shows the account tree itself.
    info = newInfo;
    const auto text = [this] (const char* key)
    {
        const auto value = info[key].toString();
        return value.isEmpty() ? juce::String ("-") : value;
    };
    // The presence of "label_name" decides, not its content: one that is present but empty shows
    // "-" and does not fall back to "name".
    nameEditor.setText (info.hasProperty ("label_name") ? text ("label_name") : text ("name"), true);
    headlineEditor.setText (text ("headline"), true);
    urlEditor.setText (text ("url"), true);
    imageBox.setUserId (clampedInt (info, "id", -1));
    updateEditable();
}

void UserInfoBox::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // A property of the account may change through a sign-in or sign-out, so a box showing some
    // other tree still rechecks whether its editors may be used.
    if (tree != accountTree || info != accountTree)
    {
        updateEditable();
        return;
    }

    // The account's own edits from this box come back here: the text being typed is left as it is.
    static const juce::Identifier shown[] = { "name", "label_name", "headline", "url", "id", "userId" };
    // textEditorFocusLost stores under "user_name", "userHeadline" and "userURL". None of these is
    // in the list, so committing an edit ends here and rewrites no text.
    if (std::find (std::begin (shown), std::end (shown), key) == std::end (shown))
    {
        updateEditable();
        return;
    }

    const auto text = [this] (const char* k)
    {
        const auto value = info[k].toString();
        return value.isEmpty() ? juce::String ("-") : value;
    };
    const auto setUnlessTyping = [] (juce::TextEditor& editor, const juce::String& value)
    {
        // An editor in use keeps what is being typed. Equal text is not set again, which spares
        // the editor a needless update.
        if (! editor.hasKeyboardFocus (true) && editor.getText() != value)
            editor.setText (value, true);
    };
    setUnlessTyping (nameEditor, info.hasProperty ("label_name") ? text ("label_name") : text ("name"));
    setUnlessTyping (headlineEditor, text ("headline"));
    setUnlessTyping (urlEditor, text ("url"));
    imageBox.setUserId (clampedInt (info, "id", -1));
    updateEditable();
}

void UserInfoBox::updateEditable()
{
    const bool own = showsSignedInUser();
    // Set both ways, since the same box can gain or lose the right to edit while it is open.
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->setEnabled (own);
    if (! own)
    {
        headlineEditor.setVisible (headlineEditor.getText().isNotEmpty());
        // From a height of 90 on, resized hides the web address itself, so its visibility is
        // decided here just for the low layout.
        if (getHeight() < 90)
            urlEditor.setVisible (urlEditor.getText().isNotEmpty());
    }
}

void UserInfoBox::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
}

void UserInfoBox::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    if (h >= 90)
    {
        // The picture comes first, as the texts are placed from its right edge. With 400 x 100 it
        // covers 4 to 96, so x = 100 and width = 400 - 96 - 9 = 295, ending 5 pixels before the
        // right edge; the rows start at 4, 29 and 54.
        imageBox.setBounds (4, 4, h - 8, h - 8);
        const auto x = imageBox.getRight() + 4;
        const auto width = w - imageBox.getRight() - 9;
        nameEditor.setBounds (x, imageBox.getY(), width, 20);
        headlineEditor.setBounds (x, imageBox.getY() + 25, width, 20);
        urlEditor.setBounds (x, imageBox.getY() + 50, width, 20);
        urlEditor.setVisible (false);
    }
    else
    {
        // The low layout places just the picture and the name: with a height of 30 the name starts
        // at x = 34 and is 22 high.
        imageBox.setBounds (0, 0, h, h);
        const auto x = imageBox.getRight() + 4;
        nameEditor.setBounds (x, 4, w - x - 4, h - 8);
    }
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    // Only the signed-in account's own information is ever changed.
    if (! showsSignedInUser())
        return;

    // A name longer than the file systems take for one name is refused (and shown as it was).
    if (&editor == &nameEditor && ! ContentLimits::fitsNameLimit (editor.getText()))
    {
        // Nothing has been stored or queued at this point, so a refused name changes neither the
        // account nor the service.
        showDisplayMessage (ContentLimits::nameTooLongMessage ("The user name"));
        nameEditor.setText (info.hasProperty ("label_name") ? info["label_name"].toString() : info["name"].toString(),
                            false);
        return;
    }

    // A fresh tree that receives just the edited field, so the other account data is not sent
    // along.
    juce::ValueTree edit ("userInfo");
    auto account = sharedData->getUserData();
    // The account and the service use different keys for the same text: a web address is stored as
    // "userURL" but sent as "url".
    const auto store = [&] (const char* accountKey, const char* infoKey)
    {
        account.setProperty (accountKey, editor.getText(), nullptr);
        sharedData->saveUserData();
        edit.setProperty (infoKey, editor.getText(), nullptr);
    };

    if (&editor == &nameEditor)
        store ("user_name", "name");
    else if (&editor == &headlineEditor)
        store ("userHeadline", "headline");
    else if (&editor == &urlEditor)
        store ("userURL", "url");
    else
        return;

    edits.queue (
        [edit]
        {
            // The work uses its own sender and its captured edit, and no member of the box,
            // because it runs off the message thread.
            API_Adaptor sender;
            sender.setUserInfo (edit);
            return ServiceCall::ReplyStep();
        });
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! client.isSource (source))
        return;

    API_Adaptor::ResponseList replies;
    client->takeResponses (replies);
    // Searches from the end and stops at the first match, so the last information reply in the
    // list is the one shown. The list was already taken from the client, so the others are
    // dropped.
    for (int i = replies.size(); --i >= 0;)
    {
        if (replies[i].url.toString (false).endsWith ("registration/get_user_info/"))
        {
            setUserInfo (replies[i].tree);
            return;
        }
    }
    repaint();
}
