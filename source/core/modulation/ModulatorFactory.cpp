/*
 * Maps a numeric modulator type to a newly allocated object, owned by the reference-counted
 * pointer it returns; macro knobs have a separate function, since the switch has no case for them.
 */
#include "core/modulation/ModulatorFactory.h"

#include "core/modulation/ADSRMod.h"
#include "core/modulation/AudioMod.h"
#include "core/modulation/CurveMod.h"
#include "core/modulation/EnvFollMod.h"
#include "core/modulation/MetaMod.h"
#include "core/modulation/SeqMod.h"
#include "core/modulation/WaveGenMod.h"

// One line per type.
AutoMod::Ptr createModulator (int type)
{
    switch (type)
    {
        case AutoMod::blankType: return new AutoMod();
        case AutoMod::waveGenType: return new WaveGenMod();
        case AutoMod::envFollowerType: return new EnvFollMod();
        case AutoMod::adsrType: return new ADSRMod();
        case AutoMod::sequencerType: return new SeqMod();
        case AutoMod::curveType: return new CurveMod();
        case AutoMod::audioType: return new AudioMod();
        // Types without a case give null, so callers test the result first.
        default: return nullptr;
    }
}

AutoMod::Ptr createMetaModulator()
{
    return new MetaMod();
}
