#pragma once

#include "ui/ColorShiftingComponent.h"

/** A short-lived message toast: (characters x 15 + 80) by 60 px centred on the main display; a text too
    long for that within maxWidth (the main editor's width) and the screen wraps onto up to maxLines lines
    of a smaller font (the rest cut). It puts itself on the desktop at its first timer tick (no task-bar entry, no keyboard focus, click-through),
    shrinks to half its size around its centre while fading out over two seconds, darkening as it goes,
    and then deletes itself. Create it with new on the message thread and keep no pointer to it.
*/
class DisplayWindow : public ColorShiftingComponent, private juce::Timer, private juce::DeletedAtShutdown
{
public:
    /** Shows text as a toast. Message thread. */
    explicit DisplayWindow (const juce::String& text);
    ~DisplayWindow() override;

    /** Raises a toast from any thread but the audio thread: made at once on the message thread,
        otherwise posted there, so the caller never takes the message-manager lock nor waits. */
    static void show (const juce::String& text);

    void paint (juce::Graphics&) override;

    /** Where the shrinking ends (its bounds before it went on the desktop). */
    juce::Rectangle<int> getFinalBounds() { return animator->getComponentDestination (this); }
    /** Timer ticks counted since the toast went on the desktop. */
    float getTicks() const noexcept { return ticks; }

    /** Widest toast (the main editor's width); narrower on a smaller screen. */
    static constexpr int maxWidth = 600;
    /** Most lines a wrapped toast shows. */
    static constexpr int maxLines = 4;

private:
    void timerCallback() override;

    static constexpr int tickMs = 50;
    static constexpr int fadeMs = 2000;
    /** Line height and side margin of a wrapped toast. */
    static constexpr int wrappedLineHeight = 26;
    static constexpr int wrappedMargin = 20;

    juce::String text;
    int lines = 1;
    float ticks = 0.0f;
    std::unique_ptr<juce::ComponentAnimator> animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
