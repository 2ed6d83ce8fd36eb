/*
 * Owns an ordered list of parameters, lengthens it when a caller asks for an index past its end,
 * and turns it into a popup menu. The menu derives each item id from the index and compares value
 * stores to decide the ticks. The static functions hold no state here and pass straight on to
 * MasterArrays.
 */
#include "core/parameters/ObjectWithParamArray.h"

#include "core/parameters/MidiParam.h"

namespace
{
constexpr int groupColourId = 10006;
} // namespace

ObjectWithParamArray::~ObjectWithParamArray()
{
    for (auto* p : params)
        delete p;

    params.clear();
}

ParameterValueObject::Ptr ObjectWithParamArray::getValueObjectAt (int i) const
{
    // The array gives null for an index outside its bounds, so one test covers both a bad index
    // and an empty slot.
    if (auto* p = params[i])
        return p->getValueObject();

    return nullptr;
}

MidiParam* ObjectWithParamArray::getParam (int i)
{
    if (i < 0)
        return nullptr;

    // Each placeholder is named after the size before it is added, which is its own index: asking
    // for 5 in an array of 3 appends Parameter3, Parameter4 and Parameter5.
    while (i >= params.size())
    {
        auto* placeholder = new MidiParam ("Parameter" + juce::String (params.size()),
                                           juce::NormalisableRange<float> (0.0f, 1.0f));
        // With an empty display name the placeholder takes up an index but stays out of a
        // processor's menu.
        placeholder->setName ({}, false);
        params.add (placeholder);
    }

    return params[i];
}

juce::PopupMenu ObjectWithParamArray::getParamMenu (const MidiParam* selected) const
{
    juce::PopupMenu menu;
    const auto* selectedStore = selected != nullptr ? selected->getValueObject() : nullptr;

    // Only a processor's array is grouped; a modulator's lists its parameters by host name.
    const bool belongsToProcessor = dynamic_cast<const juce::AudioProcessor*> (this) != nullptr;

    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto baseColour = lf.isColourSpecified (groupColourId) ? lf.findColour (groupColourId) : juce::Colours::cyan;

    juce::String previousGroup;
    int numGroups = 0;

    for (int i = 0; i < params.size(); ++i)
    {
        const auto* p = params.getUnchecked (i);
        if (p == nullptr)
            continue;

        const int itemId = paramMenuBaseId + i;
        const bool ticked = selectedStore != nullptr && p->getValueObject() == selectedStore;

        if (! belongsToProcessor)
        {
            const auto text = p->getName (10);
            if (text.isNotEmpty())
                menu.addItem (itemId, text, true, ticked);
            continue;
        }

        if (p->getDisplayName().isEmpty())
            continue;

        juce::String groupName;
        // There is no early exit, so where ranges overlap the last matching group wins.
        for (const auto& g : paramGroups)
            if (i >= g.first && i <= g.last)
                groupName = g.name;

        if (groupName.isEmpty())
        {
            // Forgetting the group here makes a group that resumes after an ungrouped item get its
            // header again.
            previousGroup = {};
            menu.addItem (itemId, p->getDisplayName(), true, ticked);
            continue;
        }

        if (groupName != previousGroup)
        {
            menu.addSectionHeader (groupName);
            ++numGroups;
        }
        previousGroup = groupName;

        // Each header turns the hue by a tenth of the circle, so the eleventh section has the
        // colour of the first.
        const auto colour = baseColour.withSaturation (0.5f).withRotatedHue ((float) numGroups / 10.0f);
        menu.addColouredItem (itemId, p->getDisplayName(), colour, true, ticked);
    }

    return menu;
}

//==============================================================================
void ObjectWithParamArray::setMasterArraySource (MasterArraySource source)
{
    MasterArrays::setSource (std::move (source));
}

void ObjectWithParamArray::visitMasterArrays (const ArrayVisitor& visitor)
{
    MasterArrays::visit (visitor);
}

void ObjectWithParamArray::masterArraysChanged() noexcept
{
    MasterArrays::changed();
}

int ObjectWithParamArray::getMasterArraysGeneration() noexcept
{
    return MasterArrays::getGeneration();
}
