// Each modulator's editor. The modulators live in the core, a layer below the editors, so their
// createEditor is defined here, next to the editors it returns.

#include "core/MetaMod.h"
#include "editors/BlankModUI.h"
#include "editors/ModRow.h"
#include "editors/PlainModUI.h"

namespace
{
// The editor shell asks the editors for its rack through its hook. This file is always linked (the
// modulators' tables point at createEditor), so the hook is set before any editor opens.
[[maybe_unused]] const bool rackInstalled = []
{
    ModRow::installInEditorShell();
    return true;
}();
} // namespace

juce::Component* AutoMod::createEditor()
{
    return new BlankModUI (Ptr (this));
}

// Types whose own editors are still to come show a plain named panel.
juce::Component* MetaMod::createEditor()
{
    return new PlainModUI (Ptr (this), "MetaModUI");
}
