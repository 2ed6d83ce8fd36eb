/*
 * Turns a numeric type into a new modulator of the matching class, with macro knobs made by a
 * function of their own.
 */
#include "core/ModulatorFactory.h"

#include "core/ADSRMod.h"
#include "core/AudioMod.h"
#include "core/CurveMod.h"
#include "core/EnvFollMod.h"
#include "core/MetaMod.h"
#include "core/SeqMod.h"
#include "core/WaveGenMod.h"

// One line per type.
AutoMod::Ptr createModulator (int type)
{
    switch (type)
    {
        case AutoMod::blankType:       return new AutoMod();
        case AutoMod::waveGenType:     return new WaveGenMod();
        case AutoMod::envFollowerType: return new EnvFollMod();
        case AutoMod::adsrType:        return new ADSRMod();
        case AutoMod::sequencerType:   return new SeqMod();
        case AutoMod::curveType:       return new CurveMod();
        case AutoMod::audioType:       return new AudioMod();
        // Callers must test the result: a type without a case gives a null pointer, whereas
        // blankType gives a real AutoMod.
        default:                       return nullptr;
    }
}

AutoMod::Ptr createMetaModulator()
{
    return new MetaMod();
}
