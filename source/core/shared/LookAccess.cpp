// The core's side of the look: each lookup goes to the look's hook (CoreHooks), set by the ui layer.

#include "core/shared/LookAccess.h"

#include "core/shared/CoreHooks.h"
#include "core/shared/MySharedData.h"

void installStyleSheet()
{
    if (auto& install = CoreHooks::get().installLook)
        install();
}

namespace LookAccess
{
const juce::Path* findIcon (Icon icon)
{
    auto& find = CoreHooks::get().findIcon;
    return find ? find (icon) : nullptr;
}

const juce::Path* findModTypeIcon (int typeId)
{
    auto& find = CoreHooks::get().findModTypeIcon;
    return find ? find (typeId) : nullptr;
}

juce::Colour findColour (Colour colour)
{
    auto& find = CoreHooks::get().findColour;
    return find ? find (colour) : juce::Colour();
}
} // namespace LookAccess
