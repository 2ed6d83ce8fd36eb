/*
 * Checks that createModulator returns the class that belongs to each input-driven type number, and
 * that macro knobs come only from their own function, createMetaModulator.
 */
#include <gtest/gtest.h>

#include "core/modulation/ADSRMod.h"
#include "core/modulation/AudioMod.h"
#include "core/modulation/EnvFollMod.h"
#include "core/modulation/MetaMod.h"
#include "core/modulation/ModulatorFactory.h"

TEST (InputModulatorFactory, MakesTheInputDrivenTypesAndMacroKnobs)
{
    struct Row
    {
        int type;
        // Lambdas without captures convert to a plain function pointer, so each row can carry its
        // own cast.
        bool (*isExpectedClass) (AutoMod*);
    };
    const Row rows[] = {
        { AutoMod::envFollowerType, [] (AutoMod* m) { return dynamic_cast<EnvFollMod*> (m) != nullptr; } },
        { AutoMod::adsrType, [] (AutoMod* m) { return dynamic_cast<ADSRMod*> (m) != nullptr; } },
        { AutoMod::audioType, [] (AutoMod* m) { return dynamic_cast<AudioMod*> (m) != nullptr; } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.type);
        const auto mod = createModulator (row.type);
        ASSERT_NE (mod, nullptr);
        // The class is checked apart from the type number below, because either could be wrong
        // alone.
        EXPECT_TRUE (row.isExpectedClass (mod.get()));
        EXPECT_EQ (mod->getModType(), row.type);
    }

    const auto macro = createMetaModulator();
    ASSERT_NE (macro, nullptr);
    EXPECT_NE (dynamic_cast<MetaMod*> (macro.get()), nullptr);
    EXPECT_EQ (macro->getModType(), AutoMod::metaType);
    // The general factory refuses the macro type with a null pointer.
    EXPECT_EQ (createModulator (AutoMod::metaType), nullptr);
}
