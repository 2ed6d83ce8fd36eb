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

/** The window drawn at scale, as it opens beside an editor at that scale. */
std::unique_ptr<juce::Component> makeScaledListWindow (float scale)
{
    struct Holder : juce::Component
    {
        std::unique_ptr<juce::Component> window = makeListWindow();
    };
    auto holder = std::make_unique<Holder>();
    holder->addAndMakeVisible (*holder->window);
    holder->window->setTopLeftPosition (0, 0);
    holder->window->setTransform (juce::AffineTransform::scale (scale));
    holder->setSize (juce::roundToInt ((float) holder->window->getWidth() * scale),
                     juce::roundToInt ((float) holder->window->getHeight() * scale));
    return holder;
}

const GalleryPageRegistration pluginListWindowAt137 ({ "plugin-list-window_editor_1_37",
                                                       "\"Available Plugins\" at the scale of an editor dragged to "
                                                       "1.37 times its size",
                                                       1288,
                                                       850,
                                                       1.0f,
                                                       [] { return makeScaledListWindow (1.37f); },
                                                       {} });
} // namespace
