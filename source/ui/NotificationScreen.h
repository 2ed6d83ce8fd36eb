#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The busy overlay over the whole top-bar layout: while the processor loads, saves or downloads it
    dims the layout and shows " Loading ", " Saving " or " Downloading " with animated dots in a lit
    box; otherwise it is hidden. It never takes mouse clicks and does nothing once the processor is
    gone. Message thread. */
class NotificationScreen : public ColorShiftingComponent, private juce::Timer
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    /** The message for the processor's current state; empty when it is idle or gone. */
    juce::String getMessage() const;

    /** One step of the 100 ms timer: visibility from the processor's state, dots advanced. */
    void update();

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override { update(); }

    juce::WeakReference<InternalPlugin> processor;
    int dots = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
