/*
 * Signs a user in through a form or through the browser, on two pages that slide sideways: a
 * choice page on the left and the form on the right. Each route starts its own ServiceCall with a
 * function that makes the request and returns the step that applies the reply. An account reply is
 * merged into the shared data, and a change message tells listeners to look there. The browser
 * route first needs an authorisation code from the PartnerLoginManager, whose change message
 * starts the exchange.
 */
#include "account/LoginLayout.h"

#include "core/shared/ContentLimits.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/EmbeddedAssets.h"
#include "ui/FloatingWindows.h"
#include "ui/QM_Button.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
juce::Image embeddedImage (const char* resourceName)
{
    int size = 0;
    const auto* bytes = EmbeddedAssets::getBytes (resourceName, size);
    return bytes != nullptr ? juce::ImageCache::getFromMemory (bytes, size) : juce::Image();
}

void showImage (juce::ImageButton& button, const char* resourceName)
{
    button.setImages (false, true, true, embeddedImage (resourceName), 1.0f, juce::Colours::transparentBlack, {}, 1.0f,
                      juce::Colours::transparentBlack, {}, 1.0f, juce::Colours::transparentBlack);
}
} // namespace

//==============================================================================
LoginImageButton::LoginImageButton (const juce::String& name) : juce::ImageButton (name), nameText (name) {}

// The image gets a box at the right end, about as wide as the button is high. For a 200 by 40
// button the inner area is 190 by 30 from (5, 5), t is 150, and the box is 38 by 28 at (156, 6).
juce::Rectangle<float> LoginImageButton::getImageArea() const
{
    const auto area = getLocalBounds().reduced (5);
    const auto aw = juce::jmax (0, area.getWidth()), ah = juce::jmax (0, area.getHeight());
    const auto t = juce::jmin (aw, aw - ah - 10);
    return { (float) (area.getX() + t + 1), (float) (area.getY() + 1), (float) juce::jmax (0, aw - t - 2),
             (float) juce::jmax (0, ah - 2) };
}

void LoginImageButton::paint (juce::Graphics& g)
{
    QM_Button::drawButtonShape (g, *this, isOver(), isDown(), getToggleState());

    const auto area = getLocalBounds().reduced (5);
    const auto aw = juce::jmax (0, area.getWidth()), ah = juce::jmax (0, area.getHeight());
    const auto t = juce::jmin (aw, aw - ah - 10);

    // The name ends where the image begins: narrowed up to 70 % when short of room, then shortened.
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.setFont (makeFont (14.0f));
    const auto nameArea =
        juce::Rectangle<float> ((float) area.getX() + 15.0f, (float) area.getY(), (float) t, (float) ah).toNearestInt();
    const auto imageLeft = (int) getImageArea().getX();
    g.drawFittedText (nameText, nameArea.withRight (juce::jmin (nameArea.getRight(), imageLeft - 2)),
                      juce::Justification::centredLeft, 1, 0.7f);

    const auto image = getNormalImage();
    if (image.isValid())
        g.drawImage (image, getImageArea(),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

//==============================================================================
LoginLayout::FormField::FormField (const juce::String& componentName, const juce::String& placeholderText,
                                   bool isPassword)
    : juce::Label (componentName, placeholderText), placeholder (placeholderText), password (isPassword)
{
    // One click opens the editor, and losing focus keeps what was typed. The placeholder is the
    // label's real text, so getText returns it until something else is entered.
    setEditable (true, true, false);
}

void LoginLayout::FormField::paint (juce::Graphics& g)
{
    if (! password)
    {
        juce::Label::paint (g);
        return;
    }

    // Whatever look is in charge, a password field shows one "*" per character and nothing else.
    g.fillAll (findColour (backgroundColourId));
    const auto w = getWidth(), h = getHeight();
    // The editor covers the label while it is open, so no stars are drawn beneath it. The size
    // test keeps the text area, 6 pixels smaller each way, above zero.
    if (w >= 10 && h >= 10 && ! isBeingEdited())
    {
        g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.25f));
        g.setFont (getFont());
        g.drawFittedText (juce::String::repeatedString ("*", getText().length()), 3, 3, w - 6, h - 6,
                          getJustificationType(), juce::jmax (1, h - 6), getMinimumHorizontalScale());
    }
}

juce::TextEditor* LoginLayout::FormField::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    if (password && editor != nullptr)
        editor->setPasswordCharacter ('*');
    return editor;
}

//==============================================================================
LoginLayout::PartnerContainer::PartnerContainer()
{
    showImage (googleButton, "gmail_logo_jpg");
    showImage (vendorButton, "Quillmere_Logo_png");
    addAndMakeVisible (vendorButton);
    addAndMakeVisible (googleButton);
    // Lined up with the buttons' left edge, under them.
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setBorderSize ({});
    statusLabel.setFont (juce::Font (13.0f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff7a6e));
    statusLabel.setMinimumHorizontalScale (0.8f);
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);
}

void LoginLayout::PartnerContainer::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto y3 = vendorButton.getY();

    g.setFont (makeFont (15.0f, juce::Font::italic, 0.075f));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.drawText ("Login", 20, y3 - 25, w - 40, 15, juce::Justification::centred, true);

    g.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.4f));
    g.drawHorizontalLine (y3 - 8, 20.0f, (float) (w - 20));
}

void LoginLayout::PartnerContainer::resized()
{
    // Each button takes a third of the width left by 20 pixel margins and two 10 pixel gaps, and
    // the last third stays empty. At width 600, s is 180 and the buttons start at 20 and 210.
    const auto s = (getWidth() - 60) / 3;
    vendorButton.setBounds (20, 42, s, 40);
    googleButton.setBounds (s + 30, 42, s, 40);
    statusLabel.setBounds (20, 88, juce::jmax (0, getWidth() - 40), 20);
}

//==============================================================================
LoginLayout::LoginFormContainer::LoginFormContainer()
{
    for (auto* field : getFields())
        addAndMakeVisible (field);
    for (auto* button : { &signUpSwitch, &loginSwitch, &submitButton, &backButton })
        addAndMakeVisible (button);

    loginSwitch.setToggleState (true, juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setFont (juce::Font (13.0f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff7a6e));
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
}

// setColour stores a fixed colour on each field, so it must be copied again whenever the look
// changes.
void LoginLayout::LoginFormContainer::lookAndFeelChanged()
{
    for (auto* field : getFields())
        field->setColour (juce::Label::backgroundColourId, findColour (StyleSheet::deepShadeColourId));
}

void LoginLayout::LoginFormContainer::parentHierarchyChanged()
{
    // A look is inherited from parent components, so joining or changing a parent can change the
    // colour to copy.
    lookAndFeelChanged();
}

// Lays out the fields for the chosen mode and writes the mode's texts. At width 400, f is 320, x0
// is 40 and a is 160: a log-in field spans 40 to 360, while sign-up pairs span 40 to 195 and 205
// to 360.
void LoginLayout::LoginFormContainer::resized()
{
    const auto w = getWidth();
    backButton.setBounds (10, 10, 60, 25);

    const auto f = juce::jmin (w - 60, 320);
    const auto x0 = (w - f) / 2;
    const auto a = f / 2;

    signUpSwitch.setBounds (x0, 35, a, 25);
    loginSwitch.setBounds (x0 + a, 35, a, 25);

    if (isSignUpMode())
    {
        emailField.setVisible (true);
        emailField.setBounds (x0, 70, a - 5, 25);
        // Typed text is replaced here: each layout puts the hint for the current mode into the
        // user field, without telling the listeners.
        userField.setText ("username", juce::dontSendNotification);
        userField.setBounds (emailField.getRight() + 10, 70, a - 5, 25);
        passwordField.setBounds (x0, 105, a - 5, 25);
        confirmField.setVisible (true);
        confirmField.setBounds (passwordField.getRight() + 10, 105, a - 5, 25);
        submitButton.setButtonText (connecting ? connectingText() : juce::String ("Register"));
    }
    else
    {
        emailField.setVisible (false);
        userField.setText ("username or email", juce::dontSendNotification);
        userField.setBounds (x0, 70, f, 25);
        passwordField.setBounds (x0, 105, f, 25);
        confirmField.setVisible (false);
        submitButton.setButtonText (connecting ? connectingText() : juce::String ("Login"));
    }

    submitButton.setBounds (x0, 150, f, 25);
    statusLabel.setBounds (x0, 176, f, 20);
}

//==============================================================================
juce::String LoginLayout::connectingText()
{
    // juce::String takes plain char text as ASCII, so these bytes have to be marked as UTF-8.
    return juce::CharPointer_UTF8 ("Connecting\xe2\x80\xa6");
}

LoginLayout::LoginLayout() : sharedData (MySharedData::getInstance())
{
    formCall.onStateChange = [this] { updateRunningState(); };
    browserCall.onStateChange = [this] { updateRunningState(); };

    addAndMakeVisible (choicePage);
    addAndMakeVisible (formPage);

    for (auto* button : std::initializer_list<juce::Button*> { &choicePage.googleButton, &choicePage.vendorButton,
                                                               &formPage.signUpSwitch, &formPage.loginSwitch,
                                                               &formPage.submitButton, &formPage.backButton })
        button->addListener (this);
    for (auto* field : formPage.getFields())
        field->addListener (this);

    showPage (false);
}

LoginLayout::~LoginLayout()
{
    // The animator belongs to the desktop and outlasts this panel, so slides still running are
    // stopped where they are.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&choicePage, false);
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&formPage, false);

    // Nobody is left to exchange a code: the browser sign-in of this panel ends with it.
    if (auto* manager = signInManager.get())
    {
        // The manager outlives the panel and would otherwise go on calling a deleted listener.
        manager->removeChangeListener (this);
        manager->endRun();
    }
}

PartnerLoginManager* LoginLayout::getSignInManager() const
{
    return signInManager.get();
}

// While nobody is signed in the fields go back to their placeholders, so a typed password does not
// stay behind. The current page is kept and any slide is finished at once.
void LoginLayout::visibilityChanged()
{
    if (sharedData != nullptr && ! sharedData->isLoggedIn())
        resetFields();
    showPage (false);
}

void LoginLayout::resized()
{
    showPage (false);
}

void LoginLayout::resetFields()
{
    for (auto* field : formPage.getFields())
        field->setText (field->placeholder, juce::dontSendNotification);
}

// Puts the current page at x 0 and the other one width away: at width 400, page 0 has the form at
// 400 and page 1 has the choice page at -400.
void LoginLayout::showPage (bool animate)
{
    const auto w = getWidth(), h = getHeight();
    const juce::Rectangle<int> choiceBounds (page == 0 ? 0 : -w, 0, w, h);
    const juce::Rectangle<int> formBounds (page == 1 ? 0 : w, 0, w, h);
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (animate)
    {
        // Both pages must be visible for the slide. The leaving one stays so afterwards, off to
        // the side at alpha 0, until a call without animation hides it.
        choicePage.setVisible (true);
        formPage.setVisible (true);
        animator.animateComponent (&choicePage, choiceBounds, page == 0 ? 1.0f : 0.0f, slideMs, false, 1.0, 0.5);
        animator.animateComponent (&formPage, formBounds, page == 1 ? 1.0f : 0.0f, slideMs, false, 1.0, 0.5);
        return;
    }

    // A running animation would go on moving the pages away from the bounds set below.
    animator.cancelAnimation (&choicePage, false);
    animator.cancelAnimation (&formPage, false);
    choicePage.setBounds (choiceBounds);
    formPage.setBounds (formBounds);
    choicePage.setAlpha (page == 0 ? 1.0f : 0.0f);
    formPage.setAlpha (page == 1 ? 1.0f : 0.0f);
    choicePage.setVisible (page == 0);
    formPage.setVisible (page == 1);
}

void LoginLayout::buttonClicked (juce::Button* button)
{
    if (button == &choicePage.vendorButton || button == &formPage.backButton)
    {
        page = button == &choicePage.vendorButton ? 1 : 0;
        showPage (true);
    }
    else if (button == &choicePage.googleButton)
    {
        startBrowserSignIn();
    }
    else if (button == &formPage.signUpSwitch || button == &formPage.loginSwitch)
    {
        const auto signUp = button == &formPage.signUpSwitch;
        // The switches are set by hand so that exactly one is on; the layout then runs directly,
        // since the form's size has not changed and nothing else would trigger it.
        formPage.signUpSwitch.setToggleState (signUp, juce::dontSendNotification);
        formPage.loginSwitch.setToggleState (! signUp, juce::dontSendNotification);
        formPage.resized();
    }
    else if (button == &formPage.submitButton)
    {
        submitForm();
    }
}

void LoginLayout::submitForm()
{
    // One request at a time: a second press while one runs sends nothing.
    if (formCall.isRunning())
        return;

    const auto signUp = formPage.isSignUpMode();
    const auto email = formPage.emailField.getText();
    const auto user = formPage.userField.getText();
    const auto password = formPage.passwordField.getText();

    // Only a sign-up is held to the name limit, and a name over it stops here before any request
    // is made.
    if (signUp && ! ContentLimits::fitsNameLimit (user))
    {
        showDisplayMessage (ContentLimits::nameTooLongMessage ("The user name"));
        return;
    }

    // Logging in signs out whoever was signed in, whatever the outcome.
    if (! signUp)
        sharedData->clearUserData();

    showStatus ({});
    // The request works on copies of the texts taken above, so typing while it runs does not alter
    // it. The function it returns applies the reply to this panel.
    formCall.start (
        [this, signUp, email, user, password]() -> ServiceCall::ReplyStep
        {
            API_Adaptor client;
            const auto reply = signUp ? client.createAccount (email, user, password) : client.login (user, password);
            return [this, reply] { applyFormReply (reply); };
        });
}

// Tells three replies apart: an invalid tree means no connection, a valid one without an id is a
// refusal, and one with an id carries account data.
void LoginLayout::applyFormReply (const juce::ValueTree& reply)
{
    if (! reply.isValid())
    {
        showStatus (connectionErrorText);
        return;
    }

    // Only an account reply signs in: a refusal's fields never enter the account data.
    if (reply.hasProperty ("id"))
        sharedData->mergeUserData (reply);
    // An id alone is not enough: the shared data must also count as logged in after the merge.
    if (! reply.hasProperty ("id") || ! sharedData->isLoggedIn())
        showStatus (loginFailedText);
    // Sent after a refusal too, so a listener must ask the shared data whether anyone is logged
    // in.
    sendChangeMessage();
}

void LoginLayout::showStatus (const juce::String& error)
{
    formPage.statusLabel.setText (error, juce::dontSendNotification);
    if (error.isNotEmpty())
        showDisplayMessage (error);
}

void LoginLayout::updateRunningState()
{
    // Only the button changes: laying the form out again would put the placeholders back.
    // The button keeps its full look (a disabled one all but vanishes); a press while it runs sends nothing.
    formPage.connecting = formCall.isRunning();
    // The flag is kept on the form so that a later layout in either mode picks the same button
    // text.
    formPage.submitButton.setButtonText (
        formPage.connecting ? connectingText() : juce::String (formPage.isSignUpMode() ? "Register" : "Login"));

    auto& google = choicePage.googleButton;
    google.setEnabled (! browserCall.isRunning());
    google.setTooltip (browserCall.isRunning() ? connectingText() : juce::String());
}

void LoginLayout::startBrowserSignIn()
{
    if (signInManager == nullptr)
    {
        // Not owned: the manager lives until shutdown (it is deleted with the other shutdown objects).
        auto* manager = new PartnerLoginManager();
        manager->addChangeListener (this);
        signInManager = manager;
    }

    choicePage.statusLabel.setText ({}, juce::dontSendNotification);

    // Port 0 after a failed start means that no local port could be had; any other port points to
    // the browser.
    if (! signInManager->startGoogleLogin())
    {
        showDisplayMessage (signInManager->getPort() == 0 ? "Browser sign-in needs a free local port (8080 to 8085)"
                                                          : "Could not open the web browser");
        return;
    }

    // The browser takes over; the account window floats on the desktop, hidden, until reopened.
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
    {
        FloatingWindows::add (window);
        window->setVisible (false);
    }
}

void LoginLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* manager = signInManager.get();
    if (manager == nullptr || source != manager)
        return;

    const auto code = manager->getAuthorisationCode();
    // A code is exchanged only while no exchange runs, so a second message from the manager
    // meanwhile does not send the same code again.
    if (code.isNotEmpty() && ! browserCall.isRunning())
    {
        // An authorisation code can be exchanged only with the redirect address and code verifier
        // of its own request, so they are read together and copied.
        const auto redirect = manager->getRedirectUri();
        const auto verifier = manager->getCodeVerifier();
        browserCall.start (
            [this, code, redirect, verifier]() -> ServiceCall::ReplyStep
            {
                API_Adaptor client;
                const auto reply = client.googleLogin (code, redirect, verifier);
                return [this, reply] { applyBrowserReply (reply); };
            });
        return;
    }

    if (sharedData->isLoggedIn())
        sendChangeMessage();
}

// Sorts replies as applyFormReply does, but also has to close the manager's run and bring back the
// hidden window. The account data were not cleared beforehand, so a failed attempt leaves an
// earlier sign-in in place.
void LoginLayout::applyBrowserReply (const juce::ValueTree& reply)
{
    auto* manager = signInManager.get();

    if (! reply.isValid())
    {
        failBrowserSignIn ("The service did not answer.", "Browser sign-in failed: the service did not answer");
        showStatus (connectionErrorText);
    }
    else if (reply.hasProperty ("id"))
    {
        // Merged first, because the user name handed on below is read from the shared data.
        sharedData->mergeUserData (reply);
        // With a token the run goes on in the manager; without one it is ended here.
        const auto ssoToken = reply["sso_token"].toString();
        if (manager != nullptr && ssoToken.isNotEmpty())
            manager->setToken (ssoToken, sharedData->getUserName());
        else if (manager != nullptr)
            manager->endRun();

        // The window went away while the browser had the sign-in: it comes back, showing the account.
        if (sharedData->isLoggedIn())
        {
            if (auto* window = findParentComponentOfClass<SettingsWindow>())
            {
                window->setVisible (true);
                window->toFront (true);
            }
            showDisplayMessage ("Signed in as " + sharedData->getUserName());
        }
    }
    else
    {
        failBrowserSignIn ("The service did not accept the sign-in.",
                           "Browser sign-in failed: the service did not accept it");
        showStatus (loginFailedText);
    }

    // Reached after every outcome: a failure sends a message too if an earlier account is still
    // logged in.
    if (sharedData->isLoggedIn())
        sendChangeMessage();
}

// Reports a failure in two places: pageText goes to the manager for the page in the browser,
// panelText to the line on the choice page.
void LoginLayout::failBrowserSignIn (const juce::String& pageText, const juce::String& panelText)
{
    // The page's next poll gets the failure, after which the run ends as after a token.
    if (auto* manager = signInManager.get())
        manager->failRun (pageText);

    choicePage.statusLabel.setText (panelText, juce::dontSendNotification);

    // The window went away while the browser had the sign-in: it comes back, saying what went wrong.
    if (auto* window = findParentComponentOfClass<SettingsWindow>())
    {
        window->setVisible (true);
        window->toFront (true);
    }
}

// A field left empty gets its placeholder back; no notification is sent, so this method is not
// called again by its own change.
void LoginLayout::labelTextChanged (juce::Label* label)
{
    if (auto* field = dynamic_cast<FormField*> (label); field != nullptr && field->getText().isEmpty())
        field->setText (field->placeholder, juce::dontSendNotification);
}

void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    if (auto* field = dynamic_cast<FormField*> (label); field != nullptr && field->password)
        editor.setPasswordCharacter ('*');
}
