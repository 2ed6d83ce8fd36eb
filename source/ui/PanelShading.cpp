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
    const auto light = colour.withMultipliedBrightness (1.35f).withRotatedHue (x / (float) hueSpan);
    const auto dark = colour.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / (float) hueSpan);

    g.setGradientFill (juce::ColourGradient (light, 0.2f * w, 0.2f * h, dark, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (area.reduced (1.5f), 4.0f, 1.5f);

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

    if (component.hasKeyboardFocus (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }

    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 2.0f);
}

void drawSheen (juce::Graphics& g, juce::Component& component)
{
    const auto w = component.getWidth(), h = component.getHeight();
    const auto base = component.findColour (StyleSheet::widgetFillColourId).interpolatedWith (juce::Colours::white,
                                                                                              0.33f);

    // The monitor's user area; a display-less server (or an off-screen component) has none: then the
    // component's own screen bounds stand in.
    const auto screen = component.getScreenBounds();
    auto monitor = screen;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen))
        monitor = display->userArea;

    const auto angle = std::atan2 ((float) screen.getX() + 0.5f * (float) screen.getWidth()
                                       - (float) (monitor.getX() + monitor.getWidth() / 2),
                                   -((float) screen.getY() + 0.5f * (float) screen.getHeight()))
                       + juce::MathConstants<float>::pi;

    const auto radius = 1.25f * (float) juce::jmin (h / 2, w / 2);
    const auto cx = (float) (w / 2) + std::sin (angle) * radius;
    const auto cy = (float) (h / 2) - std::cos (angle) * radius;
    const auto reach = 0.9f * (float) juce::jmax (h / 2, w / 2);

    juce::ColourGradient sheen (base.withAlpha (0.05f), cx, cy,
                                base.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f), cx + reach,
                                cy + reach, true);
    sheen.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
    sheen.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
    g.setGradientFill (sheen);
    g.fillAll();
}
