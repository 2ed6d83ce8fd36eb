// The parameter menu of the knob (right click): learn, quantisation, base key, modulation links, invert
// and, for developer accounts, diagnostic lines; and the handler of its choices. Message thread.

#include "ui/QM_Slider.h"

#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "ui/CustomMenuItem.h"
#include "ui/PopupPlacement.h"
#include "ui/StyleSheet.h"

namespace
{
// Builds the menu for one parameter and carries out the choice that comes back as an item id.
// buildParameterMenu encodes quantisation modes and keys as offsets from fixed base ids, and
// applySharedMenuChoice subtracts the same bases to recover them, so both ends must change
// together. Building and shared choices take a parameter rather than a knob; handleMenuResult adds
// what needs the knob, such as refreshing it or opening the link viewer. The menu runs
// asynchronously, so the handler looks up the knob's parameter again.
struct Scale
{
    const char* name;
    // Doubles as the item's offset from its base id, so it must stay below 10000, the width of the
    // id block that applySharedMenuChoice accepts.
    int mask;
};

constexpr Scale pitchScales[] = {
    { "none", 1 },        { "semis", 4095 },         { "major", 2741 },      { "minor", 1453 },
    { "maj pent", 661 },  { "min pent", 1193 },      { "maj blue", 669 },    { "min blue", 1257 },
    { "spanish", 1459 },  { "gypsy", 2483 },         { "mixolydian", 1717 }, { "dorian", 1709 },
    { "phrygian", 1451 }, { "locrian", 2773 },       { "whole tone", 1365 }, { "diminished", 2925 },
    { "half Dim", 1755 }, { "Mel Minor Asc", 2733 },
};

constexpr Scale beatModes[] = {
    { "none", 0 }, { "dotted", 2 }, { "straight", 3 }, { "triplets", 4 }, { "common", 5 }, { "all ints", 6 },
};

constexpr const char* baseKeyNames[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

juce::String idOrInvalid (const MidiLearner& learner)
{
    return learner.getLearnerId().isEmpty() ? juce::String ("invalid") : learner.getLearnerId();
}

/** The look's icon, or an empty one without an installed StyleSheet. */
juce::DrawablePath iconOf (juce::DrawablePath StyleSheet::*member)
{
    if (auto* sheet = StyleSheet::getInstalled())
    {
        // Path, fills and stroke are copied one by one, so the menu owns its icon and does not
        // refer to the StyleSheet's drawable.
        juce::DrawablePath copy;
        const auto& icon = sheet->*member;
        copy.setPath (icon.getPath());
        copy.setFill (icon.getFill());
        copy.setStrokeFill (icon.getStrokeFill());
        copy.setStrokeType (icon.getStrokeType());
        return copy;
    }
    return {};
}

// Gives the menu a drawable it can own. Without a StyleSheet the result is an empty drawable, not
// null.
std::unique_ptr<juce::Drawable> iconDrawable (juce::DrawablePath StyleSheet::*member)
{
    return std::make_unique<juce::DrawablePath> (iconOf (member));
}

/** The learn sub-menu with its "Mapped MIDI:" rows moved out of the way of this menu's own ids (they
    count up from 3, so the tenth mapping would otherwise read as "Invert"). */
juce::PopupMenu learnMenuOf (const MidiParam& p)
{
    auto menu = p.getLearnMenu();
    const auto numMappings = p.getMidiMappings().size();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        // Rows for mappings are recognised by their id alone. With four mappings, ids 3 to 6
        // become mappedRowBaseId plus 0 to 3, while the learn commands keep the ids that
        // applySharedMenuChoice tests for.
        const auto index = item.itemID - MidiLearner::firstTriggerId;
        if (item.itemID != 0 && juce::isPositiveAndBelow (index, numMappings))
            item.itemID = QM_Slider::mappedRowBaseId + index;
    }
    return menu;
}
} // namespace

// Ticks the entry matching current, which is a scale mask for pitch and a mode number for beats. A
// current value that is not in the table leaves the menu without a tick.
juce::PopupMenu QM_Slider::createQuantizationMenu (int current, bool pitch)
{
    juce::PopupMenu menu;

    if (pitch)
    {
        for (const auto& scale : pitchScales)
            menu.addItem (pitchBaseId + scale.mask, scale.name, true, current == scale.mask);
    }
    else
    {
        // Mode 3 becomes id beatBaseId + 3. Zero and negative modes both tick "none".
        for (const auto& mode : beatModes)
            menu.addItem (beatBaseId + mode.mask, mode.name, true,
                          mode.mask == 0 ? current <= 0 : current == mode.mask);
    }

    return menu;
}

juce::PopupMenu QM_Slider::buildParameterMenu (const MidiParam& p, bool developer)
{
    juce::PopupMenu menu;
    const auto* store = p.getValueObject();

    if (developer)
    {
        const auto current = p.getCurrentRange();
        const auto maximum = p.getMaxRange();

        menu.addItem (developerNameId, p.getName (100) + "(" + idOrInvalid (p) + ")");
        menu.addItem (developerRangeId, "range: [" + juce::String (current.start) + " " + juce::String (current.end)
                                            + "] / [" + juce::String (maximum.start) + " " + juce::String (maximum.end)
                                            + "]");
        menu.addItem (developerUnitsId, "units: " + p.getUnits());
        menu.addItem (developerSkewId, "skew: " + juce::String (p.getNormalisableRange().skew));
        menu.addItem (developerValueId,
                      "val: " + juce::String (p.getCurrentValue()) + " Prop: " + juce::String (p.getValue()));
        if (auto* master = p.getMaster())
            menu.addItem (developerMasterId, "master: " + idOrInvalid (*master));
        menu.addItem (developerDebugMarkId, "DEBUG Param", true, store != nullptr && store->debugMark);
        menu.addSeparator();
    }

    menu.addSubMenu ("Learn", learnMenuOf (p), true, iconDrawable (&StyleSheet::keyboardIcon));

    if (store != nullptr)
    {
        const auto& beat = store->getRangeSet (ParameterValueObject::beatSet);
        const auto& pitch = store->getRangeSet (ParameterValueObject::pitchSet);

        // When both sets are in use, the titles name beat and pitch to tell the two sub-menus
        // apart; a single one is just "Quantization".
        if (beat.used)
            menu.addSubMenu (pitch.used ? "Beat Quantization" : "Quantization",
                             createQuantizationMenu (store->getBeatMode(), false), true,
                             iconDrawable (&StyleSheet::gridIcon));

        if (pitch.used)
        {
            menu.addSubMenu (beat.used ? "Pitch Quantization" : "Quantization",
                             createQuantizationMenu (store->getPitchMode(), true), true,
                             iconDrawable (&StyleSheet::gridIcon));

            if (pitch.keySelectable)
            {
                juce::PopupMenu keys;
                // The id carries the key's index, 0 for C up to 11 for B, and the hue turns a
                // little further with each key.
                for (int k = 0; k < 12; ++k)
                    keys.addColouredItem (baseKeyBaseId + k, baseKeyNames[k],
                                          juce::Colour (0xffadd8e6).withRotatedHue (0.02f * (float) k), true,
                                          pitch.baseKey == k);
                menu.addSubMenu ("Base Key", keys);
            }
        }
    }

    menu.addCustomItem (linksItemId,
                        std::make_unique<CustomMenuItem> (iconOf (&StyleSheet::automationIcon), "Mix Mods", false),
                        nullptr, "Mods");

    // Both forms use invertItemId, so the handler needs no special case for the crossfader.
    if (p.getName (100).equalsIgnoreCase ("Crossfade"))
        menu.addItem (invertItemId, "Hamster Style (inverted)", true, p.isOrientationInverted());
    else
        menu.addCustomItem (
            invertItemId,
            std::make_unique<CustomMenuItem> (iconOf (&StyleSheet::swapIcon), "Invert", p.isOrientationInverted()),
            nullptr, "Invert");

    return menu;
}

// Without a live parameter the menu is empty; showParameterMenu returns before it would show one.
juce::PopupMenu QM_Slider::buildKnobMenu() const
{
    auto* p = getLiveParameter();
    return p != nullptr ? buildParameterMenu (*p, sharedData->isDeveloperAccount()) : juce::PopupMenu();
}

void QM_Slider::showParameterMenu()
{
    if (getLiveParameter() == nullptr)
        return;

    // forComponent passes a null knob to the handler if this one is deleted while the menu is
    // open.
    buildKnobMenu().showMenuAsync (PopupPlacement::menuAtPointer (*this),
                                   juce::ModalCallbackFunction::forComponent (handleMenuResult, this));
}

// Applies the choices that need a parameter and no knob. The result tells the caller which kind
// was handled, and none means that the id is still to be dealt with.
QM_Slider::SharedChoice QM_Slider::applySharedMenuChoice (int id, MidiParam& p)
{
    if (id == MidiLearner::addMidiTriggerId || id == MidiLearner::clearTriggersId
        || id == MidiLearner::addKeyboardTriggerId)
    {
        MidiLearner::learnMenuCallback (id, &p);
        return SharedChoice::learn;
    }
    // Each block is half open: its base id means offset 0, and base + 10000 is already outside.
    if (id >= beatBaseId && id < beatBaseId + 10000)
    {
        p.setBeatQuantisation (id - beatBaseId);
        return SharedChoice::quantisation;
    }
    if (id >= pitchBaseId && id < pitchBaseId + 10000)
    {
        p.setPitchQuantisation (id - pitchBaseId);
        return SharedChoice::quantisation;
    }
    if (id >= baseKeyBaseId && id < baseKeyBaseId + 10000)
    {
        // The remainder keeps the key within 0 to 11, so an offset of 13 gives 1.
        p.setBaseKey ((id - baseKeyBaseId) % 12);
        return SharedChoice::baseKey;
    }
    return SharedChoice::none;
}

void QM_Slider::handleMenuResult (int id, QM_Slider* knob)
{
    // Id 0 means that the menu was dismissed without a choice.
    if (id <= 0 || knob == nullptr)
        return;

    auto* p = knob->getLiveParameter();
    // The parameter may have gone away while the menu was open.
    if (p == nullptr)
        return;

    switch (applySharedMenuChoice (id, *p))
    {
        // A new quantisation refreshes the knob, while learn and base key choices end here without
        // touching it.
        case SharedChoice::quantisation: knob->refresh(); return;
        case SharedChoice::learn:
        case SharedChoice::baseKey: return;
        case SharedChoice::none: break;
    }

    if (id == linksItemId)
    {
        knob->openLinkViewer();
    }
    else if (id == invertItemId)
    {
        p->setInverted (! p->isInverted());
        knob->repaint();
    }
    else if (id == developerDebugMarkId)
    {
        p->getValueObject()->debugMark = ! p->getValueObject()->debugMark;
    }
}
