#include "account/AccountPanelHook.h"

#include "ui/AP_Layout.h"

void installAccountPanel()
{
    // The account window's panel is made here; until it exists the menu item opens nothing.
    AP_Layout::hooks().createAccountPanel = [] (InternalPlugin&) -> juce::Component* { return nullptr; };
}
