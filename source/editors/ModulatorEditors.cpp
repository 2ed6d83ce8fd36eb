// The blank modulator's editor, the type chooser. The modulators live in the core, a layer below the
// editors; each type's createEditor is defined beside its own editor.

#include "editors/BlankModUI.h"
#include "editors/ModRow.h"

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
