// Gallery page of "Available Plugins", the window over the shared known-plug-in list (here empty: the
// gallery scans nothing). The window is shown inside the page instead of on the desktop.

#include "GalleryPage.h"

#include "standalone/PluginListWindow.h"

namespace
{
std::unique_ptr<juce::Component> makeListWindow()
{
    auto window = std::make_unique<PluginListWindow>();
    window->setAlwaysOnTop (false);
    window->removeFromDesktop();
    return window;
}

const GalleryPageRegistration
    pluginListWindowPage ({ "plugin-list-window",
                            "\"Available Plugins\": the known-plug-in list with its scan "
                            "options, as wide as its columns, close button alone in a 20 px title bar",
                            940,
                            620,
                            1.0f,
                            makeListWindow,
                            {} });
} // namespace
