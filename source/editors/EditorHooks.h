#pragma once

/** Fills the core's hooks (CoreHooks) that this layer answers: each processor's editor and panel and
    each modulator's editor; and plugs the modulation rack and its link viewer into the editor shell
    (ModRow::installInEditorShell). Called once by installUpwardHooks, before the first processor is made. */
void installEditorHooks();
