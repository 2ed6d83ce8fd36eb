#include "support/EveryModulator.h"

#include <iterator>

#include "core/InternalPlugin.h"

void addEveryModulator (InternalPlugin& processor)
{
    // The types in the order the type chooser lists them, the first replacing the blank slot.
    const int types[] = { AutoMod::waveGenType,   AutoMod::envFollowerType, AutoMod::adsrType,
                          AutoMod::sequencerType, AutoMod::curveType,       AutoMod::audioType };
    processor.replaceMod (0, types[0]);
    for (size_t i = 1; i < std::size (types); ++i)
        processor.addMod (types[i]);
    processor.addMetaMod();
    processor.addMetaMod();

    // Each modulator moves a parameter of its own that takes it, so the containers show their links.
    {
        const juce::ScopedLock sl (processor.mods.getLock());
        int next = 2; // past Enabled and Mix
        for (auto* mod : processor.mods)
            for (; next < processor.params.size(); ++next)
            {
                auto* parameter = processor.params[next];
                const auto* store = parameter != nullptr ? parameter->getValueObject() : nullptr;
                if (store == nullptr || (mod->getModType() == AutoMod::audioType && ! store->audioRateCapable))
                    continue;
                mod->addLink (parameter, 0.4f);
                ++next;
                break;
            }
    }
}
