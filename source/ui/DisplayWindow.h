#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A short-lived message toast: it puts itself on the desktop at its first timer tick, shrinks to
    half its size while fading out over two seconds, and then deletes itself. Create it with new on
    the message thread and keep no pointer to it.
*/
class DisplayWindow : public juce::Component,
                      private juce::Timer,
                      private juce::DeletedAtShutdown
{
public:
    /** Shows text as a toast. Message thread. */
    explicit DisplayWindow (const juce::String& text);
    ~DisplayWindow() override;

    /** Raises a toast from any thread: at once on the message thread, otherwise posted there, so a
        worker or the audio thread never waits for the message thread. */
    static void show (const juce::String& text);

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    static constexpr int tickMs = 50;
    static constexpr int fadeMs = 2000;

    juce::String text;
    float ticks = 0.0f;
    std::unique_ptr<juce::ComponentAnimator> animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
