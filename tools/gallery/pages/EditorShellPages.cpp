// Gallery pages of the editor shell: the top bar over a processor panel, plain, scaled, with the
// effect off and Live on, and with the favourites row and the rack places open.

#include "GalleryPage.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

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
        g.drawText ("processor panel " + juce::String (getWidth()) + " x " + juce::String (getHeight()),
                    getLocalBounds(), juce::Justification::centred);
    }
};

class GalleryProcessor : public InternalPlugin
{
public:
    GalleryProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        params.add (&enabledParam);
        params.add (&mixParam);
        params.add (&liveParam);
        registerParameters();
    }

    const juce::String getName() const override { return "Gallery Shell"; }
    void prepare (double, int) override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    juce::Component* createUIComponent() override
    {
        auto* panel = new SamplePanel();
        panel->setSize (600, 320);
        return panel;
    }
};

/** Owns the processor and its editor (the editor goes first). */
struct ShellPage : juce::Component
{
    ShellPage (float enabled, float live, bool favourites)
    {
        auto settings = MySharedData::getInstance()->getSettings (processor.getName());
        settings.removeProperty ("width", nullptr);
        processor.enabledParam.setNormalisedValue (enabled, false);
        processor.liveParam.setNormalisedValue (live, false);
        editor.reset (dynamic_cast<AP_Editor*> (processor.createEditor()));
        addAndMakeVisible (*editor);
        if (favourites)
            editor->getLayout().favouritesButton.setToggleState (true, juce::sendNotificationSync);
        setSize (editor->getWidth(), editor->getHeight());
    }

    ~ShellPage() override { editor.reset(); }

    void resized() override { editor->setBounds (getLocalBounds()); }

    GalleryProcessor processor;
    std::unique_ptr<AP_Editor> editor;
};

const GalleryPageRegistration shellPage ({ "editor_shell", "Editor shell: top bar over a 600 x 320 panel, effect on",
                                           608, 353, 1.0f,
                                           [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); } });

const GalleryPageRegistration shellPage2 ({ "editor_shell_x2", "Editor shell at scale 2, effect on", 608, 353, 2.0f,
                                            [] { return std::make_unique<ShellPage> (1.0f, 0.0f, false); } });

const GalleryPageRegistration shellOff ({ "editor_shell_off", "Editor shell with the effect off (dimmed, red outline)",
                                          608, 353, 1.0f,
                                          [] { return std::make_unique<ShellPage> (0.0f, 0.0f, false); } });

const GalleryPageRegistration shellLive ({ "editor_shell_live",
                                           "Editor shell in Live mode with the favourites row open", 608, 390, 1.0f,
                                           [] { return std::make_unique<ShellPage> (0.0f, 1.0f, true); } });
} // namespace
