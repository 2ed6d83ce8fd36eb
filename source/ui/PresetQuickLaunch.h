#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The row of ten favourite-preset slots under the top bar: a click on an empty slot stores the current
    preset in it, a click on a filled slot loads that preset, a click on its "x" (the right 25 px)
    empties it. The slots come from the processor (again when its stored slots arrive with the settings,
    for slots not changed here) and go back to it when the row is destroyed: all of them once the row has
    the stored names, else only those changed here. As many slots show as fit (width / 100, 4..10).
    Message thread. */
class PresetQuickLaunch : public ColorShiftingComponent, private juce::ChangeListener
{
public:
    static constexpr int numSlots = 10;

    /** One slot; it repaints when the processor changes, so the current-preset highlight follows
        loads made elsewhere. */
    class PresetButton : public ColorShiftingComponent, public juce::AudioProcessorListener
    {
    public:
        PresetButton (InternalPlugin* processor, const juce::String& presetName);
        ~PresetButton() override;

        juce::String presetName;
        /** Set once a click here changed the name. */
        bool changedHere = false;

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    private:
        /** True while the mouse lies over the slot's right 25 px. */
        bool isOverRemove() const;

        InternalPlugin* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    PresetButton& getSlot (int i) { return *buttons[i]; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    InternalPlugin* processor;
    juce::OwnedArray<PresetButton> buttons;
    /** The slots were read after the processor's stored names arrived: the row may write all of them back. */
    bool hasStoredNames = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
