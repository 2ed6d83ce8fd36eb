#pragma once

#include <functional>
#include <vector>

#include "ui/ColorShiftingComponent.h"

/** A message toast: (characters x 15 + 80) by 60 px on the main display; a text too long for that within
    maxWidth (the main editor's width) and the screen wraps onto up to maxLines lines of a smaller font (the
    rest cut). It sits at the display's centre unless that covers a field someone may be typing into (a
    showing, editable text editor or label of any window), then as near the centre as it fits beside them.
    It puts itself on the desktop at its first timer tick (no task-bar entry, no keyboard focus), stays up
    for getHoldMs (longer for a longer text, so it can be read), then shrinks to half its size around its
    centre while fading out over two seconds, darkening as it goes, and deletes itself. It never takes a
    click: the mouse goes through it to what is under it, from the moment it shows, wherever the pointer was
    (on X11 it also steps aside while the pointer moves over it, so what is under it sees the pointer, and is
    back once the pointer has left, and the framework ranks it below the program's other windows), and it keeps
    off every control (button, knob, box)
    where there is room, off typing fields at least. Create it with new on the message thread and keep no
    pointer to it.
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

    /** How long a text stays up before it fades: enough to read it, never below minHoldMs. */
    static int getHoldMs (const juce::String& text);
    /** Where a toast of size goes within area: the centre, else the place nearest to it (up or down)
        that covers none of fields; the centre again when no place is free. */
    static juce::Rectangle<int> placeAvoiding (juce::Rectangle<int> area, juce::Point<int> size,
                                               const std::vector<juce::Rectangle<int>>& fields);
    /** Where a toast of size goes: off the typing fields and the controls (placeAvoiding both) when that
        finds a free place, else off the typing fields alone. */
    static juce::Rectangle<int> place (juce::Rectangle<int> area, juce::Point<int> size,
                                       const std::vector<juce::Rectangle<int>>& typingFields,
                                       const std::vector<juce::Rectangle<int>>& controls);
    /** The screen areas of the editable text fields showing in the desktop's windows. */
    static std::vector<juce::Rectangle<int>> findTypingFields();
    /** The screen areas of the enabled controls (buttons, sliders, knobs, combo boxes) showing there. */
    static std::vector<juce::Rectangle<int>> findControls();

    /** Where the shrinking ends (its bounds before it went on the desktop). */
    juce::Rectangle<int> getFinalBounds() { return animator->getComponentDestination (this); }
    /** How far the fade has gone, in timer periods of wall time since it began. */
    float getTicks() const noexcept { return ticks; }

    /** Widest toast (the main editor's width); narrower on a smaller screen. */
    static constexpr int maxWidth = 600;
    /** Most lines a wrapped toast shows. */
    static constexpr int maxLines = 4;
    /** Shortest time a toast stays up before it fades, and the reading time per character. */
    static constexpr int minHoldMs = 3000;
    static constexpr int holdMsPerCharacter = 70;

private:
    void timerCallback() override;
    void broughtToFront() override;
    static std::vector<juce::Rectangle<int>> findFields (const std::function<bool (juce::Component&)>& isWanted);
    /** Hides the toast while the pointer moves over it, where the window system alone does not let the
        click through (see the source). */
    void makeWayForThePointer();
    /** Ranks the toast below every other window of the program in the framework's own order of its
        windows, which decides where a press lands (see the source); the screen's stacking is left alone. */
    void keepBelowTheProgramsWindows();

    static constexpr int tickMs = 50;
    static constexpr int fadeMs = 2000;
    /** Line height and side margin of a wrapped toast. */
    static constexpr int wrappedLineHeight = 26;
    static constexpr int wrappedMargin = 20;
    /** Room kept between a toast and a text field. */
    static constexpr int margin = 8;

    juce::String text;
    int lines = 1;
    float ticks = 0.0f;
    juce::uint32 shownAt = 0;
    juce::uint32 fadeStartedAt = 0;
    bool fading = false;
    juce::Point<int> lastPointer;
    bool pointerMoved = false;
    std::unique_ptr<juce::ComponentAnimator> animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
