/*
 * Paints the raised look of panels: a filled box with a two-tone rim, a bevelled frame that reacts
 * to hover and focus, and a faint highlight. For the highlight, sheenGeometry turns the
 * component's place on its monitor into a light centre and a reach, and makeSheen turns those into
 * a radial gradient. drawSheen fills the clip with it directly, while SheenCache::draw renders it
 * into an image and then moves that image; both share the two helpers so that they look alike.
 */
#include "ui/PanelShading.h"

#include "ui/StyleSheet.h"

void drawShadedBox (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (area.reduced (1.0f), 4.0f);

    // No room for a rim: a box of 3 px or less shows only its (empty) fill.
    if (area.reduced (1.5f).isEmpty())
        return;

    const auto x = area.getX(), w = area.getWidth(), h = area.getHeight();
    // The hue follows the box's edges: from x = 0 to x = 1500 the dark shade is turned by 1500 /
    // 15000, a tenth of a turn.
    const auto light = colour.withMultipliedBrightness (1.35f).withRotatedHue (x / (float) hueSpan);
    const auto dark = colour.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / (float) hueSpan);

    g.setGradientFill (juce::ColourGradient (light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (area.reduced (1.5f), 4.0f, 1.5f);

    // The strokes overlap: the first covers 0.75 to 2.25 px from the edge, this one 0 to 1.5 px.
    // Drawn second, the reversed gradient becomes the outer line and leaves the first visible
    // inside it.
    g.setGradientFill (juce::ColourGradient (dark, 0.2f * w, 0.2f * h, light, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (area.reduced (0.75f), 4.0f, 1.5f);
}

void drawBevelEdge (juce::Graphics& g, juce::Component& component)
{
    const auto w = component.getWidth(), h = component.getHeight();
    if (w < 8 || h < 8)
        return;

    auto top = component.findColour (StyleSheet::widgetFillColourId).withMultipliedBrightness (0.5f);
    auto bottom = component.findColour (StyleSheet::panelColourId).withRotatedHue ((float) w / (float) hueSpan);

    if (component.isMouseOverOrDragging (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }

    // Focus multiplies on top of hover: with both, the top's factor is 0.5 x 1.2 x 1.4 = 0.84.
    if (component.hasKeyboardFocus (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 2.0f);
}

namespace
{
/** Where drawSheen puts its light for a component, and how far it reaches. */
struct SheenGeometry
{
    juce::Colour base;
    float cx = 0.0f, cy = 0.0f, radius = 0.0f, reach = 0.0f;
};

SheenGeometry sheenGeometry (juce::Component& component)
{
    const auto w = component.getWidth(), h = component.getHeight();
    SheenGeometry geometry;
    geometry.base = component.findColour (StyleSheet::widgetFillColourId).interpolatedWith (juce::Colours::white, 0.33f);

    // The monitor's user area; a display-less server (or an off-screen component) has none: then the
    // component's own screen bounds stand in.
    const auto screen = component.getScreenBounds();
    auto monitor = screen;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen))
        monitor = display->userArea;

    // Points from the component's middle towards the monitor's centre x at screen y 0. Straight
    // below that point, atan2 gives pi, and adding pi makes a full turn: sine 0, cosine 1, so the
    // light sits above the middle.
    const auto angle = std::atan2 ((float) screen.getX() + 0.5f * (float) screen.getWidth()
                                       - (float) (monitor.getX() + monitor.getWidth() / 2),
                                   -((float) screen.getY() + 0.5f * (float) screen.getHeight()))
                       + juce::MathConstants<float>::pi;

    // A 200 x 100 component gets radius 1.25 x 50 = 62.5, so a light straight above lies at y =
    // -12.5, and reach 0.9 x 100 = 90.
    geometry.radius = 1.25f * (float) juce::jmin (h / 2, w / 2);
    geometry.cx = (float) (w / 2) + std::sin (angle) * geometry.radius;
    geometry.cy = (float) (h / 2) - std::cos (angle) * geometry.radius;
    geometry.reach = 0.9f * (float) juce::jmax (h / 2, w / 2);
    return geometry;
}

juce::ColourGradient makeSheen (juce::Colour base, float cx, float cy, float reach)
{
    // The end point is reach away on both axes, so the gradient's radius is about 1.41 x reach.
    // Between 0.4 and 0.6 of it the sheen is fully transparent.
    juce::ColourGradient sheen (base.withAlpha (0.05f), cx, cy,
                                base.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f), cx + reach,
                                cy + reach, true);
    sheen.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
    sheen.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
    return sheen;
}
} // namespace

void drawSheen (juce::Graphics& g, juce::Component& component)
{
    const auto geometry = sheenGeometry (component);
    g.setGradientFill (makeSheen (geometry.base, geometry.cx, geometry.cy, geometry.reach));
    g.fillAll();
}

void SheenCache::draw (juce::Graphics& g, juce::Component& component)
{
    const auto w = component.getWidth(), h = component.getHeight();

    if (w <= 0 || h <= 0)
        return;

    const auto geometry = sheenGeometry (component);
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // From the centre the image must reach every corner of the component wherever the centre lies.
    const int needed = (int) std::ceil (0.5f * (float) juce::jmax (w, h) + geometry.radius) + 2;

    // An image larger than needed is kept; a 200 x 100 component needs halfSide 163 + 2 = 165.
    // Reach follows the longer side, so components that differ in it make a shared cache render
    // again.
    if (! image.isValid() || base != geometry.base || reach != geometry.reach || scale != pixelScale
        || halfSide < needed)
    {
        base = geometry.base;
        reach = geometry.reach;
        scale = pixelScale;
        halfSide = needed;
        const int side = juce::roundToInt (2.0f * (float) halfSide * scale);
        image = juce::Image (juce::Image::ARGB, side, side, true);
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        ig.setGradientFill (makeSheen (base, (float) halfSide, (float) halfSide, reach));
        ig.fillAll();
    }

    // Rounds the image's corner in physical pixels: at scale 2, -64.7 becomes -129 / 2 = -64.5.
    // Unrounded, the image would be resampled at fractional positions while scrolling.
    const auto x = (float) juce::roundToInt ((geometry.cx - (float) halfSide) * scale) / scale;
    const auto y = (float) juce::roundToInt ((geometry.cy - (float) halfSide) * scale) / scale;
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated (x, y));
}
