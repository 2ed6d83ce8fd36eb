/*
 * Draws a wave as a shaded area under an outline. paintWaveShape derives its colours from the
 * component's look, fills the shape that closeWaveToBaseline builds from the path, then strokes
 * the original path, so the edges added to close the area get no outline.
 */
#include "ui/WaveShapePainter.h"

#include <cmath>

#include "ui/StyleSheet.h"

juce::Path closeWaveToBaseline (const juce::Path& path, float baselineY)
{
    const auto bounds = path.getBounds();
    juce::Path area;
    area.startNewSubPath (bounds.getX(), baselineY);

    bool started = false;
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            // The stroke that WavePreviewRenderer::padFlatPath adds is a second sub-path, so it
            // stays out of the filled area.
            if (started)
                break; // the first sub-path only
            started = true;
            area.lineTo (it.x1, it.y1);
        }
        else if (it.elementType == juce::Path::Iterator::lineTo)
            area.lineTo (it.x1, it.y1);
        else if (it.elementType == juce::Path::Iterator::quadraticTo)
            area.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        else if (it.elementType == juce::Path::Iterator::cubicTo)
            area.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    }

    area.lineTo (bounds.getRight(), baselineY);
    area.closeSubPath();
    return area;
}

void paintWaveShape (juce::Graphics& g, juce::Component& component, const juce::Path& path, float baselineY)
{
    const auto w = (float) component.getWidth(), h = (float) component.getHeight();
    const auto bounds = path.getBounds();
    if (w < 20.0f || h < 10.0f || (bounds.getWidth() == 0.0f && bounds.getHeight() == 0.0f))
        return;

    const auto deep = component.findColour (StyleSheet::deepShadeColourId);
    // The sum wraps at 1: a brightness of 0.2 becomes 0.7, and 0.8 becomes 0.3.
    const auto c = deep.withBrightness (std::fmod (deep.getBrightness() + 0.5f, 1.0f));

    // Fill: clear at the baseline, strongest at the far edges.
    const auto end = c.withAlpha (0.4f).withRotatedHue (0.1f);
    const auto clear = c.withAlpha (0.0f);
    // A baseline at the top or bottom edge makes that end clear. Otherwise both ends are coloured
    // and a clear stop goes between them: with h = 40 and baselineY = 20 it sits at 0.5.
    juce::ColourGradient fill (baselineY <= 1.0f ? clear : end, 0.0f, 0.0f, baselineY >= h - 1.0f ? clear : end, 0.0f,
                               h, false);
    if (baselineY > 1.0f && baselineY < h - 1.0f)
        fill.addColour (juce::jlimit (0.01, 0.99, (double) (baselineY / h)), clear);
    g.setGradientFill (fill);
    g.fillPath (closeWaveToBaseline (path, baselineY));

    // Outline: bright in the middle, fading towards the corners.
    juce::ColourGradient outline (c, w / 2.0f, h / 2.0f, c.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f, true);
    outline.addColour (0.7, c.withAlpha (0.8f));
    g.setGradientFill (outline);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}
