/*
 * Connects library creation in the shared data to the preset catalogue.
 */
#include "core/presets/PresetHooks.h"

#include "core/presets/PresetCatalogue.h"
#include "core/shared/CoreHooks.h"

void installPresetHooks()
{
    CoreHooks::get().createLibrary = PresetCatalogue::createLibrary;
}
