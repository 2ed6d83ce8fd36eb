#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/AutoMod.h"

/** Editor of an empty modulator slot: six type buttons ("adsr", "lfo", "Audio", "env fol", "Seq",
    "Curve") in a 3 x 2 grid of squares. A click asks for a modulator of that type through
    onTypeChosen, which the rack sets to call InternalPlugin::replaceMod for the slot; the rack then
    replaces this editor, so the handler must not touch it after the call. Message thread. */
class BlankModUI : public juce::Component
{
public:
    explicit BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> modulator);
    ~BlankModUI() override;

    /** Called with the chosen type id (3, 1, 8, 2, 4 or 6). */
    std::function<void (int typeId)> onTypeChosen;

    AutoMod* getModulator() const noexcept { return modulator.get(); }
    /** The type buttons, in grid order. */
    int getNumTypeButtons() const noexcept { return (int) buttons.size(); }
    juce::TextButton* getTypeButton (int index) const;

    void resized() override;

    /** Button texts and type ids, in grid order. */
    static constexpr int numTypes = 6;
    static const char* const typeNames[numTypes];
    static const int typeIds[numTypes];

private:
    juce::ReferenceCountedObjectPtr<AutoMod> modulator;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
