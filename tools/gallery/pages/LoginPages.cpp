// Gallery pages of the sign-in panel at the size the profile section gives it (400 x 200): "login-choice"
// (the two ways in), "login-signup" (the form in sign-up mode, filled in, passwords masked), "login-form"
// (log-in mode, untouched, showing its placeholders), "login-connecting" (log-in mode while the request
// runs: the button says "Connecting…"; a press then sends nothing) and "login-failed" (log-in mode after a refused
// attempt: the error stays under the button; the "Login Failed" toast is drawn below the panel as it
// would appear over the screen); "login-browser-failed" (the two ways in after a browser sign-in whose code
// exchange failed: why, under the buttons).

#include "GalleryPage.h"

#include "account/LoginLayout.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

namespace
{
struct LoginPage : juce::Component
{
    enum class Show
    {
        choice,
        signUp,
        form,
        connecting,
        failed,
        browserFailed
    };

    explicit LoginPage (Show show)
    {
        addAndMakeVisible (panel);
        auto& form = panel.getFormPage();

        if (show == Show::failed)
        {
            DisplayWindow toast ("Login Failed");
            toastImage = toast.createComponentSnapshot (toast.getLocalBounds(), true, 1.0f);
        }

        setSize (400, show == Show::failed ? 280 : 200);

        if (show == Show::browserFailed)
            panel.getChoicePage().statusLabel.setText ("Browser sign-in failed: the service did not answer",
                                                       juce::dontSendNotification);

        if (show == Show::choice || show == Show::browserFailed)
            return;

        panel.buttonClicked (&panel.getChoicePage().vendorButton);
        panel.showPage (false);

        if (show == Show::signUp)
        {
            panel.buttonClicked (&form.signUpSwitch);
            form.emailField.setText ("ann@example.com", juce::dontSendNotification);
            form.userField.setText ("ann", juce::dontSendNotification);
            form.passwordField.setText ("secret", juce::dontSendNotification);
            form.confirmField.setText ("secret", juce::dontSendNotification);
        }
        else if (show == Show::failed || show == Show::connecting)
        {
            form.userField.setText ("ann", juce::dontSendNotification);
            form.passwordField.setText ("wrong-password", juce::dontSendNotification);
        }

        // The states a request leaves behind, set as the panel sets them (no service is asked here).
        if (show == Show::connecting)
        {
            form.connecting = true;
            form.submitButton.setButtonText (LoginLayout::connectingText());
        }
        else if (show == Show::failed)
        {
            form.statusLabel.setText (LoginLayout::loginFailedText, juce::dontSendNotification);
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        if (toastImage.isValid())
            g.drawImageAt (toastImage, (getWidth() - toastImage.getWidth()) / 2, 210);
    }

    void resized() override { panel.setBounds (0, 0, getWidth(), 200); }

    LoginLayout panel;
    juce::Image toastImage;
};

GalleryPage loginPage (const char* name, const char* description, LoginPage::Show show)
{
    return { name, description,
             400,  show == LoginPage::Show::failed ? 280 : 200,
             1.0f, [show] { return std::make_unique<LoginPage> (show); } };
}

const GalleryPageRegistration choicePage (loginPage ("login-choice",
                                                     "Sign-in panel: the vendor account and Google buttons",
                                                     LoginPage::Show::choice));
const GalleryPageRegistration signUpPage (loginPage ("login-signup",
                                                     "Sign-in panel: sign-up form, filled in, passwords masked",
                                                     LoginPage::Show::signUp));
const GalleryPageRegistration formPage (loginPage ("login-form", "Sign-in panel: log-in form with its placeholders",
                                                   LoginPage::Show::form));
const GalleryPageRegistration connectingPage (loginPage ("login-connecting",
                                                         "Sign-in panel while the log-in request runs",
                                                         LoginPage::Show::connecting));
const GalleryPageRegistration failedPage (
    loginPage ("login-failed", "Sign-in panel after a refused log-in: the error under the button, and its toast",
               LoginPage::Show::failed));
const GalleryPageRegistration browserFailedPage (loginPage (
    "login-browser-failed", "Sign-in panel after a browser sign-in whose code exchange failed: why, under the buttons",
    LoginPage::Show::browserFailed));
} // namespace
