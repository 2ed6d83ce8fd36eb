#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/parameters/ParameterValueObject.h"
#include "core/shared/MasterArrays.h"

class MidiParam;

/** The ordered parameter array that every processor (and modulator) inherits. A parameter's index is its
    host index and the number that saved modulation links store.

    Its statics reach the process-wide view of the live master processors' arrays that parameters search
    to find the host-registered parameter sharing their value store (MasterArrays, core/shared): the
    shared data installs the source (a function that walks its list of live masters under its lock) and
    reports when that list or a master's array changes. */
class ObjectWithParamArray
{
public:
    /** A named index range shown as a section of the parameter menu. */
    struct ParamGroup
    {
        int first = 0;
        int last = -1;
        juce::String name;
    };

    ObjectWithParamArray() = default;
    /** Deletes the parameters the array still holds (owners remove their member parameters first). */
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() const { return params.size(); }
    /** The value store of parameter i, or null for an index outside the array. */
    virtual ParameterValueObject::Ptr getValueObjectAt (int i) const;

    /** Parameter i; an index at or past the end first appends placeholders "Parameter" + count (range
        0..1, empty display name) up to it. A negative index gives null. Message thread. */
    MidiParam* getParam (int i);

    /** A menu of all parameters (ids 30000 + index), ticked where the parameter shares the selected one's
        store; a processor's array groups them under its group names. Message thread. */
    juce::PopupMenu getParamMenu (const MidiParam* selected) const;

    static constexpr int paramMenuBaseId = 30000;

    juce::Array<ParamGroup> paramGroups;
    juce::Array<MidiParam*> params;

    //==============================================================================
    /** Called for each master array in list order; return true to stop. */
    using ArrayVisitor = MasterArrays::ArrayVisitor;
    /** Walks the live master processors' arrays (under the owner's lock) with the visitor. */
    using MasterArraySource = MasterArrays::Source;

    /** Installs the walk over the live master processors. Any thread. */
    static void setMasterArraySource (MasterArraySource source);
    /** Walks the live master arrays; nothing without a source. Not for the audio thread. */
    static void visitMasterArrays (const ArrayVisitor& visitor);
    /** Tells parameters that the set of master arrays or their contents changed, so master links are
        looked up again on their next change on the message thread. Any thread. */
    static void masterArraysChanged() noexcept;
    static int getMasterArraysGeneration() noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
