// Gallery pages of "Available Plugins", the window over the shared known-plug-in list (the gallery scans
// nothing; under the test run's own home the list is empty). The window is shown inside the page instead of
// on the desktop, at its own size: the page takes the window's size times the scale it is drawn at.

#include "GalleryPage.h"

#include "standalone/PluginListWindow.h"

namespace
{
/** The window at its own size, drawn at scale, as it opens beside an editor at that scale. The page
    (TestWindow) sizes what it shows; a holder keeps that from resizing the window itself. */
std::unique_ptr<juce::Component> makeListWindow (float scale)
{
    struct Holder : juce::Component
    {
        std::unique_ptr<PluginListWindow> window = std::make_unique<PluginListWindow>();
    };
    auto holder = std::make_unique<Holder>();
    holder->window->setAlwaysOnTop (false);
    holder->window->removeFromDesktop();
    holder->addAndMakeVisible (*holder->window);
    holder->window->setTopLeftPosition (0, 0);
    holder->window->setTransform (juce::AffineTransform::scale (scale));
    holder->setSize (juce::roundToInt ((float) holder->window->getWidth() * scale),
                     juce::roundToInt ((float) holder->window->getHeight() * scale));
    return holder;
}

const GalleryPageRegistration
    pluginListWindowPage ({ "plugin-list-window",
                            "\"Available Plugins\": the known-plug-in list with its scan "
                            "options, as wide as its columns, close button alone in a 20 px title bar",
                            0,
                            0,
                            1.0f,
                            [] { return makeListWindow (1.0f); },
                            {} });

const GalleryPageRegistration pluginListWindowAt137 ({ "plugin-list-window_editor_1_37",
                                                       "\"Available Plugins\" at the scale of an editor dragged to "
                                                       "1.37 times its size",
                                                       0,
                                                       0,
                                                       1.0f,
                                                       [] { return makeListWindow (1.37f); },
                                                       {} });
} // namespace
