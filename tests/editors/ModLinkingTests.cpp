#include <gtest/gtest.h>

#include "RackTestSupport.h"
#include "core/modulation/ModulatorFactory.h"
#include "editors/ModLinking.h"

namespace
{
/** The depth of mod's link to a parameter sharing store, or -2 when there is none. */
float depthOfLinkTo (AutoMod& mod, const ParameterValueObject* store)
{
    for (const auto& link : mod.getLinks())
        if (auto* target = link.target.get(); target != nullptr && target->getValueObject() == store)
            return link.depth;
    return -2.0f;
}

constexpr float noLink = -2.0f;
} // namespace

// A plain press sets or creates a half-depth link; shift, ctrl or alt toggles it off and on. Link counts
// change only when a link is created or removed, so a depth-0 link switched on keeps its count.
TEST (ModLinking, ToggleTable)
{
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto alt = juce::ModifierKeys::altModifier;

    struct Case
    {
        const char* name;
        float before; // noLink: no link yet
        int mods;
        float after;
        int countAfter;
    };
    const Case cases[] = {
        { "no link, plain: added at 0.5", noLink, 0, 0.5f, 1 },
        { "no link, shift: added at 0.5", noLink, shift, 0.5f, 1 },
        { "no link, ctrl: added at 0.5", noLink, ctrl, 0.5f, 1 },
        { "linked, plain: back to 0.5", -0.8f, 0, 0.5f, 1 },
        { "linked, shift: removed", 0.2f, shift, noLink, 0 },
        { "linked, ctrl: removed", 0.2f, ctrl, noLink, 0 },
        { "linked, alt: removed", 0.2f, alt, noLink, 0 },
        { "depth 0, plain: 0.5", 0.0f, 0, 0.5f, 1 },
        { "depth 0, shift: 0.5, count kept", 0.0f, shift, 0.5f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor p;
        auto mod = createModulator (AutoMod::waveGenType);
        auto* store = p.drive.getValueObject();
        if (c.before != noLink)
            mod->addLink (&p.drive, c.before);

        toggleModLink (&p.drive, mod, juce::ModifierKeys (c.mods));
        EXPECT_FLOAT_EQ (depthOfLinkTo (*mod, store), c.after);
        EXPECT_EQ (mod->getNumLinks(), c.after == noLink ? 0 : 1);
        EXPECT_EQ (store->linkCount.load(), c.countAfter);
        mod->clearLinks();
        EXPECT_EQ (store->linkCount.load(), 0);
    }
}

// The host's proxy of a parameter shares its value store: toggling through either finds the one link.
TEST (ModLinking, AProxyFindsTheLinkOfItsSource)
{
    TestProcessor p;
    MidiParam* proxy = nullptr;
    for (auto* param : p.params)
        if (param != &p.drive && param->getValueObject() == p.drive.getValueObject())
            proxy = param;
    ASSERT_NE (proxy, nullptr);

    auto mod = createModulator (AutoMod::adsrType);
    toggleModLink (&p.drive, mod, {});
    toggleModLink (proxy, mod, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (mod->getNumLinks(), 0) << "the proxy's toggle removed the source's link";
    toggleModLink (proxy, mod, {});
    toggleModLink (&p.drive, mod, {});
    EXPECT_EQ (mod->getNumLinks(), 1);
    EXPECT_EQ (p.drive.getValueObject()->linkCount.load(), 1);

    toggleModLink (nullptr, mod, {});
    toggleModLink (&p.drive, nullptr, {});
    EXPECT_EQ (mod->getNumLinks(), 1);
    mod->clearLinks();
}

TEST (ModLinking, DisplayNameIsTheCustomNameElseTheTypeWord)
{
    const std::pair<int, const char*> words[] = { { 0, "MOD" },   { 1, "LFO" },  { 2, "ENV" },   { 3, "ADSR" },
                                                  { 4, "SEQ" },   { 5, "META" }, { 6, "CURVE" }, { 7, "MIDI" },
                                                  { 8, "AUDIO" }, { 9, "MOD" } };
    for (const auto& [type, word] : words)
    {
        AutoMod mod;
        mod.setModType (type);
        EXPECT_EQ (getModDisplayName (mod), word) << type;
        mod.setCustomName ("Sweep");
        EXPECT_EQ (getModDisplayName (mod), "Sweep") << type;
    }
}

// Menu rows tell modulators of one kind apart: macros by their place in the macro list, as the macro
// panel labels them; other kinds by their place among those of their type when there are several; a
// custom name stands as it is and takes no number.
TEST (ModLinking, MenuNamesTellModulatorsOfOneKindApart)
{
    const auto make = [] (int type, const juce::String& customName = {})
    {
        AutoMod::Ptr mod (new AutoMod());
        mod->setModType (type);
        if (customName.isNotEmpty())
            mod->setCustomName (customName);
        return mod;
    };
    const auto namesOf = [] (const juce::Array<AutoMod::Ptr>& list)
    {
        juce::StringArray names;
        for (const auto& mod : list)
            names.add (getModMenuName (*mod, list));
        return names;
    };

    struct Case
    {
        const char* what;
        juce::Array<AutoMod::Ptr> list;
        juce::StringArray names;
    };
    const Case cases[] = {
        { "two macros", { make (AutoMod::metaType), make (AutoMod::metaType) }, { "Meta 1", "Meta 2" } },
        { "one macro", { make (AutoMod::metaType) }, { "Meta 1" } },
        { "a named macro", { make (AutoMod::metaType), make (AutoMod::metaType, "Tilt") }, { "Meta 1", "Tilt" } },
        { "two LFOs among others",
          { make (AutoMod::waveGenType), make (AutoMod::adsrType), make (AutoMod::waveGenType) },
          { "LFO 1", "ADSR", "LFO 2" } },
        { "one LFO", { make (AutoMod::waveGenType) }, { "LFO" } },
        { "a named LFO beside an unnamed one",
          { make (AutoMod::waveGenType, "Wobble"), make (AutoMod::waveGenType) },
          { "Wobble", "LFO" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (namesOf (c.list), c.names) << c.what;
}

TEST (ModLinking, ParametersAndModulatorsBelongToTheirOwnInstance)
{
    TestProcessor a ("Rack A"), b ("Rack B");
    EXPECT_TRUE (ModLinking::isParameterOf (a, a.drive));
    EXPECT_FALSE (ModLinking::isParameterOf (a, b.drive));

    auto mod = a.addMod (AutoMod::waveGenType);
    auto macro = a.addMetaMod();
    EXPECT_TRUE (ModLinking::isModulatorOf (a, mod.get()));
    EXPECT_TRUE (ModLinking::isModulatorOf (a, macro.get()));
    EXPECT_FALSE (ModLinking::isModulatorOf (b, mod.get()));
    EXPECT_FALSE (ModLinking::isModulatorOf (a, nullptr));
}
