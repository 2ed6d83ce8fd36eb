#pragma once

/** Plugs what the higher layers build into the editor shell's hooks (AP_Layout::hooks): the
    modulation rack with its link viewer, the account panel, the preset browser and the preset save
    panel. Every deliverable calls it once before an editor opens (targets/EditorShellInstall.cpp; the
    test and gallery programs from their main): an initialiser inside the shared code's static library
    would be dropped by the linker, since nothing refers to it. Message thread, or before it runs. */
void installEditorShellHooks();
