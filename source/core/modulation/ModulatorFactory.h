#pragma once

#include "core/modulation/AutoMod.h"

/** Makes a new modulator of a type id, for the rack's slots: 0 the blank modulator; 1 wave
    generator, 2 envelope follower, 3 envelope, 4 step sequencer, 6 curve, 8 audio input. Returns
    nullptr for 5 (macro knobs come from createMetaModulator), 7 (MIDI modulators are not made
    here) and ids outside the table.
    Message or load/save thread. */
AutoMod::Ptr createModulator (int type);

/** Makes a new macro knob (MetaMod). */
AutoMod::Ptr createMetaModulator();
