/*
 * Turns a link gesture into one change of a modulator's link list, names modulators for titles and
 * menus, and tells whether a parameter or modulator belongs to a given processor. Parameters are
 * matched by value store after their master link is refreshed, so a proxy and its master count as
 * one target. toggleModLink checks neither ownership nor whether the press was claimed: callers do
 * that first, with isParameterOf, isModulatorOf and claimLinkPress.
 */
#include "editors/ModLinking.h"

#include "core/InternalPlugin.h"
#include "core/modulation/MetaMod.h"
#include "core/parameters/MidiParam.h"

namespace
{
constexpr float newLinkDepth = 0.5f;

MidiParam* linkTargetOf (MidiParam& parameter)
{
    // The master pointer is read only after this refresh, so links go to the master that holds
    // now.
    parameter.updateMasterLink();
    if (auto* master = parameter.getMaster())
        return master;
    return &parameter;
}

bool holdsModulator (const InternalPlugin::ModList& list, const AutoMod* modulator)
{
    return InternalPlugin::indexOfMod (list, modulator) >= 0;
}
} // namespace

void toggleModLink (MidiParam* parameter, juce::ReferenceCountedObjectPtr<AutoMod> modulator, juce::ModifierKeys mods)
{
    if (parameter == nullptr || modulator == nullptr)
        return;

    auto* target = linkTargetOf (*parameter);
    // May be null. The search below then accepts only the identical parameter, so two parameters
    // without a store are never taken for the same one.
    const auto* store = target->getValueObject();

    int existing = -1;
    float existingDepth = 0.0f;
    // The position found in this list is what removeLink and setLinkDepth receive below, so
    // nothing may add or remove links between the search and the change.
    const auto links = modulator->getLinks();
    for (int i = 0; i < links.size(); ++i)
    {
        // Null for a link whose parameter is gone. Such an entry is passed over but still counts
        // in i, which keeps the positions right.
        auto* linked = links.getReference (i).target.get();
        if (linked != nullptr && (linked == target || (store != nullptr && linked->getValueObject() == store)))
        {
            existing = i;
            existingDepth = links.getReference (i).depth;
            break;
        }
    }

    // With ctrl held, three presses on an unlinked parameter add a link at 0.5, remove it and add
    // it again. Without a modifier a link at -0.8 goes to 0.5, so its sign is lost too.
    if (existing < 0)
        modulator->addLink (target, newLinkDepth);
    else if (ModLinking::hasLinkModifier (mods) && existingDepth != 0.0f)
        modulator->removeLink (existing);
    else
        modulator->setLinkDepth (existing, newLinkDepth);
}

void toggleModLink (MidiParam* parameter, juce::ReferenceCountedObjectPtr<AutoMod> modulator)
{
    toggleModLink (parameter, std::move (modulator), juce::ModifierKeys::currentModifiers);
}

juce::String getModDisplayName (const AutoMod& modulator)
{
    if (const auto name = modulator.getCustomName(); name.isNotEmpty())
        return name;

    switch (modulator.getModType())
    {
        case AutoMod::waveGenType: return "LFO";
        case AutoMod::envFollowerType: return "ENV";
        case AutoMod::adsrType: return "ADSR";
        case AutoMod::sequencerType: return "SEQ";
        case AutoMod::metaType: return "META";
        case AutoMod::curveType: return "CURVE";
        case AutoMod::midiType: return "MIDI";
        case AutoMod::audioType: return "AUDIO";
        default: return "MOD";
    }
}

juce::String getModMenuName (const AutoMod& modulator,
                             const juce::Array<juce::ReferenceCountedObjectPtr<AutoMod>>& list)
{
    if (const auto name = modulator.getCustomName(); name.isNotEmpty())
        return name;

    const auto type = modulator.getModType();
    // For the list LFO, ENV, an LFO named "Wobble", LFO, the last one ends with place 2 of count 2
    // and is called "LFO 2". The named one takes no number, and the single ENV stays "ENV".
    int place = 0, count = 0;
    for (const auto& other : list)
    {
        if (other == nullptr || other->getModType() != type)
            continue;
        if (type != AutoMod::metaType && other->getCustomName().isNotEmpty())
            continue;
        ++count;
        if (other.get() == &modulator)
            place = count;
    }

    if (type == AutoMod::metaType)
    {
        // Counted over the whole list, as the macro panel numbers its knobs.
        for (int i = 0; i < list.size(); ++i)
            if (list.getReference (i).get() == &modulator)
                return "Meta " + juce::String (i + 1);
        return "Meta";
    }

    const auto word = getModDisplayName (modulator);
    // A modulator that is not in the list keeps place 0 and gets the bare word.
    return count > 1 && place > 0 ? word + " " + juce::String (place) : word;
}

namespace ModLinking
{
bool hasLinkModifier (juce::ModifierKeys mods) noexcept
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown() || mods.isAltDown();
}

bool isParameterOf (InternalPlugin& processor, MidiParam& parameter)
{
    const auto* store = linkTargetOf (parameter)->getValueObject();
    // Without this, a parameter lacking a store would match any other that lacks one.
    if (store == nullptr)
        return false;

    for (auto* p : processor.params)
        if (p != nullptr && p->getValueObject() == store)
            return true;

    // A macro's knob is not among the processor's parameters, yet another modulator may drive it.
    const juce::ScopedLock sl (processor.metaMods.getLock());
    for (auto* mod : processor.metaMods)
        if (auto* macro = dynamic_cast<MetaMod*> (mod); macro != nullptr && macro->meta.getValueObject() == store)
            return true;
    return false;
}

bool isModulatorOf (InternalPlugin& processor, const AutoMod* modulator)
{
    return modulator != nullptr
           && (holdsModulator (processor.mods, modulator) || holdsModulator (processor.metaMods, modulator)
               || holdsModulator (processor.midiMods, modulator));
}

bool claimLinkPress (const juce::MouseEvent& press)
{
    // Every listener of one press is handed the same event: its time, source and original component
    // tell it apart from any other press.
    struct PressId
    {
        juce::int64 time = 0;
        int source = -1;
        const juce::Component* component = nullptr;

        bool operator== (const PressId& o) const
        {
            return time == o.time && source == o.source && component == o.component;
        }
    };

    // One slot is enough, as a press is handed to all its listeners before the next one arrives.
    // It is shared by the whole process and has no lock, hence message thread only. The component
    // pointer is compared but never followed, so it may outlive its component. The initial source
    // of -1 matches no real press.
    static PressId lastClaimed;
    const PressId id { press.eventTime.toMilliseconds(), press.source.getIndex(), press.originalComponent };
    if (id == lastClaimed)
        return false;
    lastClaimed = id;
    return true;
}
} // namespace ModLinking
