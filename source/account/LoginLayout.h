#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

#include "online/PartnerLoginManager.h"
#include "online/ServiceCall.h"

class MySharedData;

/** A button showing an image at its right and its name at its left, over the shared button body. */
class LoginImageButton : public juce::ImageButton
{
public:
    explicit LoginImageButton (const juce::String& nameText);
    void paint (juce::Graphics& g) override;

    /** The inner area's part that the image is drawn into (empty without an image). */
    juce::Rectangle<float> getImageArea() const;

private:
    juce::String nameText;
};

/*  The panel shown while nobody is signed in. Page 0 offers the two ways in (the vendor's account and
    the browser sign-in through Google); page 1 is an e-mail and password form in sign-up or log-in mode.
    Pages slide sideways when a button switches them.

    The form and the browser sign-in's code exchange call the service off the message thread (a
    ServiceCall each); while one runs its button says "Connecting…" and a second press sends nothing.
    A reply carrying "id" is merged into the shared account data, any other reply shows "Login Failed",
    and no reply at all shows "Connection Error", as a toast and on the form's status line, which keeps
    the last error until the next attempt. A failed code exchange also says so on the browser's page and
    under the choice page's buttons, and the account window comes back. The browser sign-in runs through a PartnerLoginManager that the panel creates on
    first use and never deletes (it lives until shutdown); leaving, the panel ends its run. A change
    message follows every attempt that produced account data. Password fields never show their text.
    Message thread only.
*/
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    LoginLayout();
    ~LoginLayout() override;

    void visibilityChanged() override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void labelTextChanged (juce::Label* label) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;

    /** Places the pages for the page shown, sliding them when animate is true. */
    void showPage (bool animate);
    int getPage() const noexcept { return page; }

    /** Sends the form (the submit button's action). */
    void submitForm();
    /** Starts the browser sign-in (the Google button's action). */
    void startBrowserSignIn();

    /** An editable form field; a password field never paints its text and edits behind "*". */
    class FormField : public juce::Label
    {
    public:
        FormField (const juce::String& componentName, const juce::String& placeholder, bool password);
        void paint (juce::Graphics& g) override;
        const juce::String placeholder;
        const bool password;

    protected:
        juce::TextEditor* createEditorComponent() override;
    };

    class PartnerContainer : public juce::Component
    {
    public:
        PartnerContainer();
        void paint (juce::Graphics& g) override;
        void resized() override;

        LoginImageButton googleButton { "Google" };
        LoginImageButton vendorButton { "Quillmere" };
        /** Why the last browser sign-in failed, under the buttons (empty once a new one starts). */
        juce::Label statusLabel;
    };

    class LoginFormContainer : public juce::Component
    {
    public:
        LoginFormContainer();
        void lookAndFeelChanged() override;
        void parentHierarchyChanged() override;
        void resized() override;

        bool isSignUpMode() const { return signUpSwitch.getToggleState(); }
        juce::Array<FormField*> getFields() { return { &emailField, &userField, &passwordField, &confirmField }; }

        FormField emailField { {}, "email", false };
        FormField userField { {}, "username or email", false };
        FormField passwordField { "password", "password", true };
        FormField confirmField { "password confirm", "password (confirm)", true };
        juce::TextButton signUpSwitch { "Sign Up" };
        juce::TextButton loginSwitch { "Login" };
        juce::TextButton submitButton { "Login" };
        juce::TextButton backButton { "< Back" };
        /** The last attempt's error, under the submit button. */
        juce::Label statusLabel;
        /** True while the form's request runs (the submit button then says "Connecting…"). */
        bool connecting = false;
    };

    PartnerContainer& getChoicePage() noexcept { return choicePage; }
    LoginFormContainer& getFormPage() noexcept { return formPage; }
    /** The browser sign-in of this panel; null before the Google button was first pressed. */
    PartnerLoginManager* getSignInManager() const;

    /** True while the form's request or the browser sign-in's code exchange runs. */
    bool isConnecting() const noexcept { return formCall.isRunning() || browserCall.isRunning(); }

    static constexpr int slideMs = 400;
    static juce::String connectingText();
    static constexpr const char* loginFailedText = "Login Failed";
    static constexpr const char* connectionErrorText = "Connection Error";

private:
    /** Puts every field's placeholder back (without notification). */
    void resetFields();
    void applyFormReply (const juce::ValueTree& reply);
    void applyBrowserReply (const juce::ValueTree& reply);
    /** The code exchange failed: the browser's page and the choice page say why, the window comes back. */
    void failBrowserSignIn (const juce::String& pageText, const juce::String& panelText);
    /** Puts error on the status line (empty clears it) and, when there is one, raises it as a toast. */
    void showStatus (const juce::String& error);
    void updateRunningState();

    std::shared_ptr<MySharedData> sharedData;
    PartnerContainer choicePage;
    LoginFormContainer formPage;
    juce::WeakReference<PartnerLoginManager> signInManager;
    int page = 0;
    // Last: they go first, cancelling their requests before anything a reply would touch.
    ServiceCall formCall, browserCall;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
