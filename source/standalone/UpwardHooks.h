#pragma once

/** Fills every hook through which a lower layer calls a higher one: the core's (CoreHooks: editors
    and panels, toasts, the look, the windows a processor's destructor closes, the plug-in scanner and
    list window, and the content library that the presets room makes for the shared data) and the
    editor shell's (AP_Layout::hooks: the modulation rack, the account panel, the preset browser and
    save panel), through each layer's install function. Every deliverable calls it from its
    createPluginFilter (targets/PluginEntry.cpp) before it makes the processor, the standalone program
    also before it makes the shared data; the test, tool and benchmark programs call it from their main
    before they make either. Nothing else sets these hooks, and no static initialiser does. The first
    call fills them, before any processor or shared data exists; later calls do nothing, so the hooks
    are only read afterwards. Any thread. */
void installUpwardHooks();
