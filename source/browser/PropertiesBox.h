#pragma once

#include "core/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"

/*  The preset browser's details strip: one line naming the focused result (title, its pack and its author)
    and, for a preset, a "Load" button that loads it into the processor (presets by name; clips hand their
    cached file to the processor, or are downloaded first). Message thread.
*/
class PropertiesBox : public ColorShiftingComponent, public juce::Button::Listener
{
public:
    /** The processor may be null (the strip then loads nothing); it must outlive the strip. */
    explicit PropertiesBox (InternalPlugin* processor);

    /** Shows item (a copy of a result, or an empty tree); "Load" shows for an item with a preset name or
        title, or of type "preset" (any case). */
    void setItem (juce::ValueTree newItem);
    const juce::ValueTree& getItem() const noexcept { return item; }

    /** The line the strip shows for an item: its title, then "     Pack: " and its pack (its own "pack",
        else its parent's "name"), then "     By: " and its producer, artist or user, each only when not
        empty. */
    static juce::String describe (const juce::ValueTree& item);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::TextButton loadButton { "Load" };

private:
    /** Hides the browser the strip lies in (its window then closes). */
    void hideBrowser();

    juce::ValueTree item;
    InternalPlugin* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
