#pragma once

/** Plugs the account window's panel into the editor shell ("My Account" in the settings menu):
    sets AP_Layout::hooks().createAccountPanel. Called once by installUpwardHooks. */
void installAccountPanel();
