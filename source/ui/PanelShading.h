#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  Drawing helpers that give panels their lit, slightly raised look. All colours come from the caller or
    from the component's own colour ids, so they follow the seed colour. Stateless (except SheenCache);
    message thread, inside paint.
*/

/** Box and edge shades turn their hue by x / hueSpan of a full turn, so wide panels drift slowly. */
constexpr int hueSpan = 15000;

/** A rounded box (corner 4) filled with colour, inset 1 px, with a rim lit from the top left: a radial
    gradient from colour x1.35 brightness at (0.2 w, 0.2 h) to x0.75 at (0.9 w, 0.9 h) in the context's
    coordinates, drawn 1.5 px wide at inset 1.5 and again reversed at inset 0.75. */
void drawShadedBox (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

/** The shaded panel of the browser and menus: the same drawing as drawShadedBox. */
inline void drawShadedPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    drawShadedBox (g, area, colour);
}

/** A 2 px frame around the component, from its widget fill (dark) at the top to its panel colour at the
    bottom; brighter while hovered or dragged over, and again while it holds the keyboard focus. Nothing
    below 8 x 8 px. */
void drawBevelEdge (juce::Graphics& g, juce::Component& component);

/** A faint radial highlight (alpha 0.05) over the whole clip region, its centre leaning towards the top
    centre of the monitor that shows the component, so neighbouring panels look lit by one light. */
void drawSheen (juce::Graphics& g, juce::Component& component);

/** drawSheen for components that repaint at a changing screen position, such as cards in a scrolling
    list: the gradient depends only on the distance from its centre, so it is rendered once per colour,
    reach and pixel scale (large enough for the components drawn with it) and each paint moves that image
    into place, its centre on the nearest physical pixel. One cache can serve many components. */
class SheenCache
{
public:
    void draw (juce::Graphics& g, juce::Component& component);

private:
    juce::Image image;
    juce::Colour base;
    float reach = 0.0f, scale = 0.0f;
    /** Logical pixels from the image's centre (the gradient's) to each of its edges. */
    int halfSide = 0;
};
