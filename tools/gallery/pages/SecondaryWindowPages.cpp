// Gallery pages of the secondary windows as the editor opens them ("Audio & Midi", "My Account", the preset
// browser, "Save Preset"), each over the editor at its own size and dragged to 1.37 times it, the window
// pictured in the page at the place and size it opened with, over the dimmed editor.

#include "GalleryPage.h"
#include "GalleryShell.h"

#include "core/shared/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "support/GuiFixture.h"

namespace
{
/** The backdrop's dimming, drawn over the editor inside the page. */
struct Dimming : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black.withAlpha (0.7f)); }
};

/** An editor at share times its own width, centred in the page, and the window it opened. */
struct EditorWithWindowPage : juce::Component
{
    EditorWithWindowPage (float editorShare, int pageWidth, int pageHeight) : share (editorShare)
    {
        MySharedData::getInstance()->getSettings (processor.getName()).removeProperty ("width", nullptr);
        editor.reset (dynamic_cast<AP_Editor*> (processor.createEditor()));
        addAndMakeVisible (*editor);
        setSize (pageWidth, pageHeight);
    }

    ~EditorWithWindowPage() override { editor.reset(); }

    void resized() override
    {
        const auto w = (int) std::round ((float) editor->getLayout().getWidth() * share);
        editor->setSize (w, editor->getHeight());
        editor->setCentrePosition (getLocalBounds().getCentre());
        dimming.setBounds (getLocalBounds());
    }

    /** Opens a window from the editor (open) and shows a picture of it, at the place and size it opened with,
        over the dimmed editor; then closes it (a window off the page's peer would float away). */
    void openWindow (const std::function<void (AP_Layout&)>& open, float pictureScale)
    {
        open (editor->getLayout());
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                if (auto* hosted = dynamic_cast<SettingsWindow*> (screen->getHosted()))
                {
                    picture.setImage (hosted->createComponentSnapshot (hosted->getLocalBounds(), true, pictureScale));
                    picture.setImagePlacement (juce::RectanglePlacement::stretchToFit);
                    addAndMakeVisible (dimming);
                    addAndMakeVisible (picture);
                    // Its own size in the page: a page drawn at scale 2 stands for a display at scale 2, where
                    // the window is scaled with everything else.
                    picture.setBounds (hosted->getLocalBounds().withCentre (
                        getLocalPoint (nullptr, hosted->getScreenBounds().getCentre())));
                    delete screen;
                    return;
                }
    }

    float share;
    TestProcessor processor { sampleShellSetup ("Gallery Windows", false) };
    std::unique_ptr<AP_Editor> editor;
    Dimming dimming;
    juce::ImageComponent picture;
};

/** The page's preparation that opens a window through open. */
std::function<void (TestWindow&, juce::Component&)> opening (std::function<void (AP_Layout&)> open)
{
    return [open] (TestWindow& window, juce::Component& c)
    {
        // The whole page on the display, so the window lands centred on the editor rather than pushed inside
        // the display's edge.
        window.getWindow().setTopLeftPosition (0, 0);
        static_cast<EditorWithWindowPage&> (c).openWindow (open, window.getScale());
    };
}

void openAudioMidi (AP_Layout& layout)
{
    layout.handleMenuResult (2);
}

void openAccount (AP_Layout& layout)
{
    layout.handleMenuResult (1);
}

void openBrowser (AP_Layout& layout)
{
    layout.buttonClicked (&layout.browseButton);
}

void openSave (AP_Layout& layout)
{
    layout.buttonClicked (&layout.saveButton);
}

/** A page (width x height) of the editor at share times its size with a window open. */
GalleryPage windowPage (const char* name, const char* description, float share, int width, int height,
                        void (*open) (AP_Layout&))
{
    return {
        name,          description,
        width,         height,
        1.0f,          [share, width, height] { return std::make_unique<EditorWithWindowPage> (share, width, height); },
        opening (open)
    };
}

const GalleryPageRegistration
    audioMidiAt1 (windowPage ("window_audio_midi",
                              "\"Audio & Midi\" opened from the editor at its own size: scale "
                              "1.25, centred on the editor, sized to its controls",
                              1.0f, 760, 720, openAudioMidi));
const GalleryPageRegistration
    audioMidiAt137 (windowPage ("window_audio_midi_editor_1_37",
                                "\"Audio & Midi\" opened from the editor dragged to 1.37 times "
                                "its size: the window at 1.37 x 1.25, centred on the editor",
                                1.37f, 960, 900, openAudioMidi));
const GalleryPageRegistration accountAt1 (windowPage ("window_account",
                                                      "\"My Account\" (signed out: the sign-in panel) opened from the "
                                                      "editor at its own size",
                                                      1.0f, 1100, 760, openAccount));
const GalleryPageRegistration
    accountAt137 (windowPage ("window_account_editor_1_37",
                              "\"My Account\" opened from the editor dragged to 1.37 times its "
                              "size",
                              1.37f, 1500, 1040, openAccount));
const GalleryPageRegistration browserAt1 (windowPage ("window_preset_browser",
                                                      "The preset browser opened from the editor at its own size", 1.0f,
                                                      800, 1100, openBrowser));
const GalleryPageRegistration
    browserAt137 (windowPage ("window_preset_browser_editor_1_37",
                              "The preset browser opened from the editor dragged to 1.37 times "
                              "its size",
                              1.37f, 1060, 1480, openBrowser));
const GalleryPageRegistration saveAt1 (windowPage ("window_preset_save",
                                                   "\"Save Preset\" opened from the editor at its own size", 1.0f, 760,
                                                   720, openSave));
const GalleryPageRegistration saveAt137 (windowPage ("window_preset_save_editor_1_37",
                                                     "\"Save Preset\" opened from the editor dragged to 1.37 times its "
                                                     "size",
                                                     1.37f, 980, 940, openSave));
} // namespace
