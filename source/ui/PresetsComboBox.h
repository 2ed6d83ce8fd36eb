#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/ColorShiftingComponent.h"

/** The preset selector of the top bar: shows the processor's current preset ("*name*" in a turned
    hue while the state differs from the last preset load or save: InternalPlugin::isPresetChanged, whose
    turns it follows) and on a click pops up one sub-menu
    per preset pack of the product ("No Pack" for presets outside the packs) whose items load presets
    through the processor. A processor that is not an InternalPlugin gets its programs listed instead.
    The processor's load/save lock is only tried, so a running load never blocks the editor.
    Message thread. */
class PresetsComboBox : public ColorShiftingComponent, public juce::AudioProcessorListener, public juce::ChangeListener
{
public:
    /** processor may be null (the box then only shows " presets "). */
    explicit PresetsComboBox (juce::AudioProcessor* processor);
    ~PresetsComboBox() override;

    /** Rebuilds the text and the menu; nothing until the box is ready to paint. */
    void refresh();
    /** refresh from a posted call (dropped when the box is gone). */
    void refreshAsync();

    const juce::String& getText() const noexcept { return text; }
    const juce::PopupMenu& getMenu() const noexcept { return menu; }
    juce::PopupMenu::Options getPopupOptions();
    void showPopup();
    /** A menu result: 0 or less does nothing, else loads preset (or program) result - 1. */
    void handleMenuResult (int result);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void refreshProgramMenu();

    juce::PopupMenu menu;
    juce::AudioProcessor* processor = nullptr;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};
