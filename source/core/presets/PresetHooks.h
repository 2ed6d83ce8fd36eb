#pragma once

/** Fills the shared data's hook that this room answers (CoreHooks::createLibrary): the content library,
    which the preset catalogue makes and deletes. Called once by installUpwardHooks, before the shared
    data is made. */
void installPresetHooks();
