#pragma once

#include "core/AutoMod.h"

/** Makes a new modulator of a type id, for the rack's slots: 0 the blank modulator; 1 wave
    generator, 2 envelope follower, 3 envelope, 4 step sequencer, 6 curve, 8 audio input. Types whose
    class is not built yet give a blank modulator. Returns nullptr for 5 (macro knobs come from
    createMetaModulator), 7 (no MIDI modulator class) and ids outside the table.
    Message or load/save thread. */
AutoMod::Ptr createModulator (int type);

/** Makes a new macro knob, or nullptr while there is no macro-knob class. */
AutoMod::Ptr createMetaModulator();
