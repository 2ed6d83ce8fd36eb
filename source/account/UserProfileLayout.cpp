/*
 * Switches the account section between the sign-in panel and the profile, and sends name edits to
 * the service. The shared account decides what is seen: updateLoginState reads it to refresh name,
 * picture and button, and resized sets which children are visible. That refresh follows a message
 * from the sign-in panel, a click on "Logout" and, a little later, a property change in the
 * account tree. Service replies are copied into that tree and so lead to the same refresh. A name
 * edit is stored locally, then queued, and its outcome ends up in editStatus for paint.
 */
#include "account/UserProfileLayout.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/ContentLimits.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "ui/StyleSheet.h"

UserProfileLayout::UserProfileLayout()
{
    // Created before anything can cause a layout, because resized dereferences loginPanel when
    // nobody is signed in.
    loginPanel = std::make_unique<LoginLayout>();
    loginPanel->addChangeListener (this);
    addAndMakeVisible (*loginPanel);

    accountTree = sharedData->getUserData();
    accountTree.addListener (this);

    logoutButton.setButtonText ("Login");
    logoutButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    logoutButton.addListener (this);
    addAndMakeVisible (logoutButton);

    addAndMakeVisible (imageBox);
    // Shows the stored picture at once, without waiting for the service. A missing or refused file
    // leaves the box as it was.
    const auto cached = imageBox.getCachedPictureFile();
    if (cached.existsAsFile())
    {
        const auto image = UserImageBox::loadCheckedImage (cached);
        if (image.isValid())
            imageBox.picture = image;
    }
    // The box took this id in its own constructor, so with the same id the call returns early and
    // the cached picture survives. A different id would clear it to grey.
    imageBox.setUserId (sharedData->getUserId());

    nameEditor.setTextToShowWhenEmpty ("Your Name", findColour (StyleSheet::textColourId).withAlpha (0.5f));
    nameEditor.setText (accountTree["name"].toString(), false);
    nameEditor.addListener (this);
    addAndMakeVisible (nameEditor);

    setRepaintsOnMouseActivity (true);
    toFront (false);

    client->getUserInfo (sharedData->getUserId(), false);
    updateLoginState();
}

UserProfileLayout::~UserProfileLayout()
{
    // Detached before it is destroyed, so that nothing the panel sends while closing can reach a
    // layout that is being taken apart.
    loginPanel->removeChangeListener (this);
    loginPanel.reset();
    accountTree.removeListener (this);
}

void UserProfileLayout::updateLoginState()
{
    if (sharedData->isLoggedIn())
    {
        nameEditor.setEnabled (true);
        nameEditor.setText (sharedData->getUserName(), false);
        imageBox.setUserId (sharedData->getUserId());
        logoutButton.setButtonText ("Logout");
    }
    else
    {
        nameEditor.clear();
        nameEditor.setEnabled (false);
        logoutButton.setButtonText ("Login");
        imageBox.setUserId (-1);
    }
    // Called directly because visibility depends on the sign-in state, which can change while the
    // size stays the same.
    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    const auto w = getWidth();
    if (getHeight() < minimumHeight)
    {
        // setSize calls resized again with the new height, and that inner call does the layout: a
        // height of 120 becomes 200 and the outer call has nothing left to do.
        setSize (w, minimumHeight);
        return;
    }

    const bool signedIn = sharedData->isLoggedIn();
    // Shows either the sign-in panel or all the other children. Signed in, the panel gives true !=
    // true, hidden, and the others true != false, visible; signed out, both results are reversed.
    for (auto* child : getChildren())
        child->setVisible (signedIn != (child == loginPanel.get()));

    if (signedIn)
    {
        // The picture must be placed first, since r() reads its right edge. With w = 600 the side
        // is 150, the picture ends at 160 and r() is 170, so the name runs from 270 to 580 and the
        // button from 400 to 590.
        const auto side = (int) ((float) w * 0.25f);
        imageBox.setBounds (10, 20, side, side);
        nameEditor.setBounds (r() + 100, imageBox.getY(), w - r() - 120, 20);
        logoutButton.setBounds (2 * w / 3, imageBox.getBottom() - 20, w / 3 - 10, 20);
    }
    else
    {
        loginPanel->setBounds (getLocalBounds().withSizeKeepingCentre (400, 200));
    }
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    ColorShiftingComponent::paint (g);
    if (! sharedData->isLoggedIn())
        return;

    const auto w = getWidth();
    const auto t = imageBox.getY();
    auto colour = findColour (StyleSheet::widgetFillColourId).withRotatedHue (0.1f);
    colour = colour.withBrightness (colour.getBrightness() * 0.8f);
    g.setColour (colour);
    // Both fills end 10 pixels before the right edge and the second lies over the first: with w =
    // 600 they cover 170 to 590 and 300 to 590.
    g.fillRect (r(), t, w - r() - 10, 20);
    g.fillRect (w / 2, t, w / 2 - 10, 20);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (14.0f);
    g.drawText ("Username", r() + 10, t, 100, 20, juce::Justification::centredLeft, true);

    if (editStatus.isNotEmpty())
    {
        g.setFont (12.5f);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.8f));
        // The name row is 20 high, so t + 24 puts the status 4 pixels below it.
        g.drawText (editStatus, r() + 10, t + 24, w - r() - 20, 18, juce::Justification::centredRight, true);
    }
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    // Edits reach the service only for the account that is signed in.
    if (&editor != &nameEditor || ! sharedData->isLoggedIn())
        return;

    // A name longer than the file systems take for one name is refused (and shown as it was).
    if (! ContentLimits::fitsNameLimit (nameEditor.getText()))
    {
        showDisplayMessage (ContentLimits::nameTooLongMessage ("The user name"));
        // The account has not been touched yet, so getUserName still gives the name from before
        // the edit.
        nameEditor.setText (sharedData->getUserName(), false);
        return;
    }

    // "name" too: it is the name shown when the account has one, so the edit stays on screen.
    accountTree.setProperty ("user_name", nameEditor.getText(), nullptr);
    if (accountTree.hasProperty ("name"))
        accountTree.setProperty ("name", nameEditor.getText(), nullptr);
    sharedData->saveUserData();
    juce::ValueTree edit ("userInfo");
    // The changes above call valueTreePropertyChanged, which rewrites this editor later through
    // callAsync. As that waits until this method has returned, getText still gives what the user
    // typed.
    edit.setProperty ("name", nameEditor.getText(), nullptr);
    showEditStatus (juce::CharPointer_UTF8 ("Saving\xe2\x80\xa6"));
    edits.queue (
        [this, edit]() -> ServiceCall::ReplyStep
        {
            // Here the work uses just edit and its own sender; this is captured to be passed on to
            // the step returned below.
            API_Adaptor sender;
            const auto saved = sender.setUserInfo (edit);
            // Runs only while the call, and so this layout, exists.
            return [this, saved] { showEditStatus (saved ? "Saved" : "Not saved: the service did not answer"); };
        });
}

void UserProfileLayout::showEditStatus (const juce::String& text)
{
    editStatus = text;
    repaint();
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    if (button != &logoutButton || ! sharedData->isLoggedIn())
        return;
    // The account is cleared first because updateLoginState reads it. The change message goes
    // last, when the layout already shows the signed-out state.
    sharedData->clearUserData();
    updateLoginState();
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == loginPanel.get())
    {
        updateLoginState();
        return;
    }
    if (! client.isSource (source))
        return;

    API_Adaptor::ResponseList replies;
    client->takeResponses (replies);
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        if (! reply.url.toString (false).endsWith ("registration/get_user_info/"))
            continue;
        // Information about another account (asked before a sign-out or a change of account) is dropped.
        if (! sharedData->isLoggedIn() || clampedInt (reply.tree, "id", -1) != sharedData->getUserId())
            continue;
        // Copies property by property, so account entries that the reply does not mention stay.
        // Keys that isSecretAccountKey names are skipped and keep their local values.
        for (int p = 0; p < reply.tree.getNumProperties(); ++p)
        {
            const auto key = reply.tree.getPropertyName (p);
            if (! MySharedData::isSecretAccountKey (key))
                accountTree.setProperty (key, reply.tree[key], nullptr);
        }
        // The one rule for the shown name, whichever way the account signed in.
        nameEditor.setText (sharedData->getUserName(), false);
    }
    resized();
    repaint();
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Deferred because properties often change in a row, as in the copying loop above, and the
    // refresh should see the finished account. The layout may be deleted before the message is
    // delivered; the weak reference is then null and nothing happens.
    juce::WeakReference<UserProfileLayout> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* layout = weak.get())
                layout->updateLoginState();
        });
}
