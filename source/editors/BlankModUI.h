#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

/** Editor of an empty modulator slot: six type buttons ("adsr", "lfo", "Audio", "env fol", "Seq",
    "Curve") in a 3 x 2 grid of squares. A button turns the slot into a modulator of its type through
    the nearest ModRow's processor (InternalPlugin::replaceMod); the rack then replaces this editor.
    Outside a rack, or for a modulator no longer in the processor's list, a button does nothing.
    Message thread. */
class BlankModUI : public ColorShiftingComponent
{
public:
    /** One type button: the type's short name over its icon on a dark box. Paints nothing below
        20 x 20 px (it still takes clicks). */
    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& text, const juce::Path& iconPath);
        ~ModTypeSelector() override;

        void paint (juce::Graphics& g) override;

    private:
        juce::DrawablePath icon;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModTypeSelector)
    };

    explicit BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> modulator);
    ~BlankModUI() override;

    AutoMod* getModulator() const noexcept { return modulator.get(); }
    int getNumTypeButtons() const noexcept { return (int) buttons.size(); }
    /** The type buttons, in grid order; nullptr outside 0..5. */
    ModTypeSelector* getTypeButton (int index) const;

    /** Asks the rack's processor for a modulator of typeId in this editor's slot (a button's click). */
    void chooseType (int typeId);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Button texts and type ids, in grid order. */
    static constexpr int numTypes = 6;
    static const char* const typeNames[numTypes];
    static const int typeIds[numTypes];

private:
    juce::ReferenceCountedObjectPtr<AutoMod> modulator;
    std::vector<std::unique_ptr<ModTypeSelector>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
