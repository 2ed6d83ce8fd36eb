#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

/** Base of nearly every own component: it never hard-codes a colour but derives its own colour ids
    (and a set of framework widget colour ids) from its parent's, one shading step further from the
    seed, so a panel inside a panel is a shade of it and the whole tree recolours itself when the seed
    changes. Subclasses call shiftColours first thing in paint. Message thread.
*/
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    /** Re-derives the own colours from the parent's when the parent's seed changed since the last
        call: each colour becomes shade (parent's colour of the same id). No parent: nothing. */
    void shiftColours();

    /** True only when the component sits in a window with a native handle, the millisecond counter has
        passed 500, an editor is painting (MySharedData::editorPainted) and the component is not empty.
        Expensive painters draw nothing while it is false. */
    bool isReadyToPaint() const;

    /** One shading step: hue turned by hueStep, saturation x saturationFactor, brightness x
        brightnessFactor (capped at 1). */
    static juce::Colour shade (juce::Colour colour);

    /** Fills the component with its background colour (10000) after shading. */
    void paint (juce::Graphics& g) override;

    static constexpr float hueStep = 0.02f;          ///< fraction of a full hue turn per level
    static constexpr float saturationFactor = 1.01f; ///< per level
    static constexpr float brightnessFactor = 0.95f; ///< per level

protected:
    /** The framework widget colours of this component, from the parent's; called by shiftColours. */
    void shiftWidgetColours();

    std::shared_ptr<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
