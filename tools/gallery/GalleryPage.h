#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

/** One page of the gallery: a component built fresh, shown in a window of (width, height) x scale and
    written to "<name>.png"; a width or height of 0 takes the component's own (for a window whose size the
    product sets). Pages register themselves with a static GalleryPageRegistration. */
struct GalleryPage
{
    juce::String name;
    juce::String description;
    int width = 400;
    int height = 300;
    float scale = 1.0f;
    std::function<std::unique_ptr<juce::Component>()> create;
    /** Runs after the window is up and before the snapshot (e.g. to inject a hover or a press). */
    std::function<void (class TestWindow&, juce::Component&)> prepare;
    /** What the page costs to render, in ordinary pages (a window of widgets is 1; an editor that runs audio
        under its live views, several): the parts the test runs side by side are balanced by it. */
    int cost = 1;
    /** A page this one renders after, in the same part (so in the same process), when it needs what that one
        makes once for the process (the wave tables the live displays wait for). */
    juce::String renderedWith;
};

/** Every registered page, in registration order. */
std::vector<GalleryPage>& galleryPages();

struct GalleryPageRegistration
{
    explicit GalleryPageRegistration (GalleryPage page) { galleryPages().push_back (std::move (page)); }
};
