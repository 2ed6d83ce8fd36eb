#pragma once

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/MidiParam.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;
class QM_Button;

/*  The top bar and body of every editor: a 21 px bar of buttons (power, Live, automation tools,
    previous/preset/next, browse, save, refresh, favourites, settings menu), the processor's panel
    below it, an optional favourites row between them and an optional modulation rack under the panel.
    Owns the panel and sizes itself around it; draws the background, the Live/off glow and the light
    overlay; opens the editor's secondary windows. Message thread.
*/
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener,
                  public juce::AudioProcessorListener,
                  public juce::Timer
{
public:
    /** Components and windows that other parts of the program provide. Each is looked up when
        needed; while one is not set, the bar goes without that component or window. */
    struct Hooks
    {
        using Factory = std::function<juce::Component*(InternalPlugin&)>;

        Factory createPresetCombo;   ///< the preset combo box
        Factory createModRack;       ///< the modulation rack
        Factory createQuickLaunch;   ///< the favourite-preset row
        Factory createAccountPanel;  ///< "My Account"
        Factory createPresetBrowser; ///< the preset browser
        Factory createPresetSave;    ///< the preset save form
        /** Creates the colour picker for the seed colour. */
        std::function<juce::Component*(juce::Colour seed)> createColourPicker;
        /** Shows content (ownership passed) in a secondary window with that title and scale. */
        std::function<void (juce::Component* content, const juce::String& title, float scale)> openWindow;
    };

    /** The process-wide hooks. Message thread. */
    static Hooks& hooks();

    /** Takes ownership of panel (may be null); processor outlives the layout. */
    AP_Layout (juce::Component* panel, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    void setPresetControlsVisible (bool shouldBeVisible);
    void setAutomationButtonVisible (bool shouldBeVisible);
    /** Opens the audio and MIDI settings; only in the standalone program (or an undefined wrapper). */
    void showAudioSettings();

    /** The settings menu as the menu button shows it (ids as handleMenuResult takes them). */
    juce::PopupMenu buildSettingsMenu();
    void handleMenuResult (int id);
    /** Whether "Audio & Midi" belongs to the menu: a standalone or undefined wrapper. */
    bool isStandaloneWrapper() const;

    juce::Component* getProcessorComponent() const noexcept { return processorComponent.get(); }
    InternalPlugin* getProcessor() const noexcept { return processor; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    void comboBoxChanged (juce::ComboBox*) override {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** Light strength of the overlay's outer colour for a layout width. */
    static float lightStrength (int width);

    float baseWidth = 300.0f, baseHeight = 200.0f;
    bool miniView = false;
    bool lightingDirty = true;
    int displayState = 0;

    std::unique_ptr<juce::Component> processorComponent;
    std::unique_ptr<QM_Button> powerButton, liveButton;
    std::unique_ptr<juce::Component> modRack, quickLaunch, presetCombo;
    juce::DrawableButton automationButton { "Automation Tools", juce::DrawableButton::ImageFitted };
    juce::DrawableButton favouritesButton { "favorites", juce::DrawableButton::ImageFitted };
    juce::TextButton nextButton { ">" }, previousButton { "<" };
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageFitted };

private:
    void openPanel (juce::Component* content, const juce::String& title);
    void setUpIcons();
    void rebuildLighting();

    InternalPlugin* processor;
    bool showPresetControls = true;
    juce::Image lightingImage;
    int lastScreenX = 0, lastScreenY = 0;
    float pixelScale = 1.0f;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::Component> colourPicker;
    /** Parameters that a key press reached and whose release is still due. */
    juce::Array<juce::WeakReference<MidiParam>> keyPressedParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
