// Each modulator's editor. The modulators live in the core, a layer below the editors, so their
// createEditor is defined here, next to the editors it returns.

#include "editors/BlankModUI.h"

juce::Component* AutoMod::createEditor()
{
    return new BlankModUI (Ptr (this));
}
