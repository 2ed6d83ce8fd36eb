#pragma once

#include "core/shared/LookAccess.h"

/** The program's look (StyleSheet) as the core asks for it: what the ui layer's hooks answer for
    installStyleSheet and LookAccess (core/shared/LookAccess.h, set by installUiHooks). The sheet is
    made on whichever thread first needs it; none under the validation host. */
namespace StyleSheetLookups
{
/** Makes the sheet the framework's default look-and-feel unless one already is: at once on the message
    thread (or under its lock), else posted there. */
void installStyleSheet();
const juce::Path* findIcon (LookAccess::Icon icon);
const juce::Path* findModTypeIcon (int typeId);
juce::Colour findColour (LookAccess::Colour colour);
} // namespace StyleSheetLookups
