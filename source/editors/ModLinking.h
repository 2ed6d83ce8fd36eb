#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/modulation/AutoMod.h"

class InternalPlugin;
class MidiParam;

/*  Linking parameters to modulators, shared by the rack's containers, the macro and MIDI panels and
    the link viewer. Message thread.

    Link mode (MySharedData::linkMode, linkSource, linkColour) is process-wide, and every container and
    panel of every open rack listens to every mouse press of the program. A press must still change a
    link once only: a handler that is about to link calls claimLinkPress first and links only when it
    is the first to claim that press.
*/

/** Links parameter to modulator, or changes the link they have. The target is the master processor's
    parameter that shares parameter's value store (refreshed first), else parameter itself; an existing
    link is found by value store, so a proxy finds its source's link. Without shift, ctrl or alt in
    mods: an existing link gets depth 0.5, else a link of depth 0.5 is added. With one of them: an
    existing link of a non-zero depth is removed, one of depth 0 gets 0.5, and without a link one of
    0.5 is added. Links change only through AutoMod's link operations, which keep the stores' link
    counts (they change only when a link is added or removed). Nothing for a null argument. */
void toggleModLink (MidiParam* parameter, juce::ReferenceCountedObjectPtr<AutoMod> modulator, juce::ModifierKeys mods);

/** toggleModLink with the modifier keys held now (the framework's current modifier state). */
void toggleModLink (MidiParam* parameter, juce::ReferenceCountedObjectPtr<AutoMod> modulator);

/** A modulator's custom name, else the word of its type ("LFO", "ENV", "ADSR", "SEQ", "META",
    "CURVE", "MIDI", "AUDIO"; "MOD" for others). */
juce::String getModDisplayName (const AutoMod& modulator);

/** The name a menu row gives modulator, one of list (a copy of one of the processor's modulator lists),
    so that rows of the same kind differ: its custom name when it has one; a macro is "Meta " and its
    place in the list from 1, as the macro panel labels its knob; any other modulator the word of its
    type, followed by its place among the list's modulators of that type (from 1) when the list holds
    more than one of them (without a custom name). */
juce::String getModMenuName (const AutoMod& modulator,
                             const juce::Array<juce::ReferenceCountedObjectPtr<AutoMod>>& list);

namespace ModLinking
{
/** True when shift, ctrl (command) or alt is among mods. */
bool hasLinkModifier (juce::ModifierKeys mods) noexcept;

/** True when parameter (through its master link, as toggleModLink targets it) is one of processor's
    own parameters or the knob of one of its macros: a link never joins a modulator and a parameter of
    two plug-in instances. */
bool isParameterOf (InternalPlugin& processor, MidiParam& parameter);

/** True when modulator is in one of processor's three modulator lists. */
bool isModulatorOf (InternalPlugin& processor, const AutoMod* modulator);

/** The first caller for a mouse press gets true; later callers for the same press (other listeners
    that see it) get false, so one press links once however many racks and panels are open. */
bool claimLinkPress (const juce::MouseEvent& press);
} // namespace ModLinking
