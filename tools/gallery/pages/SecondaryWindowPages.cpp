// Gallery pages of the secondary windows as the editor opens them: "Audio & Midi" over the editor at its
// own size and dragged to 1.37 times it, each window pictured in the page at the place and size it opened
// with, over the dimmed editor.

#include "GalleryPage.h"

#include "core/shared/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "support/GuiFixture.h"
#include "support/TestProcessor.h"

namespace
{
/** A stand-in panel: a shaded box with its size written in it. */
struct SamplePanel : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (StyleSheet::panelColourId));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (14.0f));
        g.drawText ("processor panel", getLocalBounds(), juce::Justification::centred);
    }
};

TestProcessor::Setup windowShellSetup()
{
    TestProcessor::Setup s;
    s.name = "Gallery Windows";
    s.knobs = 0;
    s.panel = []
    {
        auto* panel = new SamplePanel();
        panel->setSize (600, 320);
        return static_cast<juce::Component*> (panel);
    };
    return s;
}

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

    /** Opens "Audio & Midi" from the editor's menu and shows a picture of its window, at the place and size it
        opened with, over the dimmed editor; then closes it (a window off the page's peer would float away). */
    void openAudioSettings (float pictureScale)
    {
        editor->getLayout().handleMenuResult (2);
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
    TestProcessor processor { windowShellSetup() };
    std::unique_ptr<AP_Editor> editor;
    Dimming dimming;
    juce::ImageComponent picture;
};

void openAudioSettings (TestWindow& window, juce::Component& c)
{
    // The whole page on the display, so the window lands centred on the editor rather than pushed inside the
    // display's edge.
    window.getWindow().setTopLeftPosition (0, 0);
    static_cast<EditorWithWindowPage&> (c).openAudioSettings (window.getScale());
}

const GalleryPageRegistration audioMidiAt1 ({ "window_audio_midi",
                                              "\"Audio & Midi\" opened from the editor at its own size: scale "
                                              "1.25, centred on the editor, sized to its controls",
                                              760, 720, 1.0f,
                                              [] { return std::make_unique<EditorWithWindowPage> (1.0f, 760, 720); },
                                              openAudioSettings });

const GalleryPageRegistration audioMidiAt137 ({ "window_audio_midi_editor_1_37",
                                                "\"Audio & Midi\" opened from the editor dragged to 1.37 times its "
                                                "size: the window at 1.37 x 1.25, centred on the editor",
                                                960, 900, 1.0f,
                                                [] { return std::make_unique<EditorWithWindowPage> (1.37f, 960, 900); },
                                                openAudioSettings });
} // namespace
