#include "ui/StyleSheet.h"

#include <initializer_list>

namespace
{
using juce::Colour;
using Pt = juce::Point<float>;

constexpr float pi = juce::MathConstants<float>::pi;
const Colour transparent = juce::Colours::transparentBlack;
// A fill or stroke "not set" keeps the framework's default for drawables: opaque black (thickness 0 when unset).
const Colour notSet = juce::Colours::black;

/** The colours of the current scheme that some icons take. */
struct SchemeColours
{
    Colour text, background, widgetFill;
};

/** The framework's fill does not close an open sub-path: its edges stay unbalanced and the fill streaks
    sideways to the edge of the shape. Close every open sub-path whose closing edge would not be horizontal
    (a horizontal one adds no edge), so each icon fills the area its outline encloses. */
juce::Path withFillableSubPaths (const juce::Path& source)
{
    juce::Path result;
    result.setUsingNonZeroWinding (source.isUsingNonZeroWinding());

    juce::Point<float> start, current;
    bool open = false;
    const auto closeIfLeaking = [&]
    {
        if (open && std::abs (current.y - start.y) > 1.0e-3f)
            result.closeSubPath();
        open = false;
    };

    for (juce::Path::Iterator it (source); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                closeIfLeaking();
                start = current = { it.x1, it.y1 };
                result.startNewSubPath (start);
                break;
            case juce::Path::Iterator::lineTo:
                current = { it.x1, it.y1 };
                result.lineTo (current);
                open = true;
                break;
            case juce::Path::Iterator::quadraticTo:
                current = { it.x2, it.y2 };
                result.quadraticTo (it.x1, it.y1, it.x2, it.y2);
                open = true;
                break;
            case juce::Path::Iterator::cubicTo:
                current = { it.x3, it.y3 };
                result.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
                open = true;
                break;
            case juce::Path::Iterator::closePath:
                result.closeSubPath();
                current = start;
                open = false;
                break;
            default: break;
        }
    }
    closeIfLeaking();
    return result;
}

void style (juce::DrawablePath& icon, const juce::Path& path, const juce::FillType& fill, const juce::FillType& stroke,
            float thickness)
{
    icon.setPath (withFillableSubPaths (path));
    icon.setFill (fill);
    icon.setStrokeFill (stroke);
    icon.setStrokeType (juce::PathStrokeType (thickness));
}

void addPolyline (juce::Path& p, std::initializer_list<Pt> points, bool closed)
{
    auto it = points.begin();
    p.startNewSubPath (*it);
    for (++it; it != points.end(); ++it)
        p.lineTo (*it);
    if (closed)
        p.closeSubPath();
}

void addSegment (juce::Path& p, float x1, float y1, float x2, float y2, float thickness)
{
    p.addLineSegment ({ x1, y1, x2, y2 }, thickness);
}

void addSegments (juce::Path& p, std::initializer_list<juce::Line<float>> lines, float thickness)
{
    for (const auto& line : lines)
        p.addLineSegment (line, thickness);
}

void addArrow (juce::Path& p, float x1, float y1, float x2, float y2, float thickness, float headWidth,
               float headLength)
{
    p.addArrow ({ x1, y1, x2, y2 }, thickness, headWidth, headLength);
}

/** Overlapping parts become holes: rings, cut-out slashes and grid lines show through the fill. */
juce::Path evenOdd (juce::Path p)
{
    p.setUsingNonZeroWinding (false);
    return p;
}

/** A plus sign as one outline of arms `arm` wide reaching `half` from the centre: with even-odd filling
    it cuts a clean hole, where two crossing bars would leave their overlap filled. */
void addPlus (juce::Path& p, float cx, float cy, float half, float arm)
{
    const auto a = arm / 2.0f;
    addPolyline (p,
                 { { cx - a, cy - half },
                   { cx + a, cy - half },
                   { cx + a, cy - a },
                   { cx + half, cy - a },
                   { cx + half, cy + a },
                   { cx + a, cy + a },
                   { cx + a, cy + half },
                   { cx - a, cy + half },
                   { cx - a, cy + a },
                   { cx - half, cy + a },
                   { cx - half, cy - a },
                   { cx - a, cy - a } },
                 true);
}

juce::Path withFlatTrayAndArrow (bool arrowPointsDown)
{
    juce::Path p;
    addPolyline (p, { { 0, 7 }, { 0, 10 }, { 10, 10 }, { 10, 7 } }, false);
    if (arrowPointsDown)
        addArrow (p, 5, 0, 5, 7, 1, 2, 1.5f);
    else
        addArrow (p, 5, 7, 5, 0, 1, 2, 1.5f);
    return p;
}

juce::Path folderOutline()
{
    juce::Path p;
    addPolyline (p, { { 0, 3 }, { 3, 0 }, { 8, 0 }, { 11, 3 }, { 20, 3 }, { 20, 20 }, { 0, 20 } }, true);
    return p;
}

juce::Path searchShape()
{
    // The handle has a width of its own: a bare line would have no area to fill.
    juce::Path p;
    p.addEllipse (0, 0, 10, 10);
    addSegment (p, 8, 8, 15, 15, 2);
    return p;
}

void buildPowerAndTransportIcons (StyleSheet& s, const SchemeColours& c)
{
    {
        juce::Path p;
        addSegment (p, 5, -0.5f, 5, 4, 1);
        p.startNewSubPath (5 + 5 * std::sin (-pi / 4), 5 - 5 * std::cos (-pi / 4));
        p.addArc (0, 0, 10, 10, -pi / 4, -7 * pi / 4, false);
        style (s.powerOffIcon, p, Colour (0xff808080), transparent, 1);
        style (s.powerOnIcon, p, Colour (0xffffd700), transparent, 1);
    }
    {
        juce::Path p;
        addPolyline (p, { { 5, 0 }, { 0, 8 }, { 6, 8 }, { 0, 16 } }, true);
        style (s.boltIcon, p, Colour (0xffadd8e6), Colour (0xffadd8e6).withAlpha (0.3f), 2);
    }
    {
        juce::Path p;
        p.addEllipse (0, 0, 20, 20);
        style (s.recordIcon, p, Colour (0xff8b0000), Colour (0xff8b0000).withAlpha (0.5f), 4);
        style (s.recordOnIcon, p, Colour (0xff8b0000), Colour (0xffff0000), 4);
    }
    {
        juce::Path p;
        p.addEllipse (0, 0, 45, 45);
        style (s.bigCircleIcon, p, Colour (0xffadd8e6).withAlpha (0.75f), Colour (0xff0000ff).withAlpha (0.5f), 8);
        style (s.bigCircleOnIcon, p, Colour (0xffadd8e6), Colour (0xff0000ff), 8);
    }
    {
        juce::Path p;
        addPolyline (p, { { 10, 0 }, { 0, 5 }, { 10, 10 }, { 20, 5 } }, true);
        addPolyline (p, { { 0, 10 }, { 10, 15 }, { 20, 10 } }, false);
        addPolyline (p, { { 0, 15 }, { 10, 20 }, { 20, 15 } }, false);
        style (s.layersIcon, p, Colour (0xff8b0000), Colour (0xffff0000).withAlpha (0.5f), 2);
    }
    {
        juce::Path p;
        p.addTriangle (0, 0, 0, 40, 35, 20);
        style (s.playIcon, p, Colour (0xff008000), Colour (0xff006400), 3);
        style (s.playHoverIcon, p, Colour (0xff008000), Colour (0xff90ee90), 3);
        style (s.playDisabledIcon, p, Colour (0xffd3d3d3), transparent, 3);
    }
    {
        juce::Path p;
        addSegment (p, 5, 0, 5, 20, 2);
        addSegment (p, 15, 0, 15, 20, 2);
        style (s.pauseIcon, p, c.text, transparent, 5);
    }
    {
        juce::Path p;
        p.addEllipse (4, 4, 8, 8);
        p.addEllipse (0, 0, 16, 16);
        style (s.targetIcon, p, Colour (0xffb8860b), Colour (0xffdaa520), 1);
    }
    {
        juce::Path p;
        p.addRectangle (0, 0, 16, 16);
        style (s.stopIcon, p, Colour (0xff0000ff), Colour (0xff00008b), 3);
        style (s.stopHoverIcon, p, Colour (0xff87ceeb), Colour (0xff0000ff), 3);
    }
    {
        juce::Path p;
        addSegment (p, 0, 0, 20, 20, 1);
        addSegment (p, 0, 20, 20, 0, 1);
        style (s.crossIcon, p, Colour (0xffff0000), transparent, 3);
    }
    {
        juce::Path p;
        p.addTriangle (0, 0, 0, 40, 35, 20);
        addSegment (p, 35, 0, 35, 40, 2);
        style (s.skipForwardIcon, p, Colour (0xff008000), transparent, 5);
    }
    {
        juce::Path p;
        p.addTriangle (40, 0, 40, 40, 5, 20);
        addSegment (p, 0, 0, 0, 40, 2);
        style (s.skipBackIcon, p, Colour (0xff008000), transparent, 5);
    }
}

void buildFileAndShapeIcons (StyleSheet& s, const SchemeColours& c)
{
    style (s.uploadIcon, withFlatTrayAndArrow (false), Colour (0xffffffff), transparent, 1);
    style (s.downloadIcon, withFlatTrayAndArrow (true), Colour (0xffffffff), transparent, 1);
    {
        auto p = folderOutline();
        addPlus (p, 10, 12, 5, 1.5f);
        style (s.newFolderIcon, evenOdd (p), Colour (0xffffffff), transparent, 1.5f);
    }
    {
        juce::Path p;
        p.addEllipse (0, 10, 5, 5);
        p.addEllipse (20, 0, 5, 5);
        p.addEllipse (20, 20, 5, 5);
        addPolyline (p, { { 20, 2.5f }, { 2.5f, 10 }, { 20, 22.5f } }, false);
        style (s.shareIcon, p, c.text, c.background, 1);
    }
    {
        auto p = withFlatTrayAndArrow (true);
        p.applyTransform (juce::AffineTransform::rotation (-pi / 2, 5, 5));
        style (s.importIcon, p, Colour (0xff008000), notSet, 0);
        p.applyTransform (juce::AffineTransform::rotation (pi, 5, 5));
        style (s.exportIcon, p, Colour (0xff9acd32), notSet, 0);
    }
    {
        juce::Path p;
        addPolyline (p, { { 0, 0 }, { 25, 25 } }, true);
        addPolyline (p, { { 0, 25 }, { 25, 0 } }, true);
        style (s.closeIcon, p, c.text, notSet, 6);
    }
    {
        juce::Path p;
        p.addEllipse (0, 0, 20, 20);
        p.addTriangle (17, 10, 23, 10, 20, 14);
        p.addTriangle (-3, 10, 3, 10, 0, 6);
        style (s.cycleIcon, p, Colour (0xff006400), transparent, 3);
        style (s.cycleTextIcon, p, c.text, transparent, 3);
        style (s.cycleLimeIcon, p, Colour (0xff9acd32), transparent, 3);
    }
    {
        juce::Path p;
        p.addEllipse (8.5f, 8.5f, 2, 2);
        p.addEllipse (7.5f, 7.5f, 3, 3);
        p.addEllipse (6, 6, 6, 6);
        p.addEllipse (3, 3, 12, 12);
        p = evenOdd (p);
        style (s.radarIcon, p, Colour (0xffffffff), transparent, 2);
        style (s.radarTextIcon, p, c.text, transparent, 2);
        style (s.radarLimeIcon, p, Colour (0xff9acd32), transparent, 2);
    }
    {
        juce::Path p;
        p.addEllipse (0, 0, 20, 20);
        addSegment (p, 5, 15, 15, 5, 1);
        p = evenOdd (p);
        style (s.noEntryIcon, p, c.text, transparent, 4);
        style (s.noEntryRedIcon, p, Colour (0xffff0000), transparent, 3);
    }
    {
        juce::Path p;
        addSegments (p, { { 0, 0, 0, 20 }, { 0, 20, 20, 20 }, { 0, 0, 20, 20 } }, 1);
        style (s.rampIcon, p, c.widgetFill, notSet, 4);
        style (s.rampGoldIcon, p, Colour (0xffdaa520), notSet, 4);
    }
    {
        juce::Path p;
        addSegments (p, { { 0, 5, 20, 5 }, { 20, 0, 0, 0 }, { 0, 0, 5, -3 }, { 20, 5, 15, 8 } }, 1);
        style (s.swapIcon, p, Colour (0xfffa8072).withBrightness (0.5f), notSet, 1);
    }
    {
        juce::Path p;
        addSegments (p, { { 10, 0, 20, 10 }, { 20, 10, 10, 20 }, { 2, 0, 12, 10 }, { 12, 10, 2, 20 } }, 1);
        style (s.fastForwardIcon, p, c.text, notSet, 3);
        style (s.fastForwardBlueIcon, p, Colour (0xffadd8e6), notSet, 3);
    }
    {
        juce::Path p;
        addSegments (p, { { 10, 0, 0, 10 }, { 0, 10, 10, 20 }, { 17, 0, 7, 10 }, { 7, 10, 17, 20 } }, 1);
        style (s.rewindIcon, p, c.text, notSet, 3);
        style (s.rewindBlueIcon, p, Colour (0xffadd8e6), notSet, 3);
    }
    {
        juce::Path p;
        p.addRectangle (0, 0, 20, 20);
        p.addRectangle (5, 5, 10, 10);
        style (s.detachIcon, evenOdd (p), c.text, transparent, 1);
    }
    {
        juce::Path p;
        for (float y : { 0.0f, 8.0f, 16.0f })
        {
            addSegment (p, 0, y, 1, y, 2);
            addSegment (p, 5, y, 20, y, 2);
        }
        style (s.listIcon, p, Colour (0xff808080), transparent, 4);
        style (s.listGoldIcon, p, Colour (0xffffd700), transparent, 4);
    }
    {
        juce::Path p;
        p.addRectangle (2, 2, 8, 4);
        p.addRectangle (2, 8, 8, 4);
        p.addRectangle (12, 2, 8, 10);
        style (s.layoutIcon, p, notSet, notSet, 0);
    }
    {
        juce::Path p;
        p.addRectangle (5, 0, 4, 12);
        p.addRectangle (10, 0, 4, 12);
        p.addRectangle (15, 0, 4, 12);
        p.addRectangle (8, 0, 3, 7);
        p.addRectangle (13, 0, 3, 7);
        style (s.keysIcon, p, notSet, notSet, 0);
    }
    {
        juce::Path p;
        for (float y : { 0.0f, 10.0f, 20.0f })
            addSegment (p, 0, y, 25, y, 4);
        style (s.menuIcon, p, Colour (0xffadd8e6), transparent, 1.5f);
    }
    {
        juce::Path p;
        p.addRectangle (0, 10, 20, 20);
        addSegments (p, { { 5, 5, 25, 5 }, { 25, 5, 25, 25 }, { 10, 0, 30, 0 }, { 30, 0, 30, 20 } }, 1);
        style (s.copyIcon, p, Colour (0xff808080), Colour (0xff808080).withAlpha (0.33f), 2);
        style (s.copyOnIcon, p, Colour (0xfffffacd), Colour (0xfffffacd).withAlpha (0.5f), 2);
    }
}

void buildArrowAndPlaceIcons (StyleSheet& s, const SchemeColours& c)
{
    {
        juce::Path p;
        addSegment (p, 10, 20, 10, 5, 1);
        p.addTriangle (10, 0, 13.5f, 6, 6.5f, 6);
        style (s.arrowUpIcon, p, Colour (0xffffffff), transparent, 5);
        style (s.arrowUpGoldIcon, p, Colour (0xffdaa520), transparent, 5);
    }
    {
        juce::Path p;
        addSegment (p, 0, 10, 10, 10, 1);
        p.addTriangle (10, 5, 15, 10, 10, 15);
        style (s.arrowRightIcon, p, Colour (0xffffffff), transparent, 5);
    }
    {
        juce::Path p;
        addSegment (p, 10, 0, 10, 15, 1);
        p.addTriangle (10, 20, 13.5f, 15, 6.5f, 15);
        style (s.arrowDownIcon, p, Colour (0xffffffff), transparent, 5);
        style (s.arrowDownGoldIcon, p, Colour (0xffdaa520), transparent, 5);
    }
    const Colour offGrey = Colour (0xff808080).withAlpha (0.6f);
    {
        juce::Path p;
        addPolyline (
            p, { { 3, 8 }, { 10, 2 }, { 17, 8 }, { 17, 17 }, { 13, 17 }, { 13, 12 }, { 7, 12 }, { 7, 17 }, { 3, 17 } },
            true);
        style (s.homeIcon, p, offGrey, transparent, 2);
        style (s.homeOnIcon, p, Colour (0xffadd8e6), transparent, 2);
    }
    {
        juce::Path p;
        p.addEllipse (2, 2, 16, 16);
        addPolyline (p, { { 2, 10 }, { 18, 10 } }, false);
        addPolyline (p, { { 10, 2 }, { 10, 18 } }, false);
        p.addEllipse (6, 2, 8, 16);
        // Drawn in the state's colour, lines and all: on reads bright, off dim, not only by what lies behind.
        style (s.globeIcon, p, transparent, offGrey, 1.5f);
        style (s.globeOnIcon, p, transparent, Colour (0xffadd8e6), 1.5f);
    }
    {
        juce::Path p;
        p.addPolygon ({ 10, 10 }, 7, 5);
        style (s.heptagonIcon, p, Colour (0xffadd8e6), transparent, 2);
    }
    {
        juce::Path p;
        p.addRectangle (0, 0, 8, 15);
        p.addRectangle (8, 0, 8, 15);
        p.addRectangle (16, 0, 8, 15);
        addSegment (p, 8, 0, 8, 6, 4);
        addSegment (p, 16, 0, 16, 6, 4);
        style (s.keyboardIcon, evenOdd (p), Colour (0xff90ee90), transparent, 1);
    }
    {
        juce::Path p;
        addPolyline (p, { { 2.5f, 3 }, { 0, 3 }, { 0, 7 }, { 2.5f, 7 }, { 6, 10 }, { 6, 0 } }, true);
        style (s.speakerIcon, p, Colour (0xfffa8072), Colour (0xfffa8072).withBrightness (0.5f), 1.5f);
    }
    {
        juce::Path p;
        p.addRoundedRectangle (0, 0, 15, 15, 2);
        for (float v : { 5.0f, 10.0f })
        {
            addSegment (p, v, 2, v, 13, 0.5f);
            addSegment (p, 2, v, 13, v, 0.5f);
        }
        style (s.gridIcon, evenOdd (p), Colour (0xffd3d3d3), transparent, 1);
    }
    {
        juce::Path p;
        addSegment (p, 10, 5, 10, 15, 1);
        addSegment (p, 5, 10, 15, 10, 1);
        p.startNewSubPath (0, 0);
        p.startNewSubPath (20, 20);
        style (s.plusIcon, p, c.text, c.text, 0);
    }
    {
        juce::Path p;
        addSegment (p, 0, 0, 10, 10, 2);
        addSegment (p, 0, 10, 10, 0, 2);
        style (s.smallCrossIcon, p, Colour (0xffadd8e6), transparent, 2);
    }
    {
        juce::Path p;
        addArrow (p, 20, 0, 0, 20, 6, 6, 6);
        addSegment (p, 15, 3, 17, 6, 2);
        style (s.penIcon, p, Colour (0xffffff00), transparent, 2);
    }
    style (s.folderIcon, folderOutline(), Colour (0xffffffff), transparent, 1.5f);
    {
        juce::Path p;
        addPolyline (p, { { 0, 0 }, { 6, 0 }, { 6, 4 }, { 10, 4 }, { 10, 12 }, { 0, 12 } }, true);
        addSegment (p, 6, 0, 10, 4, 0.25f);
        style (s.documentIcon, p, Colour (0xffffffff), transparent, 1);
    }
}

void buildTempoAndSourceIcons (StyleSheet& s)
{
    {
        juce::Path p;
        addPolyline (p, { { 10, 0 }, { 13, 2 }, { 16, 20 }, { 13, 22 }, { 7, 22 }, { 4, 20 }, { 7, 2 } }, true);
        addPolyline (p, { { 10, 16 }, { 2, 2 } }, true);
        style (s.metronomeIcon, p, Colour (0xffffd700), Colour (0xffffd700).withAlpha (0.5f), 1.33f);
    }
    {
        // The ticks sit at fresh random heights on every rebuild.
        auto& random = juce::Random::getSystemRandom();
        juce::Path p;
        for (float x : { 5.0f, 10.0f, 15.0f, 20.0f })
        {
            addSegment (p, x, 0, x, 20, 1);
            const auto y = (float) (int) (random.nextFloat() * 16.0f + 2.0f);
            addSegment (p, x - 1.5f, y, x + 1.5f, y, 1);
        }
        style (s.slidersIcon, p, Colour (0xffc0c0c0), transparent, 1.2f);
    }
    {
        juce::Path p;
        p.addRectangle (0, 12, 20, 20);
        p.addArc (2, 0, 16, 16, -pi / 2, pi / 2, true);
        style (s.lockIcon, p, Colour (0xffffd700), Colour (0xffffd700).withAlpha (0.5f), 2);
    }
    {
        juce::Path p;
        addPolyline (p, { { 8, 2 }, { 6, 0 }, { 14, 0 }, { 12, 2 }, { 14, 7 }, { 16, 14 }, { 4, 14 }, { 4, 12 } },
                     true);
        addSegment (p, 10, 14, 10, 20, 2);
        p.applyTransform (juce::AffineTransform::rotation (pi / 6, 10, 10));
        style (s.pinIcon, p, Colour (0xffffffff), transparent, 1.5f);
    }

    // The MIDI sources of the MIDI modulator panel: white, no stroke thickness of their own.
    const Colour white (0xffffffff);
    {
        juce::Path p;
        p.addEllipse (0, 0, 15, 15);
        style (s.velocityIcon, p, white, white, 0);
    }
    {
        juce::Path p;
        addSegment (p, 0, 0, 15, 0, 2);
        addArrow (p, 7.5f, 2, 7.5f, 12, 1, 5, 5);
        style (s.aftertouchIcon, p, white, white, 0);
    }
    {
        juce::Path p;
        addArrow (p, 7.5f, 7.5f, 15, 7.5f, 1, 4, 4);
        addArrow (p, 7.5f, 7.5f, 0, 7.5f, 1, 4, 4);
        style (s.mpeXIcon, p, white, white, 0);
    }
    {
        juce::Path p;
        addArrow (p, 7.5f, 7.5f, 7.5f, 0, 1, 4, 4);
        addArrow (p, 7.5f, 7.5f, 7.5f, 15, 1, 4, 4);
        style (s.mpeYIcon, p, white, white, 0);
    }
    {
        juce::Path p;
        p.addEllipse (0, 10, 6, 4);
        addSegment (p, 6, 12, 6, 0, 1);
        addSegment (p, 6, 0, 12, 2, 2);
        style (s.noteIcon, p, white, white, 0);
    }
    {
        juce::Path p;
        p.addEllipse (0, 0, 15, 15);
        style (s.releaseIcon, p, white, transparent, 2);
    }
}

void buildStoreAndMenuIcons (StyleSheet& s)
{
    const Colour green (0xff008000);
    {
        juce::Path p;
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (makeFont (25.0f, juce::Font::plain, 0.0f), "$", 0.0f, 0.0f);
        glyphs.createPath (p);
        style (s.dollarIcon, p, green, green, 0);
    }
    {
        juce::Path p;
        addSegment (p, 0, 5, 5, 10, 2);
        addSegment (p, 5, 10, 10, 0, 2);
        style (s.checkIcon, p, green, green, 0);
    }
    style (s.searchIcon, searchShape(), Colour (0xffffffff), transparent, 1);
    {
        auto p = searchShape();
        addPlus (p, 5, 5, 3, 1.5f);
        style (s.zoomInIcon, evenOdd (p), Colour (0xffffffff), transparent, 1);
    }
    {
        juce::Path p;
        addPolyline (
            p, { { 0, 0 }, { 0, 30 }, { 50, 30 }, { 50, 0 }, { 40, 0 }, { 35, -10 }, { 15, -10 }, { 10, 0 }, { 0, 0 } },
            false);
        p.addEllipse (15, 5, 20, 20);
        style (s.cameraIcon, p, notSet, Colour (0xff00bfff).withSaturation (0.6f), 0);
    }
    {
        juce::Path p;
        p.startNewSubPath (5, 20);
        p.addArc (0, 11, 7, 9, -pi, 0, false);
        p.addArc (7, 5, 10, 9, -0.6f * pi, pi / 2, false);
        p.addArc (17, 10, 7, 10, 2.06f * pi, 3 * pi, false);
        p.closeSubPath();
        style (s.cloudIcon, p, Colour (0xfff5f5dc), Colour (0xfff5f5dc).withAlpha (0.6f), 2);
    }
    {
        juce::Path p;
        addPolyline (p, { { 0, 0 }, { 0, 17 }, { 14, 20 }, { 14, 3 } }, true);
        addSegment (p, 3, 0, 18, 3, 1);
        addSegment (p, 18, 3, 18, 17, 1);
        style (s.bookIcon, p, Colour (0xffffffff), transparent, 1);
    }
    {
        juce::Path p;
        p.addEllipse (3, 1, 6, 7);
        p.addArc (0, 10, 10, 12, -pi / 2, pi / 2, true);
        style (s.userIcon, p, Colour (0xffd3d3d3), Colour (0xff808080).withAlpha (0.5f), 1);
    }
    {
        juce::Path p;
        for (float x : { 5.0f, 12.0f, 19.0f, 26.0f })
            addSegment (p, x, 0, x, 15, 1);
        addSegments (p, { { 3, 5, 7, 5 }, { 10, 13, 14, 13 }, { 17, 8, 21, 8 }, { 24, 10, 28, 10 } }, 4);
        style (s.fadersIcon, p, Colour (0xffd3d3d3), transparent, 2);
    }
    {
        juce::Path p;
        p.addRectangle (0, 0, 10, 10);
        const juce::ColourGradient swatch (Colour (0xffff0000), 0, 0, Colour (0xff0000ff), 10, 10, false);
        style (s.swatchIcon, p, swatch, swatch, 2);
    }
    {
        juce::Path p;
        p.startNewSubPath (10, 0);
        for (int i = 0; i < 10; ++i)
        {
            const float radius = i % 2 == 0 ? 10.0f : 7.0f;
            p.addCentredArc (10, 10, radius, radius, 0, (float) i * 0.1f * 2 * pi, (float) (i + 1) * 0.1f * 2 * pi,
                             false);
        }
        p.closeSubPath();
        p.addEllipse (7.5f, 7.5f, 5, 5);
        style (s.gearIcon, evenOdd (p), Colour (0xff808080), Colour (0xff808080).withAlpha (0.6f), 1.2f);
    }
    {
        juce::Path p;
        p.addArc (0, 5, 10, 10, 3 * pi / 4, 7 * pi / 4, true);
        p.addArc (5, 0, 10, 10, -pi / 4, 3 * pi / 4, true);
        addSegment (p, 5, 10, 10, 5, 2);
        style (s.linkIcon, p, Colour (0xffadd8e6).withMultipliedBrightness (1.2f), transparent, 2);
    }
    {
        // The arc is a band inside its circle: a filled bare arc would close into a disc.
        juce::Path p;
        p.addCentredArc (10, 10, 10, 10, 0, 0.8f * pi, 2.5f * pi, true);
        p.addCentredArc (10, 10, 7.5f, 7.5f, 0, 2.5f * pi, 0.8f * pi, false);
        p.closeSubPath();
        p.addTriangle (17, 10, 20, 16, 23, 10);
        style (s.refreshIcon, p, Colour (0xff90ee90), transparent, 4);
    }
}

void buildModulatorIcons (StyleSheet& s)
{
    {
        juce::Path p;
        addPolyline (p, { { 0, 10 }, { 2.5f, 0 }, { 6, 5 }, { 10, 5 }, { 15, 10 } }, false);
        style (s.adsrIcon, p, Colour (0xffffa500), transparent, 1);
    }
    {
        auto& random = juce::Random::getSystemRandom();
        juce::Path p;
        p.startNewSubPath (0, 0);
        for (int i = 0; i < 40; ++i)
            p.lineTo ((float) i, random.nextFloat() * 200.0f - 100.0f);
        p.lineTo (41, 0);
        p.scaleToFit (0, 0, 200, 100, false);
        style (s.noiseIcon, p, notSet, notSet, 0);
    }
    {
        juce::Path p;
        p.startNewSubPath (0, 0);
        for (int k = 0; k <= 20; ++k)
            p.lineTo ((float) k, 10.0f * std::sin ((float) k * pi / 10.0f));
        // Empty sub-paths widen the box to -12..12, so the wave keeps its proportions when scaled.
        p.startNewSubPath (0, 12);
        p.startNewSubPath (0, -12);
        style (s.sineIcon, p, Colour (0xffffffff), transparent, 1.5f);
    }
    {
        juce::Path p;
        p.addRectangle (0, 5, 2, 5);
        p.addRectangle (2, 2, 2, 8);
        p.addRectangle (4, 3, 2, 7);
        p.addRectangle (6, 6, 2, 4);
        style (s.barsIcon, p, Colour (0xff90ee90), Colour (0xff008000), 1);
    }
    {
        juce::Path p;
        addPolyline (p,
                     { { 0, 10 }, { 2, 6 }, { 4, 8 }, { 6, 4 }, { 8, 2 }, { 10, 5 }, { 12, 3 }, { 14, 8 }, { 16, 10 } },
                     false);
        style (s.envelopeFollowerIcon, p, Colour (0xffd3d3d3).withAlpha (0.8f), transparent, 1);
    }
    {
        juce::Path p;
        // Drawn as a line of its own width: a filled polyline would only show a sliver.
        addSegments (p, { { 0, 12, 4, 6 }, { 4, 6, 8, 8 }, { 8, 8, 12, 2 } }, 1);
        p.addEllipse (3, 5, 2, 2);
        p.addEllipse (7, 7, 2, 2);
        style (s.automationIcon, p, Colour (0xffadd8e6), transparent, 1);
    }
}

void buildFilterIcons (StyleSheet& s, const SchemeColours& c)
{
    // Both gradients fade to transparent at the ends, whatever the scheme's text colour.
    const auto makeGradient = [&c] (Colour inner)
    {
        juce::ColourGradient gradient (c.text.withAlpha (0.0f), 1, 0, c.text.withAlpha (0.0f), 29, 0, false);
        gradient.addColour (0.05, inner);
        gradient.addColour (0.95, inner);
        return gradient;
    };
    const auto fill = makeGradient (c.text);
    const auto stroke = makeGradient (c.text.withAlpha (0.33f));

    juce::Path highPass;
    highPass.startNewSubPath (0, 20);
    highPass.lineTo (7.5f, 20);
    highPass.cubicTo (11.25f, 20, 15, 0, 18.75f, 0);
    highPass.lineTo (30, 0);
    highPass.lineTo (30, 20);

    juce::Path bandPass;
    bandPass.startNewSubPath (0, 20);
    bandPass.lineTo (3.75f, 20);
    bandPass.cubicTo (7.5f, 20, 11.25f, 0, 15, 0);
    bandPass.cubicTo (18.75f, 0, 22.5f, 20, 26.25f, 20);
    bandPass.lineTo (30, 20);

    const auto flipAbout20 = juce::AffineTransform::verticalFlip (40.0f);
    const auto halfTurn = juce::AffineTransform::rotation (pi, 15, 0);

    auto lowPass = highPass;
    lowPass.applyTransform (flipAbout20.followedBy (halfTurn));

    auto notch = bandPass;
    notch.applyTransform (flipAbout20);

    juce::Path highShelf;
    highShelf.startNewSubPath (0, 0);
    highShelf.lineTo (13, 0);
    highShelf.cubicTo (15, 0, 15, 20, 17, 20);
    highShelf.lineTo (30, 20);
    highShelf.lineTo (30, 0);
    highShelf.addPath (juce::Path (highShelf), juce::AffineTransform::verticalFlip (0.0f));

    auto lowShelf = highShelf;
    lowShelf.applyTransform (halfTurn);

    // The notch shape already lies just below the band-pass one: together they mirror about y = 20.
    auto peak = bandPass;
    peak.addPath (notch);

    const auto withMorphArrows = [] (juce::Path p)
    {
        addArrow (p, 13, -5, 0, -5, 1, 6, 6);
        addArrow (p, 17, -5, 30, -5, 1, 6, 6);
        return p;
    };

    style (s.lowPassIcon, lowPass, fill, stroke, 1);
    style (s.highPassIcon, highPass, fill, stroke, 1);
    style (s.bandPassIcon, bandPass, fill, stroke, 1);
    style (s.notchIcon, notch, fill, stroke, 1);
    style (s.lowShelfIcon, lowShelf, fill, stroke, 1);
    style (s.highShelfIcon, highShelf, fill, stroke, 1);
    style (s.peakIcon, peak, fill, stroke, 1);
    style (s.lpBpHpIcon, withMorphArrows (bandPass), fill, stroke, 1);
    style (s.lpNotchHpIcon, withMorphArrows (notch), fill, stroke, 1);
    style (s.lsPeakHsIcon, withMorphArrows (peak), fill, stroke, 1);
}
} // namespace

void StyleSheet::buildIcons()
{
    const SchemeColours colours { findColour (textColourId), findColour (backgroundColourId),
                                  findColour (widgetFillColourId) };
    buildPowerAndTransportIcons (*this, colours);
    buildFileAndShapeIcons (*this, colours);
    buildArrowAndPlaceIcons (*this, colours);
    buildTempoAndSourceIcons (*this);
    buildStoreAndMenuIcons (*this);
    buildModulatorIcons (*this);
    buildFilterIcons (*this, colours);
}
