#pragma once

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/*  The process-wide list of components that were moved onto the desktop as floating windows, and of
    the secondary windows bound to a processor. The list owns nothing and holds safe pointers, so a
    component that deleted itself simply drops out.

    When a processor goes, its destructor closes (deletes) the windows bound to it, wherever they are,
    and takes every other floating window off the desktop for good: such a window is never put back on
    the desktop, so nothing that may point at the gone processor shows again. Message thread only.
*/
class FloatingWindows
{
public:
    /** Moves the component onto the desktop as a floating window (no native parent) and lists it;
        nothing when it is already on the desktop or was taken off by removeAll. */
    static void add (juce::Component* component);

    /** Binds a self-owned window to the processor whose data its content shows: closeWindowsOf (that
        processor) deletes it. */
    static void bindToProcessor (juce::Component* component, const InternalPlugin* processor);

    /** Takes the component out of the list (its destructor calls this). */
    static void remove (juce::Component* component);

    /** The live components bound to processor. */
    static juce::Array<juce::Component*> windowsOf (const InternalPlugin* processor);

    /** Deletes every live component bound to processor (their destructors stop their timers). */
    static void closeWindowsOf (const InternalPlugin* processor);

    /** Takes every listed component off the desktop; they stay alive and are never added again. */
    static void removeAll();

    /** Live listed components (floating or bound). For tests. */
    static int getNumListed();

private:
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> component;
        const InternalPlugin* processor = nullptr;
        bool floating = false;
        bool retired = false;
    };

    static std::vector<Entry>& list();
    static Entry* find (juce::Component* component);
    static void prune();
};
