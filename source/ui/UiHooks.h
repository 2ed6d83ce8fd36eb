#pragma once

/** Fills the core's hooks (CoreHooks) that this layer answers: the look (installStyleSheet and the
    icons and colours of LookAccess), toasts (DisplayWindow) and the floating windows a processor's
    destructor closes. Called once by installUpwardHooks, before the first processor is made. */
void installUiHooks();
