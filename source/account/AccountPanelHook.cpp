/*
 * Stores a factory, so an AccountUI is built only when the hook runs.
 */
#include "account/AccountPanelHook.h"

#include "account/AccountUI.h"
#include "ui/AP_Layout.h"

void installAccountPanel()
{
    AP_Layout::hooks().createAccountPanel = [] (InternalPlugin& processor) -> juce::Component*
    { return new AccountUI (processor); };
}
