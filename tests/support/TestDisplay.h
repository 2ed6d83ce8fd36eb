#pragma once

/** Makes a bare X server (xvfb-run, no window manager) usable for windows: call before the framework
    opens the display. Does nothing without DISPLAY or off Linux. */
void prepareTestDisplay();
