#pragma once

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "core/parameters/MidiParam.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/MetronomeWidget.h"

class ColorShifter;
class InternalPlugin;
class NotificationScreen;
class PresetQuickLaunch;
class PresetsComboBox;
class QM_Button;
class SettingsWindow;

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
    /** Components and panels that layers above this one provide. Each is looked up when needed;
        while one is not set, the bar goes without that component or window. */
    struct Hooks
    {
        using Factory = std::function<juce::Component*(InternalPlugin&)>;

        Factory createModRack;       ///< the modulation rack
        Factory createAccountPanel;  ///< "My Account"
        Factory createPresetBrowser; ///< the preset browser
        Factory createPresetSave;    ///< the preset save form
    };

    // Upward hook AP_Layout::hooks: set only in editors/ModRow.cpp, account/AccountPanelHook.cpp, browser/PresetBrowserHooks.cpp
    /** The process-wide hooks, filled by installUpwardHooks (standalone/UpwardHooks.h). Message thread. */
    static Hooks& hooks();

    /** Takes ownership of panel (may be null); processor outlives the layout. */
    AP_Layout (juce::Component* panel, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    void setPresetControlsVisible (bool shouldBeVisible);
    void setAutomationButtonVisible (bool shouldBeVisible);
    /** Shows a message of the processor's presets in a bubble under the refresh button, for noticeMs or
        until the next click anywhere. */
    void showNotice (const juce::String& text);
    static constexpr int noticeMs = 12000;

    /** Shows the refresh of presetName from the server as running (the refresh button dimmed and
        disabled, its tooltip saying so), or none running for an empty name. The timer follows the
        processor's refresh of its current preset; its end shows as a notice (done or why it failed). */
    void showRefreshRunning (const juce::String& presetName);
    /** The preset whose refresh the bar shows as running (empty: none). */
    const juce::String& getRefreshShownRunning() const noexcept { return refreshShownRunning; }
    /** What the bar says while presetName is refreshed. */
    static juce::String refreshingText (const juce::String& presetName);

    /** Opens the audio and MIDI settings; only in the standalone program (or an undefined wrapper). */
    void showAudioSettings();

    /** Shows content (owned from then on) in a secondary window with that title over a backdrop, centred on
        the editor, at windowScale times the editor's scale (and following it while open); the window closes
        with the processor. Nothing when content is null. */
    void openWindow (juce::Component* content, const juce::String& title);
    /** "My Account" for a processor: in its editor's layout when one shows, else as a window of its own at
        the scale the processor's editor last had (which an editor opened later makes it follow). */
    static void openAccountWindow (InternalPlugin& processor);
    /** The scale the processor's editor last drew at (1 when it had none yet). Message thread. */
    static float lastEditorScaleOf (const InternalPlugin& processor);
    /** The secondary windows' scale at an editor scale of 1. */
    static constexpr float windowScale = 1.25f;
    /** The scale the editor draws the layout at (1 unscaled and in the mini view). */
    float getEditorScale() const;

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
    /** Opacity of the noise grain at a physical pixel scale; 0 where it is left out (above 2.5). */
    static float noiseOpacity (float pixelScale);

    float baseWidth = 300.0f, baseHeight = 200.0f;
    bool miniView = false;
    bool lightingDirty = true;
    int displayState = 0;

    std::unique_ptr<juce::Component> processorComponent;
    std::unique_ptr<NotificationScreen> notificationScreen;
    /** The last message of showNotice (made on first use). */
    std::unique_ptr<juce::BubbleMessageComponent> noticeBubble;
    juce::String noticeText;
    juce::String refreshShownRunning;
    MetronomeWidget metronome;
    std::unique_ptr<QM_Button> powerButton, liveButton;
    std::unique_ptr<juce::Component> modRack;
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    std::unique_ptr<PresetsComboBox> presetCombo;
    juce::DrawableButton automationButton { "Automation Tools", juce::DrawableButton::ImageFitted };
    juce::DrawableButton favouritesButton { "favorites", juce::DrawableButton::ImageFitted };
    juce::TextButton nextButton { ">" }, previousButton { "<" };
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageFitted };

    /** The colour picker while it is open (it deletes itself when it loses the focus). */
    ColorShifter* getColourPicker() const noexcept;

private:
    void setUpIcons();
    /** Brings the refresh button in line with the processor's refresh of its current preset; a refresh
        that has just started also shows its notice. */
    void followRefresh();
    void rebuildLighting();
    void drawLightAndGrain (juce::Graphics& g);
    /** Gives the open secondary windows the editor's current scale. */
    void updateWindowScales();

    InternalPlugin* processor;
    bool showPresetControls = true;
    juce::Image lightingImage;
    /** The light stretched over the layout with the grain over it, at the screen's resolution (overlayScale). */
    juce::Image overlayImage;
    float overlayScale = 0.0f;
    int lastScreenX = 0, lastScreenY = 0;
    float pixelScale = 1.0f;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::Component::SafePointer<juce::Component> colourPicker;
    /** The secondary windows this layout opened, which follow the editor's scale. */
    juce::Array<juce::Component::SafePointer<SettingsWindow>> openWindows;
    /** Parameters that a key press reached and whose release is still due. */
    juce::Array<juce::WeakReference<MidiParam>> keyPressedParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
