#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/presets/FactoryPresets.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"
#include "processors/FervaneProcessor.h"
#include "support/ProgrammeSignal.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using Index = FervaneProcessor::Param;

constexpr const char* product = "Fervane 5";
constexpr const char* starterPack = "Starter Pack";

/** A master processor as the plug-in factory makes it. */
struct Master
{
    Master() : owner (createPluginFilter()), p (dynamic_cast<FervaneProcessor*> (owner.get())) {}

    /** Until no restore or settings load is under way and the settings have been applied. */
    bool settle()
    {
        return pumpMessageLoopUntil ([this]
                                     { return p->getSettingsTree().hasProperty ("pluginName") && ! p->isLoading(); });
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<juce::AudioProcessor> owner;
    FervaneProcessor* p;
};

const FactoryPresets::Entry* findEntry (const juce::String& name)
{
    for (const auto& e : FactoryPresets::getEntries())
        if (e.name == name)
            return &e;
    return nullptr;
}

/** The "value" of every parameter child of a processor node, by child name. */
std::map<juce::String, double> valuesOf (const juce::ValueTree& node)
{
    std::map<juce::String, double> values;
    for (const auto& child : node)
        if (child.hasProperty ("value"))
            values[child.getType().toString()] = (double) child["value"];
    return values;
}
} // namespace

//==============================================================================
/** A new instance that a host prepares at once, as hosts do: it comes up switched on, with its settings
    applied (the post-prepare preset load interrupts their load, which then runs again), with "Default"
    loaded when it is installed, and it is heard at once. */
static void checkNewInstance (bool installed)
{
    if (installed)
    {
        ASSERT_EQ (FactoryPresets::installMissing().size(), FactoryPresets::getEntries().size());
    }

    Master m;
    ASSERT_NE (m.p, nullptr);
    EXPECT_EQ (m.p->params[Index::enabledIndex]->getCurrentValue(), 0.0f); // until its settings load
    m.p->prepareToPlay (48000.0, 480);
    ASSERT_TRUE (m.settle());

    EXPECT_EQ (m.p->getPresetName(), installed ? "Default" : "");
    EXPECT_EQ (m.p->params[Index::enabledIndex]->getCurrentValue(), 1.0f);
    EXPECT_EQ (m.p->params[Index::driveIndex]->getCurrentValue(), 0.0f);
    EXPECT_EQ (m.p->params[Index::thresholdIndex]->getCurrentValue(), -15.0f);

    // Heard at once: the chain's compressor turns a loud sine down.
    auto sine = makeSine (2, 48000, 48000.0, 100.0, 0.9f);
    const auto dry = rmsOf (sine, 0, 24000);
    for (int start = 0; start < sine.getNumSamples(); start += 480)
    {
        juce::AudioBuffer<float> view (sine.getArrayOfWritePointers(), 2, start, 480);
        juce::MidiBuffer midi;
        m.p->processBlock (view, midi);
    }
    EXPECT_LT (toDb (rmsOf (sine, 0, 24000) / dry), -1.0);
    m.p->releaseResources();
}

TEST (FactoryPresets, ANewInstanceIsSwitchedOnAndLoadsDefaultAfterItsFirstPrepare)
{
    checkNewInstance (true);
}

TEST (FactoryPresets, ANewInstanceWithoutShippedPresetsIsSwitchedOnAfterItsFirstPrepare)
{
    checkNewInstance (false);
}

// What a host or the user did to a new instance before the load is kept: "Default" replaces neither a
// restored session (even one that names no preset) nor a value the host set before the prepare.
TEST (FactoryPresets, DefaultReplacesNothingTheHostDidBefore)
{
    FactoryPresets::installMissing();
    juce::MemoryBlock session;
    {
        Master source;
        source.p->params[Index::driveIndex]->setCurrentValue (6.0f);
        source.p->getStateInformation (session);
    }

    for (bool restoreSession : { true, false })
    {
        SCOPED_TRACE (restoreSession ? "session restored" : "value set by the host");
        Master m;
        if (restoreSession)
            m.p->setStateInformation (session.getData(), (int) session.getSize());
        else
            m.p->params[Index::driveIndex]->setValueNotifyingHost (
                m.p->params[Index::driveIndex]->getNormalisableRange().convertTo0to1 (6.0f));
        m.p->prepareToPlay (48000.0, 480);
        ASSERT_TRUE (m.settle());
        pumpMessageLoop (100);
        EXPECT_EQ (m.p->getPresetName(), "");
        EXPECT_NEAR (m.p->params[Index::driveIndex]->getCurrentValue(), 6.0f, 1.0e-3f);
    }
}

// What a host does once "Default" is on its way wins over it: the host prepares, lets the message thread
// run, processes and then sets values and saves its chunk, or restores a session, while the load may still
// be under way. The chunk it saves at once holds its values, and they stay once the load is done: one of
// the processor's own (Mix) and one it shares with the compressor, which the load restores on a thread of
// its own (Threshold).
TEST (FactoryPresets, WhatTheHostDoesAfterDefaultWasScheduledWins)
{
    FactoryPresets::installMissing();
    juce::MemoryBlock session;
    {
        Master source;
        source.p->params[Index::driveIndex]->setCurrentValue (6.0f);
        source.p->getStateInformation (session);
    }

    const auto chunkValues = [] (FervaneProcessor& p)
    {
        juce::MemoryBlock chunk;
        p.getStateInformation (chunk);
        const auto state = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
        return valuesOf (state.getChildWithName (p.getStateIdentifier()));
    };

    for (bool restoreSession : { false, true })
    {
        SCOPED_TRACE (restoreSession ? "session restored" : "values set by the host");
        Master m;
        auto* mix = m.p->params[Index::mixIndex];
        auto* threshold = m.p->params[Index::thresholdIndex];
        auto* drive = m.p->params[Index::driveIndex];

        m.p->prepareToPlay (48000.0, 480);
        pumpMessageLoop (50);
        auto sine = makeSine (2, 480 * 40, 48000.0, 440.0, 0.5f);
        for (int start = 0; start < sine.getNumSamples(); start += 480)
        {
            juce::AudioBuffer<float> view (sine.getArrayOfWritePointers(), 2, start, 480);
            juce::MidiBuffer midi;
            m.p->processBlock (view, midi);
        }

        std::map<juce::String, double> expected;
        if (restoreSession)
        {
            m.p->setStateInformation (session.getData(), (int) session.getSize());
            expected[drive->getStateKey()] = 6.0;
        }
        else
        {
            for (auto [p, value] : { std::pair (mix, 25.0f), std::pair (threshold, -30.0f) })
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->getNormalisableRange().convertTo0to1 (value));
                p->endChangeGesture();
                expected[p->getStateKey()] = value;
            }
        }

        for (const auto& [key, value] : expected)
            EXPECT_NEAR (chunkValues (*m.p)[key], value, 1.0e-3) << key << " saved at once";

        ASSERT_TRUE (m.settle());
        pumpMessageLoop (100);
        for (const auto& [key, value] : expected)
            EXPECT_NEAR (chunkValues (*m.p)[key], value, 1.0e-3) << key << " saved once settled";
        if (restoreSession)
            EXPECT_NEAR (drive->getCurrentValue(), 6.0f, 1.0e-3f);
        else
        {
            EXPECT_NEAR (mix->getCurrentValue(), 25.0f, 1.0e-3f);
            EXPECT_NEAR (threshold->getCurrentValue(), -30.0f, 1.0e-3f);
        }
    }
}

//==============================================================================
// Every shipped preset is installed once where the program looks for machine-wide presets; a copy that
// is there, edited or not, stays as it is, and a copy the user saves under the same name is the newer one.
// When the machine-wide folder cannot be written, the presets go to the same place in the user's folder.
TEST (FactoryPresets, InstallWritesWhatIsMissingAndKeepsEveryCopyThatIsThere)
{
    const auto& entries = FactoryPresets::getEntries();
    ASSERT_GE (entries.size(), 11);

    juce::StringArray names;
    for (const auto& e : entries)
    {
        SCOPED_TRACE (e.name);
        names.add (e.name);
        // Stored under the name the program shows, with what the browser and the index read.
        EXPECT_EQ (e.product, product);
        EXPECT_EQ (makeDisplayName (e.name), e.name);
        const auto xml = juce::parseXML (e.text);
        ASSERT_NE (xml, nullptr);
        for (const char* key : { "preset_name", "tags", "comments", "product_version" })
            EXPECT_TRUE (xml->getStringAttribute (key).isNotEmpty()) << key;
        EXPECT_NE (xml->getChildByName ("Fervane5"), nullptr);
    }
    names.removeDuplicates (true);
    EXPECT_EQ (names.size(), entries.size());
    EXPECT_NE (findEntry ("Default"), nullptr);

    EXPECT_EQ (FactoryPresets::installMissing().size(), entries.size());
    for (const auto& e : entries)
        EXPECT_EQ (FactoryPresets::findInstalled (e),
                   MachinePresetsFolder().getChildFile (e.product).getChildFile (e.pack).getChildFile (e.name + ".fx"));

    // Edited or removed copies.
    const auto edited = FactoryPresets::findInstalled (*findEntry ("Tape Warmth"));
    ASSERT_TRUE (edited.replaceWithText ("<Preset name=\"Tape Warmth\"/>"));
    ASSERT_TRUE (FactoryPresets::findInstalled (*findEntry ("Bus Glue")).deleteFile());
    EXPECT_EQ (FactoryPresets::installMissing().size(), 1);
    EXPECT_EQ (edited.loadFileAsString(), "<Preset name=\"Tape Warmth\"/>");
    EXPECT_TRUE (FactoryPresets::findInstalled (*findEntry ("Bus Glue")).existsAsFile());

    // A user's own "Default" wins over the installed one.
    Master m;
    const auto own = UserPresetsFolder().getChildFile (product).getChildFile ("User").getChildFile ("Default.fx");
    ASSERT_TRUE (own.getParentDirectory().createDirectory());
    ASSERT_TRUE (own.replaceWithText (findEntry ("Default")->text));
    EXPECT_EQ (m.p->findPresetFile (product, "Default"), own);
    own.deleteFile();

    // A machine-wide folder that cannot be written.
    ASSERT_TRUE (MachinePresetsFolder().deleteRecursively());
    ASSERT_TRUE (MachinePresetsFolder().replaceWithText ("not a folder"));
    EXPECT_EQ (FactoryPresets::installMissing().size(), entries.size());
    EXPECT_EQ (m.p->findPresetFile (product, "Default"),
               UserPresetsFolder().getChildFile (product).getChildFile ("Factory").getChildFile ("Default.fx"));
    EXPECT_EQ (FactoryPresets::installMissing().size(), 0);
}

// The starter pack is a pack of its own in the preset box's listing, and the master's index lists every
// shipped preset with its tags and comments before any of them was loaded.
TEST (FactoryPresets, TheStarterPackShowsInThePresetBoxAndTheIndex)
{
    FactoryPresets::installMissing();
    Master m;

    const auto packs = m.p->getPackNames();
    EXPECT_TRUE (packs.contains ("Factory")) << packs.joinIntoString (",");
    EXPECT_TRUE (packs.contains (starterPack)) << packs.joinIntoString (",");
    const auto starters = m.p->findPresetFiles (starterPack);
    EXPECT_GE (starters.size(), 10);
    EXPECT_TRUE (starters.contains ("Tape Warmth"));
    EXPECT_FALSE (starters.contains ("Default"));

    auto* library = m.shared->getLibraryManager();
    ASSERT_NE (library, nullptr);
    const auto completed = [&]
    {
        const juce::ScopedLock sl (library->libraryLock);
        auto tree = library->getPresetTree (product);
        for (const auto& e : FactoryPresets::getEntries())
        {
            const auto item = tree.getChildWithProperty ("name", e.name);
            if (! item.isValid() || item["pack"].toString() != e.pack || ! item.hasProperty ("tags"))
                return false;
        }
        return true;
    };
    EXPECT_TRUE (pumpMessageLoopUntil (completed));

    const juce::ScopedLock sl (library->libraryLock);
    const auto item = library->getPresetTree (product).getChildWithProperty ("name", "Drum Crush");
    EXPECT_EQ (item["pack"].toString(), starterPack);
    EXPECT_TRUE (item["tags"].toString().contains ("drums"));
    EXPECT_TRUE (item["comments"].toString().isNotEmpty());
    EXPECT_TRUE (juce::File (item["path"].toString()).existsAsFile());
}

//==============================================================================
namespace
{
/** A shipped preset and the level it is made for (the programme's RMS, dBFS), as its comments state. */
struct StatedLevel
{
    const char* name;
    float inputDb;
};

const StatedLevel statedLevels[] = {
    { "Default", -18.0f },        { "Tape Warmth", -18.0f },   { "Bus Glue", -16.0f },       { "Drum Crush", -14.0f },
    { "Parallel Smash", -16.0f }, { "Bass Grit", -16.0f },     { "Vocal Presence", -20.0f }, { "Lo-Fi Crunch", -18.0f },
    { "Warm Keys", -20.0f },      { "Console Drive", -16.0f }, { "Fuzz Box", -18.0f },       { "Wobble Drive", -18.0f },
    { "Pumping Glue", -16.0f },
};

/** One preset per test: each makes its own master and plays the whole programme through it. */
class EveryFactoryPreset : public ::testing::TestWithParam<StatedLevel>
{
};

/** The case as test listings print it. */
void PrintTo (const StatedLevel& level, std::ostream* out)
{
    *out << level.name << " at " << level.inputDb << " dB";
}

std::string presetCaseName (const ::testing::TestParamInfo<StatedLevel>& info)
{
    return juce::String (info.param.name)
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
        .toStdString();
}
} // namespace

// Every shipped preset has its level stated, and every stated level is a shipped preset's.
TEST (FactoryPresets, EveryPresetHasTheLevelItIsMadeFor)
{
    juce::StringArray stated;
    for (const auto& level : statedLevels)
    {
        stated.add (level.name);
        EXPECT_NE (findEntry (level.name), nullptr) << level.name << " is not shipped";
    }
    for (const auto& e : FactoryPresets::getEntries())
        EXPECT_TRUE (stated.contains (e.name)) << e.name << ": no stated level";
}

// Every shipped preset loads by name, puts every value its file holds in place, and leaves the programme
// within a few dB of its loudness at the level the preset is made for (finite, not silent).
TEST_P (EveryFactoryPreset, LoadsAndKeepsTheProgrammeLoudness)
{
    constexpr double allowedDb = 3.0;
    constexpr double rate = 48000.0;
    constexpr int block = 480;

    FactoryPresets::installMissing();
    const auto* entry = findEntry (GetParam().name);
    ASSERT_NE (entry, nullptr) << GetParam().name << " is not shipped";
    const auto& e = *entry;

    Master m;
    m.p->loadPreset (e.name, true);
    ASSERT_TRUE (m.settle());
    ASSERT_EQ (m.p->getPresetName(), e.name);

    const auto file = juce::ValueTree::fromXml (e.text).getChildWithName ("Fervane5");
    const auto loaded = m.p->writeStateNode();
    for (const auto& [key, value] : valuesOf (file))
        EXPECT_NEAR (valuesOf (loaded)[key], value, 1.0e-3 * juce::jmax (1.0, std::abs (value))) << key;
    EXPECT_EQ (loaded.getChildWithName ("Compressor").isValid(), file.getChildWithName ("Compressor").isValid());
    EXPECT_EQ ((int) loaded["numOfMods"], (int) file["numOfMods"]);

    m.p->prepareToPlay (rate, block);
    const auto input = ProgrammeSignal::make (rate, GetParam().inputDb);
    auto output = input;
    juce::AudioBuffer<float> silence (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        silence.clear();
        m.p->processBlock (silence, midi);
    }
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, block);
        m.p->processBlock (view, midi);
    }
    m.p->releaseResources();

    ASSERT_TRUE (allFinite (output));
    const auto change = ProgrammeSignal::loudness (output, (int) rate) - ProgrammeSignal::loudness (input, (int) rate);
    EXPECT_GT (rmsOf (output, 0), 1.0e-3);
    EXPECT_NEAR (change, 0.0, allowedDb);
}

INSTANTIATE_TEST_SUITE_P (Shipped, EveryFactoryPreset, ::testing::ValuesIn (statedLevels), presetCaseName);
