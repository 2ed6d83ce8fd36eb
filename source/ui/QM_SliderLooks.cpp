// The four looks of the parameter knob (rotary knob, bar, fader, two-state icon) and the knob's image
// layers. Called from QM_Slider::paint on the message thread.

#include "ui/QM_Slider.h"

#include <cmath>

#include "core/parameters/MidiParam.h"
#include "ui/EmbeddedAssets.h"
#include "ui/StyleSheet.h"

namespace
{
// Paints a parameter in one of several styles and keeps the knob style cheap by caching its
// rendered pieces. loadKnobImages parses the vector images and fills the rotated body frames in
// knobCache, which knobs share; drawKnob then re-renders a layer through renderLayer when its
// dirty flag, scale or frame index calls for it, and otherwise draws the stored image. Tinting
// works on rendered pixels, so the shared frames stay uncoloured. Bar, fader and toggle are drawn
// straight from the parameter without layer images. loadKnobImages has to run before drawKnob can
// show a layer, and the order of these resource names must match the layer indices.
constexpr const char* layerResources[] = { "knob_track_svg", "knob_svg", "knob_highlights_svg",
                                           "knob_highlights_rot_svg" };

// Yields null for a missing or empty resource, for text that is not well-formed XML and for XML
// the SVG reader rejects, so callers need a single null test.
std::unique_ptr<juce::Drawable> parseSvgResource (const char* resourceName)
{
    int size = 0;
    const auto* bytes = EmbeddedAssets::getBytes (resourceName, size);
    if (bytes == nullptr || size <= 0)
        return {};

    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes, size));
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}

// Pixels per component unit of the surface being painted. A zero, negative or non-finite factor
// becomes 1, because the result multiplies image sizes and is compared with cached scales, where a
// NaN would never match.
float physicalScaleOf (juce::Graphics& g)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    return std::isfinite (s) && s > 0.0f ? s : 1.0f;
}

/** The area a drawable's shapes enclose (their paths, not their strokes' outlines), in its own
    coordinates: the track image is a stroked ring outline whose inside is filled under it. */
juce::Path enclosedArea (const juce::Drawable& drawable)
{
    // Recurses until it meets path shapes. A drawable's own transform is applied after its
    // children's areas are merged, so a nested shape picks up the transforms from the innermost
    // outwards.
    juce::Path area;
    if (auto* shape = dynamic_cast<const juce::DrawablePath*> (&drawable))
        area = shape->getPath();
    else
        for (auto* child : drawable.getChildren())
            if (auto* d = dynamic_cast<const juce::Drawable*> (child))
                area.addPath (enclosedArea (*d));

    area.applyTransform (drawable.getTransform());
    return area;
}

// Angles are in radians, clockwise from twelve o'clock. innerProportion is the size of the hole
// relative to the whole: 0.8 leaves a thin ring, 0.45 a thick one.
juce::Path pieSegment (juce::Rectangle<float> area, float from, float to, float innerProportion)
{
    juce::Path path;
    path.addPieSegment (area, from, to, innerProportion);
    return path;
}
} // namespace

//==============================================================================
void QM_Slider::tintImage (juce::Image& image, juce::Colour tint)
{
    if (! image.isValid())
        return;

    // Hue and saturation come from the tint, brightness and alpha from the pixel, so shading and
    // soft edges survive. A pixel of brightness 0.4 keeps 0.4 however bright or dark the tint
    // itself is.
    const auto hue = tint.getHue(), saturation = tint.getSaturation();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            if (c.getAlpha() != 0)
                pixels.setPixelColour (x, y, juce::Colour (hue, saturation, c.getBrightness(), c.getFloatAlpha()));
        }
}

// Clockwise angle from straight up to the top centre of the usable area of the knob's display.
// With the knob centred at (500, 500) and that point at (960, 0), this is atan2 (460, 500), about
// 0.74 radians or 43 degrees.
float QM_Slider::lightAngle() const
{
    const auto screen = getScreenBounds();
    const auto centre = screen.getCentre().toFloat();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen);
    // Without a display the light falls from straight above.
    if (display == nullptr)
        return 0.0f;

    const auto area = display->userArea.toFloat();
    return std::atan2 (area.getCentreX() - centre.x, centre.y - area.getY());
}

// The parsed originals are kept apart from the working copies, so a call without force gives fresh
// working copies without reading the SVG resources again.
void QM_Slider::loadKnobImages (bool force)
{
    if (layers[trackLayer].parsed == nullptr || force)
    {
        // A resource that fails to parse leaves the layer's earlier drawable in place, so a forced
        // reload does not blank a layer that already had an image.
        for (size_t i = 0; i < layers.size(); ++i)
            if (auto parsed = parseSvgResource (layerResources[i]))
            {
                layers[i].parsed = std::move (parsed);
                layers[i].dirty = true;
            }
    }

    for (auto& layer : layers)
        if (layer.parsed != nullptr)
        {
            layer.working = layer.parsed->createCopy();
            layer.dirty = true;
            // No real frame has index -1, so the next paint cannot mistake a tinted frame or
            // rotated layer made from the old drawable for a current one.
            layer.frameIndex = -1;
        }

    auto& body = layers[bodyLayer];
    if (body.working == nullptr)
        return;

    constexpr auto size = SharedKnobCache::frameSize;
    if (body.image.getWidth() != size || body.image.getHeight() != size)
        body.image = juce::Image (juce::Image::ARGB, size, size, true);
    else
        body.image.clear (body.image.getBounds());

    {
        // The inner scope ends the Graphics before the image is used as the source of the rotated
        // frames.
        juce::Graphics bg (body.image);
        body.working->drawWithin (bg, { 0.0f, 0.0f, (float) size, (float) size },
                                  juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination, 1.0f);
    }

    // The frames hold the body without any knob's colour, so one set serves knobs of different
    // colours. The first knob to get here builds it and later ones stop at this point.
    if (knobCache->built)
        return;

    const auto centre = (float) size * 0.5f;
    for (int k = 0; k < SharedKnobCache::numFrames; ++k)
    {
        auto& frame = knobCache->frames[(size_t) k];
        frame = juce::Image (juce::Image::ARGB, size, size, true);
        juce::Graphics fg (frame);
        fg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Dividing by numFrames - 1 puts frame 0 exactly at the angle of value 0 and the last
        // frame exactly at the angle of value 1. Rotating about the centre of the square keeps the
        // body from wobbling between frames.
        fg.drawImageTransformed (body.image,
                                 juce::AffineTransform::rotation (
                                     angleFor ((float) k / (float) (SharedKnobCache::numFrames - 1)), centre, centre));
    }
    knobCache->built = true;
}

// Renders one layer into its own image in component coordinates and tints it. The body is not
// handled here, as it comes from getTintedFrame. physicalScale is the uncapped factor; the cap is
// applied inside.
void QM_Slider::renderLayer (int index, juce::Rectangle<float> area, float angle, float physicalScale)
{
    auto& layer = layers[(size_t) index];
    if (layer.working == nullptr)
        return;

    // Large knobs and high-density screens: the image covers the whole component at up to
    // layerImageCap pixels a side and is drawn scaled, so no knob is clipped at the cap.
    const auto w = getWidth(), h = getHeight();
    // drawKnob computes the same expression to decide whether the layer is stale, so the two must
    // stay identical or the layer is rendered again at each paint. If the cap were 600, a
    // 400-pixel knob at scale 2 would get 1.5 and a 600-pixel image instead of 800.
    const auto imageScale = juce::jmin (physicalScale, (float) layerImageCap / (float) juce::jmax (1, w, h));
    const auto iw = juce::jmax (1, (int) std::ceil ((float) w * imageScale));
    const auto ih = juce::jmax (1, (int) std::ceil ((float) h * imageScale));

    if (layer.image.getWidth() != iw || layer.image.getHeight() != ih)
        layer.image = juce::Image (juce::Image::ARGB, iw, ih, true);
    else
        layer.image.clear (layer.image.getBounds());
    layer.imageScale = imageScale;

    {
        juce::Graphics lg (layer.image);
        // From here on drawing uses component units, so the placement code below need not know the
        // image's resolution.
        lg.addTransform (juce::AffineTransform::scale (imageScale));
        const auto bounds = layer.working->getDrawableBounds();

        if (index == trackLayer)
        {
            const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop)
                                 .getTransformToFit (bounds, area);
            layer.outline = enclosedArea (*layer.working);
            // The tint below replaces hue and saturation, so this fill contributes just its
            // brightness and alpha to the finished track.
            lg.setColour (findColour (StyleSheet::deepShadeColourId));
            lg.fillPath (layer.outline, fit);
            layer.working->draw (lg, 1.0f, fit);
        }
        else if (index == highlightLayer)
        {
            // The highlights face the top centre of the screen.
            const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred
                                                       | juce::RectanglePlacement::fillDestination)
                                 .getTransformToFit (bounds, area);
            // The turn is about the centre of the artwork and comes before the fit. The other way
            // round, the rotation centre would be in the wrong coordinates and the highlights
            // would drift off the body.
            const auto turn = juce::AffineTransform::rotation (lightAngle(), bounds.getCentreX(), bounds.getCentreY());
            const juce::Graphics::ScopedSaveState saved (lg);
            lg.reduceClipRegion (area.toNearestIntEdges());
            layer.working->draw (lg, 1.0f, turn.followedBy (fit));
        }
        else if (index == rotatingLayer && layers[bodyLayer].working != nullptr)
        {
            // The body's bounds, not this layer's, define the mapping, so the rotating highlights
            // keep their place relative to the body artwork even when they cover a small part of
            // it.
            const auto body = layers[bodyLayer].working->getDrawableBounds().getSmallestIntegerContainer().toFloat();
            if (! body.isEmpty())
            {
                // The order matters: move the body's corner to the origin, scale its box to the
                // target size, move it into place, then rotate about the centre of the target
                // area.
                const auto t = juce::AffineTransform::translation (-body.getX(), -body.getY())
                                   .scaled (area.getWidth() / body.getWidth(), area.getHeight() / body.getHeight())
                                   .translated (area.getX(), area.getY())
                                   .rotated (angle, area.getCentreX(), area.getCentreY());
                const juce::Graphics::ScopedSaveState saved (lg);
                layer.working->draw (lg, 1.0f, t);
            }
        }
    }

    // The Graphics above has gone out of scope by now, so its drawing is finished before the
    // pixels are read and rewritten.
    tintImage (layer.image, index == trackLayer ? darkShade : baseColour);
}

void QM_Slider::drawLayerImage (juce::Graphics& g, const KnobLayer& layer) const
{
    if (layer.working == nullptr || ! layer.image.isValid() || layer.imageScale <= 0.0f)
        return;

    // Undoes the scale the image was rendered with: at imageScale 1.5, a 600-pixel image covers
    // 400 component units. The test above keeps this from dividing by zero.
    g.drawImageTransformed (layer.image, juce::AffineTransform::scale (1.0f / layer.imageScale));
}

// Returns a reference to the layer's one cached frame, so its content lasts until a call with
// another index, colour, scale or size.
const juce::Image& QM_Slider::getTintedFrame (int frameIndex, juce::Rectangle<float> body, float physicalScale)
{
    auto& layer = layers[bodyLayer];
    // The frame is made at physical resolution: a body 40 units wide at scale 2 needs 80 pixels.
    // jmax keeps a tiny body from asking for an empty image.
    const auto target = juce::jmax (1, juce::roundToInt (body.getWidth() * physicalScale));

    if (layer.frameIndex == frameIndex && layer.frameColour == baseColour && layer.frameScale == physicalScale
        && layer.tintedFrame.getWidth() == target)
        return layer.tintedFrame;

    layer.frameIndex = frameIndex;
    layer.frameColour = baseColour;
    layer.frameScale = physicalScale;

    const auto& frame = knobCache->frames[(size_t) juce::jlimit (0, SharedKnobCache::numFrames - 1, frameIndex)];
    if (! frame.isValid())
    {
        layer.tintedFrame = {};
        return layer.tintedFrame;
    }

    // Images share their pixels when copied by value, so an equal size needs a real copy; tinting
    // the cached frame itself would recolour the body of other knobs.
    layer.tintedFrame = target == frame.getWidth()
                            ? frame.createCopy()
                            : frame.rescaled (target, target, juce::Graphics::highResamplingQuality);
    tintImage (layer.tintedFrame, baseColour);
    return layer.tintedFrame;
}

//==============================================================================
void QM_Slider::drawHistory (juce::Graphics&, const std::function<void (float, float, float)>& drawEntry, float f,
                             float alphaStep) const
{
    // A held history takes precedence over the live one and fades as a whole through heldFade; the
    // live one is shown at full strength.
    const auto held = heldCount >= 1;
    const auto n = held ? heldCount : juce::jmin (liveCount, historySize);
    const auto fade = held ? heldFade : 1.0f;

    for (int i = 0; i < n; ++i)
    {
        float high, low;
        if (held)
        {
            high = heldHighs[(size_t) i];
            low = heldLows[(size_t) i];
        }
        else
        {
            // Walks the ring buffer from the oldest of the last n entries to the newest. If
            // historySize were 8 and liveCount 10, n would be 8 and i = 0 would read slot 2.
            const auto slot = (size_t) ((liveCount + i - n) % historySize);
            high = modHighs[slot];
            low = modLows[slot];
        }

        if (high == 0.0f && low == 0.0f)
            continue;

        // Entries are offsets from f, cut to the range 0 to 1. With f = 0.9, low = -0.1 and high =
        // 0.2, the span is 0.8 to 1.0.
        const auto from = juce::jmax (f + low, 0.0f);
        const auto to = juce::jmin (f + high, 1.0f);
        // Later entries are more opaque: with n = 4 and alphaStep 0.05, alpha runs from 0.005 to
        // 0.0425 before the fade. The small constant keeps the oldest entry from having zero
        // alpha.
        if (from < to)
            drawEntry (from, to, ((float) i / (float) n * alphaStep + 0.005f) * fade);
    }
}

void QM_Slider::drawKnob (juce::Graphics& g)
{
    auto* p = getLiveParameter();
    const auto geometry = getKnobGeometry (getWidth(), getHeight());
    if (textOnly || p == nullptr || ! geometry.drawn)
        return;

    const auto v = p->getValue();
    // A NaN or infinite value would spread into the angles and the frame index below.
    if (! std::isfinite (v))
        return;

    const auto m = p->getModulationAmount();
    // Clamping here means modulation beyond the end adds no arc: v = 0.9 with m = 0.3 gives f = 1
    // and an arc from 0.9 to 1.
    const auto f = juce::jlimit (0.0f, 1.0f, v + m);
    auto* store = p->getValueObject();
    const auto K = geometry.knob;
    const auto B = geometry.body;
    const auto scale = physicalScaleOf (g);
    const auto layerScale = juce::jmin (scale, (float) layerImageCap / (float) juce::jmax (1, getWidth(), getHeight()));

    auto& track = layers[trackLayer];
    // A change of size or colour is not tested here and has to arrive through the dirty flag,
    // unless the size also changes the capped scale.
    if (track.dirty || track.imageScale != layerScale)
    {
        renderLayer (trackLayer, K, angleFor (v), scale);
        track.dirty = false;
    }
    drawLayerImage (g, track);

    if (track.working != nullptr)
    {
        // Value ring.
        if (v > 0.0f)
        {
            const auto angle = angleFor (v);
            // The path is rebuilt when the angle or the bounds move, so repaints caused by
            // modulation alone reuse it.
            if (angle != valueArcAngle || K != valueArcBounds)
            {
                valueArc = pieSegment (K, angleFor (0.0f), angle, 0.8f);
                valueArcAngle = angle;
                valueArcBounds = K;
            }
            g.setColour (store->recording.load() ? juce::Colour (0xffff0000).withAlpha (0.5f)
                                                 : baseColour.withBrightness (0.35f + 0.65f * v));
            g.fillPath (valueArc);
        }

        // The user's range inside the maximum range.
        const auto current = p->getCurrentRange();
        const auto maximum = p->getMaxRange();
        // A range equal to the maximum is not drawn. Otherwise its ends go through the parameter's
        // own conversion, so a skewed range is marked where the knob would actually point.
        if (current.start != maximum.start || current.end != maximum.end)
        {
            const auto& range = p->getNormalisableRange();
            const auto from = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (current.start));
            const auto to = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (current.end));
            g.setColour (juce::Colours::yellow.withAlpha (0.3f));
            g.fillPath (pieSegment (K, angleFor (from), angleFor (to), 0.8f));
        }

        const auto modColour = store->modColour;
        drawHistory (
            g,
            [&] (float from, float to, float alpha)
            {
                g.setColour (modColour.withAlpha (alpha));
                g.fillPath (pieSegment (K, angleFor (from), angleFor (to), 0.7f));
            },
            f, 0.05f);

        if (v != f)
        {
            const auto glow = p->getGlowColour();
            // Negative modulation puts f below v, so the ends are sorted to give the segment a
            // rising pair of angles.
            const auto a0 = angleFor (juce::jmin (v, f)), a1 = angleFor (juce::jmax (v, f));
            g.setColour (glow.withAlpha (0.5f));
            g.fillPath (pieSegment (K, a0, a1, 0.45f));
            g.setColour (glow);
            g.strokePath (pieSegment (K, a0, a1, 0.8f), juce::PathStrokeType (1.0f));
        }
    }

    // Body: a pre-rotated shared frame, tinted once per frame index and colour.
    const auto k = frameIndexFor (v);
    const auto& frame = getTintedFrame (k, B, scale);
    // The cached frame is in physical pixels and is scaled back to component units. Rounding its
    // position keeps its edges sharp.
    if (frame.isValid())
        g.drawImageTransformed (frame, juce::AffineTransform::scale (B.getWidth() / (float) frame.getWidth())
                                           .translated (std::round (B.getX()), std::round (B.getY())));

    auto& highlights = layers[highlightLayer];
    if (highlights.dirty || highlights.imageScale != layerScale)
    {
        renderLayer (highlightLayer, B, 0.0f, scale);
        highlights.dirty = false;
    }
    drawLayerImage (g, highlights);

    auto& rotating = layers[rotatingLayer];
    // The layer is redrawn when the frame index changes rather than with each small change of
    // value, so these highlights move in the same steps as the body.
    if (rotating.dirty || rotating.frameIndex != k || rotating.frameColour != baseColour
        || rotating.imageScale != layerScale)
    {
        rotating.frameIndex = k;
        rotating.frameColour = baseColour;
        rotating.dirty = false;
        renderLayer (rotatingLayer, B, angleFor (v), scale);
    }
    drawLayerImage (g, rotating);
}

//==============================================================================
void QM_Slider::drawBar (juce::Graphics& g, int length, int thickness)
{
    auto* p = getLiveParameter();
    auto* store = p->getValueObject();
    const auto L = (float) length, S = (float) thickness;
    const auto v = p->getValue();
    const auto m = p->getModulationAmount();
    const auto f = juce::jlimit (0.0f, 1.0f, v + m);
    // Leaves a margin of 1.5 at both sides, and stays at zero for a bar thinner than 3.
    const auto inner = juce::jmax (S - 3.0f, 0.0f);

    g.setColour (findColour (StyleSheet::deepShadeColourId));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, L, S));

    g.setColour (midShade.withMultipliedBrightness (0.5f + 0.4f * v));
    g.fillRect (juce::Rectangle<float> (1.5f, 1.5f, juce::jmax (v * L, 0.0f), inner));

    const auto modColour = store != nullptr ? store->modColour : juce::Colours::yellow;
    drawHistory (
        g,
        [&] (float from, float to, float alpha)
        {
            g.setColour (modColour.withAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (from * L, 0.0f, (to - from) * L, S));
        },
        f, 0.025f);

    if (store != nullptr && store->recording.load())
    {
        g.setColour (juce::Colour (0xffff0000).withAlpha (0.5f));
        g.fillRect (juce::Rectangle<float> (1.5f, 1.5f, juce::jmax ((L - 8.0f) * v, 0.0f), inner));
    }
    else if (m != 0.0f)
    {
        const auto glow = p->getGlowColour();
        // Transparent at the set value and strongest at the modulated one, so the glow shows the
        // direction of modulation. The rectangle needs sorted ends; the gradient keeps its own
        // order.
        g.setGradientFill (
            juce::ColourGradient (glow.withAlpha (0.0f), v * L, 0.0f, glow.withAlpha (0.33f), f * L, 0.0f, false));
        const auto x0 = juce::jmin (v * L, f * L), x1 = juce::jmax (v * L, f * L);
        const juce::Rectangle<float> span (x0, 1.5f, x1 - x0, inner);
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    g.setGradientFill (juce::ColourGradient (midShade.withBrightness (0.0f).withAlpha (0.2f), 0.0f, 0.0f,
                                             midShade.withBrightness (0.8f).withAlpha (0.2f), 0.0f, (float) getHeight(),
                                             false));
    // With L = 100 this spans -0.5 to 100.5, half a unit outside the bar at each end.
    g.drawRect (juce::Rectangle<float> (-0.5f, -0.5f, juce::jmax (L - 3.0f, 0.0f) + 4.0f, inner + 4.0f), 1.0f);
}

void QM_Slider::drawLinear (juce::Graphics& g)
{
    auto* p = getLiveParameter();
    const auto w = (float) getWidth(), h = (float) getHeight();
    auto v = p->getValue();
    if (p->isOrientationInverted())
        v = 1.0f - v;
    const auto m = p->getModulationAmount();
    const auto c0 = findColour (StyleSheet::deepShadeColourId);

    if (w > h)
    {
        const auto y0 = (float) (getHeight() / 2 - 5);
        const juce::Rectangle<float> track (2.0f, y0, w - 4.0f, 10.0f);
        g.setColour (c0.withAlpha (0.75f));
        g.fillRoundedRectangle (track, 5.0f);

        juce::ColourGradient edge (findColour (StyleSheet::backgroundColourId), 2.0f, y0,
                                   findColour (StyleSheet::panelColourId), 2.0f, y0 + 10.0f, false);
        g.setGradientFill (edge);
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        // The clamp holds the thumb's centre 6 units from the ends, half its width. With w = 100,
        // value 0 puts its left edge at 0 and value 1 at 88. The inner jmax keeps the limits in
        // order on very narrow faders.
        const auto x = juce::jlimit (6.0f, juce::jmax (6.0f, w - 6.0f), w * v) - 6.0f;
        const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, h - 2.0f);
        g.setColour (findColour (StyleSheet::backgroundColourId));
        g.fillRoundedRectangle (thumb, 5.0f);

        const auto fill = findColour (StyleSheet::widgetFillColourId);
        g.setGradientFill (juce::ColourGradient (fill, 2.0f, y0, c0, 2.0f, y0 + 10.0f, false));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient (c0, 2.0f, y0, fill, 2.0f, y0 + 10.0f, false));
        g.drawRoundedRectangle (juce::Rectangle<float> (x + 1.0f, 2.0f, 10.0f, h - 4.0f), 4.0f, 1.0f);
        return;
    }

    auto t = h - 4.0f;
    // t is the length of the track. A component under 28 high draws nothing, nor does one whose
    // track falls below 20 once the label's height is taken off.
    if (t < 24.0f)
        return;

    const auto lh = (float) label->getHeight();
    const auto top = lh + 2.0f;
    t -= lh;
    if (t < 20.0f)
        return;

    const auto th = (float) juce::jmax (getHeight() / 20, 10);
    const auto tw = w - 2.0f;
    // Screen y grows downwards, so the value is flipped. With h = 200 and a label of 20, t is 176,
    // top 22 and the thumb 10 high: value 0.5 gives 110, while value 1 gives 22 and is held at 26,
    // clear of the label.
    const auto yc = juce::jlimit (lh + th / 2.0f + 1.0f, juce::jmax (lh + th / 2.0f + 1.0f, h - th / 2.0f - 1.0f),
                                  (1.0f - v) * t + top);
    const auto x = (float) (getWidth() / 2 - 3);

    const juce::Rectangle<float> track (x, top, 6.0f, t);
    g.setColour (c0.withAlpha (0.66f));
    g.fillRoundedRectangle (track, 3.0f);
    const auto b = c0.getBrightness();
    // fmod wraps the brightness round, so the outline contrasts with the track whether that is
    // dark or light: 0.2 gives 0.7 and 0.5.
    g.setGradientFill (juce::ColourGradient (c0.withBrightness (std::fmod (b + 0.5f, 1.0f)), 0.0f, top,
                                             c0.withBrightness (std::fmod (b + 0.3f, 1.0f)), 0.0f, top + t, false));
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    if (m != 0.0f)
    {
        const auto glow = p->getGlowColour();
        const auto ym = juce::jlimit (0.0f, 1.0f, 1.0f - (v + m)) * t + top;
        g.setGradientFill (
            juce::ColourGradient (glow.withAlpha (0.0f), 0.0f, yc, glow.withAlpha (0.5f), 0.0f, ym, false));
        const juce::Rectangle<float> span (x + 1.0f, juce::jmin (yc, ym), 4.0f, std::abs (ym - yc));
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    juce::ColourGradient thumbFill (darkShade.withAlpha (0.9f), tw / 2.0f + 1.0f, yc + 0.1f * th,
                                    findColour (StyleSheet::backgroundColourId).withAlpha (0.6f), tw / 2.0f + 1.0f,
                                    yc + 0.8f * th, false);
    const juce::Rectangle<float> thumb (0.0f, yc - th / 2.0f, tw, th);
    g.setGradientFill (thumbFill);
    g.fillRoundedRectangle (thumb, h / 3.0f);

    const auto edgeColour = findColour (StyleSheet::widgetFillColourId);
    // Replaces just the first stop, so the outline reuses the thumb's gradient with a brighter
    // top.
    thumbFill.setColour (0, edgeColour.withBrightness (juce::jmin (1.0f, edgeColour.getBrightness() * 1.25f)));
    g.setGradientFill (thumbFill);
    g.drawRoundedRectangle (thumb, juce::jmin (h / 3.0f, th / 2.0f), 1.25f);
}

void QM_Slider::drawToggle (juce::Graphics& g)
{
    auto* p = getLiveParameter();
    auto* store = p->getValueObject();
    const auto w = getWidth(), h = getHeight();

    if (label->isVisible())
        label->setVisible (false);

    auto area = getLocalBounds();
    // Below 25 units there is no room for the name and the icon takes the whole height. At h = 30
    // the name strip takes 12, and the margins leave an icon area 14 high.
    if (h >= 25)
    {
        g.setFont (makeFont (10.0f));
        g.setColour (findColour (StyleSheet::textColourId).withMultipliedAlpha (0.7f));
        g.drawText (getName(), 0, 0, w, 10, juce::Justification::centred, true);
        area.removeFromTop (juce::jmin (h, 12));
    }

    area = { area.getX() + 2, area.getY() + 2, juce::jmax (0, w - 4), juce::jmax (0, area.getHeight() - 4) };

    // Just the exact value 1 counts as on. Without a separate path for the on state, the main icon
    // serves both states.
    const auto on = p->getValue() == 1.0f;
    const auto& icon = on && ! store->onIcon.path.isEmpty() ? store->onIcon : store->mainIcon;

    juce::DrawablePath drawable;
    drawable.setPath (icon.path);
    drawable.setFill (icon.fill);
    drawable.setStrokeFill (icon.strokeFill);
    drawable.setStrokeThickness (1.75f);
    // onlyReduceInSize shrinks a large icon to fit but leaves a small one at its own size,
    // centred.
    drawable.drawWithin (g, area.toFloat(),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}
