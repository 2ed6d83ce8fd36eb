// The blank modulator's editor, the type chooser. The modulators live in the core, a layer below the
// editors; each type's createEditor is defined beside its own editor.

#include "editors/BlankModUI.h"

juce::Component* AutoMod::createEditor()
{
    return new BlankModUI (Ptr (this));
}
