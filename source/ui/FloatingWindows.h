#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The process-wide list of components that were moved onto the desktop as floating windows, so the
    master processor can take them all off the desktop when it goes. The list does not own them.
    Message thread only.
*/
class FloatingWindows
{
public:
    /** Moves the component onto the desktop as a floating window and lists it; nothing when it is
        already on the desktop. */
    static void add (juce::Component* component);

    /** Takes the component out of the list (its destructor calls this). */
    static void remove (juce::Component* component);

    /** Takes every listed component off the desktop; they stay listed and alive. */
    static void removeAll();

private:
    static juce::Array<juce::Component*>& list();
};
