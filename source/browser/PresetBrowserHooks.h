#pragma once

/** Plugs the preset browser and the preset save panel into the editor shell (the bar's browse and
    save buttons): sets AP_Layout::hooks().createPresetBrowser and createPresetSave. Called once by
    installUpwardHooks. */
void installPresetBrowser();
