/*
 * Lets the user edit the points and bends of a Curve with the mouse and keyboard, and draws the
 * result. Points live in the curve and are held here as raw pointers (selection, grabbedPoint,
 * dragOrigins), so handlers take the curve's lock and call dropStalePoints() before touching them.
 * A press records what was hit and where the selected points stood, the drag then moves points,
 * bends segments or stretches a selection band, and the release finishes the selection. Edits
 * change the points under the lock and call updateCurve() once it is released. Painting works from
 * a copy taken with a try-lock, so drawing does not hold up the curve's other users.
 */
#include "editors/CurveEditor.h"

#include "editors/AutoModUI.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"
#include "ui/XY_Graph.h"

namespace
{
float clamp01 (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}

/** Distance from p to the segment a-b: perpendicular when its foot falls inside, else to the nearer end. */
float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    // Projects p onto the line through a and b; t is where the foot falls, 0 at a and 1 at b. With
    // a (0, 0) and b (10, 0), p (4, 3) gives t = 0.4 and distance 3, while p (13, 4) gives t = 1.3
    // and falls through to the nearer end, distance 5. When a and b coincide the division is
    // skipped.
    const auto ab = b - a;
    const auto lengthSquared = ab.getDotProduct (ab);
    if (lengthSquared > 0.0f)
    {
        const auto t = (p - a).getDotProduct (ab) / lengthSquared;
        if (t >= 0.0f && t <= 1.0f)
            return p.getDistanceFrom (a + ab * t);
    }
    return juce::jmin (p.getDistanceFrom (a), p.getDistanceFrom (b));
}

bool isCommandKey (const juce::KeyPress& key, juce::juce_wchar letter)
{
    const auto mods = key.getModifiers();
    // Ctrl or Command both count. The key code is lowered before the comparison, so letter must be
    // passed in lower case.
    return (mods.isCtrlDown() || mods.isCommandDown())
           && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == letter;
}
} // namespace

//==============================================================================
CurveEditor::CurveEditor (Curve& curveToEdit) : curve (curveToEdit)
{
    // Key presses reach this component only while it has keyboard focus; as its own KeyListener it
    // then gets them in the two-argument keyPressed().
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    AutoModUI::installEdgeMask (*this);

    // A load may replace the points this editor remembers: their change message drops them.
    curve.addChangeListener (this);
}

// The curve is held by reference and used here, so it must outlive the editor.
CurveEditor::~CurveEditor()
{
    curve.removeChangeListener (this);
    removeKeyListener (this);
    setComponentEffect (nullptr);
}

//==============================================================================
juce::Point<float> CurveEditor::toPixels (float x, float y) const noexcept
{
    // Curve y grows upwards and pixel y downwards, hence the flip: in a 200 x 100 editor, (0.25,
    // 0.75) lands at pixel (50, 25).
    return { x * (float) getWidth(), (1.0f - y) * (float) getHeight() };
}

juce::Point<float> CurveEditor::toCurve (juce::Point<float> pixels) const noexcept
{
    // The inverse of toPixels(), with the size held to at least 1 so an editor without area does
    // not divide by zero. The result is not clamped: a position outside the editor gives values
    // outside 0..1.
    const auto w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    return { pixels.x / w, 1.0f - pixels.y / h };
}

// Looks only for the address and never reads through p, so p may point to a point that has already
// been deleted. The lock is re-entrant, so callers may already hold it.
bool CurveEditor::isInCurve (const Curve::Point* p) const
{
    const juce::ScopedLock sl (curve.getLock());
    return p != nullptr && curve.getPoints().contains (p);
}

void CurveEditor::dropStalePoints()
{
    // Runs backwards so that a removal does not shift entries still to be checked.
    for (int i = selection.size(); --i >= 0;)
        if (! isInCurve (selection.getUnchecked (i)))
            selection.remove (i);

    if (! isInCurve (grabbedPoint))
        grabbedPoint = nullptr;

    // Stale keys are gathered first and removed afterwards, because changing the map would upset
    // the iterator walking it.
    juce::Array<Curve::Point*> stale;
    for (juce::HashMap<Curve::Point*, juce::Point<float>>::Iterator it (dragOrigins); it.next();)
        if (! isInCurve (it.getKey()))
            stale.add (it.getKey());
    for (auto* p : stale)
        dragOrigins.remove (p);
}

void CurveEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const juce::ScopedLock sl (curve.getLock());
    dropStalePoints();
}

// Indices come in the curve's order, whatever order the points were selected in.
juce::Array<int> CurveEditor::getSelectedIndices() const
{
    const juce::ScopedLock sl (curve.getLock());
    juce::Array<int> indices;
    const auto& points = curve.getPoints();
    for (int i = 0; i < points.size(); ++i)
        if (selection.contains (points.getUnchecked (i)))
            indices.add (i);
    return indices;
}

// The hit area is a square around the point, pointHitDistance to each side. Where squares overlap,
// the point earlier in the curve wins; null means no hit.
Curve::Point* CurveEditor::findPointAt (juce::Point<float> position) const
{
    const juce::ScopedLock sl (curve.getLock());
    for (auto* p : curve.getPoints())
    {
        const auto at = toPixels (p->x, p->y);
        if (std::abs (at.x - position.x) <= pointHitDistance && std::abs (at.y - position.y) <= pointHitDistance)
            return p;
    }
    return nullptr;
}

// Returns the index of the segment's first point, or -1. The distance is measured to the straight
// line between the two points, not to the bent curve.
int CurveEditor::findSegmentAt (juce::Point<float> position) const
{
    const juce::ScopedLock sl (curve.getLock());
    const auto& points = curve.getPoints();
    for (int i = 0; i + 1 < points.size(); ++i)
    {
        const auto a = toPixels (points[i]->x, points[i]->y);
        const auto b = toPixels (points[i + 1]->x, points[i + 1]->y);
        if (distanceToSegment (position, a, b) <= segmentHitDistance)
            return i;
    }
    return -1;
}

// Called after an edit, once the caller has let go of the curve's lock.
void CurveEditor::updateCurve()
{
    curve.update (0.0f, 1.0f);
    repaint();
}

//==============================================================================
void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    hoverPosition = e.getPosition();

    // Points are tested before segments, as in mouseDown(). On a segment the cursor tells what a
    // drag would do: bend it with fewer than two points selected, move the selection otherwise.
    if (findPointAt (e.position) != nullptr)
        setMouseCursor (XY_Graph::getDragCursor());
    else if (findSegmentAt (e.position) >= 0)
        setMouseCursor (selection.size() < 2 ? juce::MouseCursor::UpDownResizeCursor : XY_Graph::getDragCursor());
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void CurveEditor::mouseExit (const juce::MouseEvent&)
{
    hoverPosition.reset();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    const juce::ScopedLock sl (curve.getLock());
    dropStalePoints();

    bandActive = false;
    downPosition = e.position;
    grabbedPoint = findPointAt (downPosition);
    downOnSegment = findSegmentAt (downPosition) >= 0;

    // Shift toggles the point under the mouse. A plain press on an unselected point selects it
    // alone, but on a selected one it leaves the group intact so that it can be dragged; mouseUp()
    // narrows the group to that point if no drag followed.
    if (grabbedPoint != nullptr)
    {
        if (e.mods.isShiftDown())
        {
            if (selection.contains (grabbedPoint))
                selection.removeFirstMatchingValue (grabbedPoint);
            else
                selection.add (grabbedPoint);
        }
        else if (! selection.contains (grabbedPoint))
        {
            selection.clearQuick();
            selection.add (grabbedPoint);
        }
    }
    else if (selection.size() < 2 || ! downOnSegment)
    {
        // With several points selected, a press on a segment line keeps them for a move.
        selection.clearQuick();
    }

    // The drag offsets are applied to these starting positions, so they are taken after the
    // selection has settled.
    dragOrigins.clear();
    for (auto* p : selection)
        dragOrigins.set (p, { p->x, p->y });

    repaint();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    // The event's own press position is used because downPosition is overwritten below after the
    // first edit.
    const auto down = e.mouseDownPosition;
    {
        const juce::ScopedLock sl (curve.getLock());
        dropStalePoints();

        if (! selection.isEmpty())
        {
            for (auto* p : selection)
            {
                // Looking up a missing key would give a default (0, 0) and throw the point into a
                // corner, so a point without an origin starts from its present place.
                const auto origin = dragOrigins.contains (p) ? dragOrigins[p] : juce::Point<float> (p->x, p->y);
                // The whole distance since the press is added to the origin, so clamping loses
                // nothing. From 0.9 in a 200 pixel wide editor, 40 pixels right gives 1.1, held at
                // 1.0; coming back to 10 pixels right gives 0.95.
                p->x = clamp01 (origin.x + (e.position.x - down.x) / w);
                p->y = clamp01 (origin.y + (down.y - e.position.y) / h);
            }
        }
        else if (grabbedPoint != nullptr || downOnSegment)
        {
            auto& points = curve.getPoints();
            for (int i = 0; i + 1 < points.size(); ++i)
            {
                const auto a = toPixels (points[i]->x, points[i]->y);
                const auto b = toPixels (points[i + 1]->x, points[i + 1]->y);
                // Picks segments by the press's x alone. A press exactly on a shared x bends the
                // segments on both sides.
                if (! (a.x <= down.x && down.x <= b.x))
                    continue;

                // A segment without width or height has no bend along that axis: the stored one stays.
                if (b.x != a.x)
                    points[i]->curve_x = clamp01 ((e.position.x - a.x) / (b.x - a.x));
                // The bend is the mouse's share of the way from a to b, and the signs cancel on a
                // rising segment: with a.y = 80, b.y = 20 and the mouse at 35, -45 / -60 gives
                // 0.75.
                if (b.y != a.y)
                    points[i]->curve_y = clamp01 ((e.position.y - a.y) / (b.y - a.y));
            }
        }
        else
        {
            // The corners are sorted so the band can be pulled in any direction. The curve is
            // unchanged, so a repaint is enough and updateCurve() is skipped.
            bandActive = true;
            bandRect = juce::Rectangle<int>::leftTopRightBottom (
                (int) juce::jmin (down.x, e.position.x), (int) juce::jmin (down.y, e.position.y),
                (int) juce::jmax (down.x, e.position.x), (int) juce::jmax (down.y, e.position.y));
            repaint();
            return;
        }

        // Marks the press as used up: drawBendHandles() then finds no segment under it, and a
        // later paste without a new press starts at the left edge.
        downPosition = { -1.0f, -1.0f };
    }
    updateCurve();
}

void CurveEditor::mouseUp (const juce::MouseEvent& e)
{
    const juce::ScopedLock sl (curve.getLock());
    dropStalePoints();

    if (bandActive)
    {
        bandActive = false;
        selection.clearQuick();
        for (auto* p : curve.getPoints())
        {
            // Left and top edges are inside the band, right and bottom are not, so a band without
            // width or height selects nothing.
            const auto at = toPixels (p->x, p->y);
            if ((float) bandRect.getX() <= at.x && at.x < (float) bandRect.getRight() && (float) bandRect.getY() <= at.y
                && at.y < (float) bandRect.getBottom())
                selection.add (p);
        }
    }
    else if (! e.mouseWasDraggedSinceMouseDown() && grabbedPoint != nullptr && ! e.mods.isShiftDown()
             && selection.size() > 1)
    {
        // A plain click on one point of a group, without a drag, leaves just that point selected.
        selection.clearQuick();
        selection.add (grabbedPoint);
    }

    dragOrigins.clear();
    grabbedPoint = nullptr;
    // A drag can end outside the editor, so the hover position is kept only if the mouse is still
    // within the bounds.
    hoverPosition.reset();
    if (getLocalBounds().contains (e.getPosition()))
        hoverPosition = e.getPosition();
    repaint();
}

// On a point, removes it; elsewhere, adds one there and selects it.
void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    {
        const juce::ScopedLock sl (curve.getLock());
        dropStalePoints();
        auto& points = curve.getPoints();

        if (auto* p = findPointAt (e.position))
        {
            // The curve keeps its last point: its evaluation starts from the first one.
            if (points.size() <= 1)
                return;

            // The editor's own references go first, so none is left pointing to the removed point.
            selection.removeAllInstancesOf (p);
            dragOrigins.remove (p);
            if (grabbedPoint == p)
                grabbedPoint = nullptr;
            curve.removePoint (points.indexOf (p), true);
        }
        else
        {
            const auto at = toCurve (e.position);
            auto* added = points.add (new Curve::Point());
            added->active = false;
            added->x = clamp01 (at.x);
            added->y = clamp01 (at.y);
            // Puts the bend handle halfway along the segment that starts at this point.
            added->curve_x = 0.5f;
            added->curve_y = 0.5f;
            added->curveType = 1;

            selection.clearQuick();
            selection.add (added);
            downPosition = { -1.0f, -1.0f };
        }
    }
    updateCurve();
}

//==============================================================================
bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (isCommandKey (key, 'c'))
        copySelection();
    else if (isCommandKey (key, 'v'))
        pasteClipboard();
    else if (key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey))
        deleteSelection();

    // Reports each key as handled, including those without an action here, so none is passed on to
    // parent components.
    return true;
}

// Stores copies, so the clipboard survives deletion of the originals. Copying with nothing
// selected empties it.
void CurveEditor::copySelection()
{
    const juce::ScopedLock sl (curve.getLock());
    dropStalePoints();
    clipboard.clearQuick();
    for (auto* p : selection)
        clipboard.add (*p);
}

// Replaces the points within the pasted span by copies of the clipboard's and selects them. Copied
// x of 0.2 to 0.5 gives a span of 0.3; a press at 360 of 400 pixels asks for 0.9, which is limited
// to 0.7, so the copies land on 0.7 to 1.0.
void CurveEditor::pasteClipboard()
{
    if (clipboard.isEmpty())
        return;

    {
        const juce::ScopedLock sl (curve.getLock());
        dropStalePoints();

        // The clipboard follows the order of selection, not x, so both ends have to be searched
        // for.
        float first = clipboard.getReference (0).x, last = first;
        for (const auto& c : clipboard)
        {
            first = juce::jmin (first, c.x);
            last = juce::jmax (last, c.x);
        }
        const float span = last - first;

        // The pasted span starts at the last press, moved so that all of it lies inside 0..1.
        const float start = juce::jlimit (0.0f, 1.0f - span, downPosition.x / (float) juce::jmax (1, getWidth()));

        auto& points = curve.getPoints();
        for (int i = points.size(); --i >= 0;)
            if (start <= points[i]->x && points[i]->x <= start + span)
                curve.removePoint (i, true);

        selection.clearQuick();
        dragOrigins.clear();
        grabbedPoint = nullptr;
        // Each entry is taken by value: shifting x leaves the clipboard as it was, ready for
        // another paste.
        for (auto c : clipboard)
        {
            c.x = clamp01 (c.x - first + start);
            selection.add (points.add (new Curve::Point (c)));
        }
    }
    updateCurve();
}

void CurveEditor::deleteSelection()
{
    {
        const juce::ScopedLock sl (curve.getLock());
        dropStalePoints();
        if (selection.isEmpty())
            return;

        auto& points = curve.getPoints();
        // The size is checked before each removal, so with the whole curve selected the last point
        // in the selection stays.
        for (auto* p : selection)
            if (points.size() > 1)
                curve.removePoint (points.indexOf (p), true);

        selection.clearQuick();
        dragOrigins.clear();
        grabbedPoint = nullptr;
    }
    updateCurve();
}

//==============================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    // The layers go from back to front. The selection band lies over the curve, and the sheen and
    // frame come last.
    shiftColours();
    g.fillAll (findColour (StyleSheet::deepShadeColourId));

    drawUnderCurve (g);
    drawCurve (g);

    if (bandActive)
    {
        const auto accent = findColour (StyleSheet::accentColourId);
        g.setColour (accent.withAlpha (0.15f));
        g.fillRect (bandRect);
        g.setColour (accent.withAlpha (0.5f));
        g.drawRect (bandRect, 1);
    }

    drawOverCurve (g);
    drawSheenAndFrame (g);
}

void CurveEditor::takeDrawingCopy()
{
    // The audio thread tries this lock every block: hold it only to copy, never to draw.
    const juce::ScopedTryLock sl (curve.getLock());
    // When the lock is taken elsewhere, the copy from an earlier paint is shown again.
    if (! sl.isLocked())
        return;

    const auto& points = curve.getPoints();
    shownPoints.clearQuick();
    shownPoints.ensureStorageAllocated (points.size());
    // The selected flag is stored with each copied point, so drawing needs no pointers into the
    // curve.
    for (auto* p : points)
        shownPoints.add ({ *p, selection.contains (p) });
    shownPath = curve.getDisplayPath();
}

void CurveEditor::drawCurve (juce::Graphics& g)
{
    takeDrawingCopy();

    const auto w = (float) getWidth(), h = (float) getHeight();
    // At 8 pixels or less the scale below would be zero or negative.
    if (w <= 8.0f || h <= 8.0f)
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    // Shrinks the drawing about its centre to leave 4 pixels on each side, so discs on the border
    // are not cut off. At width 200 the scale is 0.96, taking x = 0 to 4 and x = 200 to 196.
    g.addTransform (juce::AffineTransform::scale (1.0f - 8.0f / w, 1.0f - 8.0f / h, w / 2.0f, h / 2.0f));

    const auto curveColour =
        findColour (StyleSheet::widgetFillColourId).withMultipliedLightness (1.5f).withAlpha (0.75f);
    // The copy is scaled, so shownPath keeps its units for a paint that cannot refresh it. Unlike
    // the points, the path is not flipped vertically.
    auto path = shownPath;
    path.applyTransform (juce::AffineTransform::scale (w, h));
    g.setColour (curveColour);
    g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto accent = findColour (StyleSheet::accentColourId);
    for (const auto& shown : shownPoints)
    {
        const auto colour = shown.selected ? accent : curveColour;
        const auto at = toPixels (shown.point.x, shown.point.y);
        const juce::Rectangle<float> disc (at.x - 3.0f, at.y - 3.0f, 6.0f, 6.0f);
        g.setColour (colour.withMultipliedBrightness (0.75f));
        g.fillEllipse (disc);
        g.setColour (colour);
        g.drawEllipse (disc, 2.0f);
    }

    drawBendHandles (g);
    drawPositionMarker (g);
}

void CurveEditor::drawBendHandles (juce::Graphics& g)
{
    // The mouse as this editor's events last saw it.
    const bool pressed = isMouseButtonDown();
    if (! pressed && ! hoverPosition.has_value())
        return;

    // The fallback matters only while a button is pressed, and then the test below uses
    // downPosition instead.
    const auto mouse = hoverPosition.value_or (juce::Point<int>());
    const auto handleColour = findColour (StyleSheet::accentColourId).withMultipliedLightness (1.5f).withAlpha (0.66f);

    for (int i = 0; i + 1 < shownPoints.size(); ++i)
    {
        const auto& from = shownPoints.getReference (i).point;
        const auto a = toPixels (from.x, from.y);
        const auto b = toPixels (shownPoints.getReference (i + 1).point.x, shownPoints.getReference (i + 1).point.y);

        // While pressed, the segment under the press (none once a drag has edited); else the one under the mouse.
        const bool shown = pressed ? (a.x <= downPosition.x && downPosition.x <= b.x)
                                   : ((int) a.x <= mouse.x && mouse.x < (int) a.x + (int) (b.x - a.x) && mouse.y >= 0
                                      && mouse.y < getHeight());
        if (! shown)
            continue;

        // Undoes the sum in mouseDrag(): with a (100, 80), b (200, 20) and bends 0.5 and 0.75 the
        // handle sits at (150, 35).
        const juce::Point<float> handle (a.x + (b.x - a.x) * from.curve_x, a.y + (b.y - a.y) * from.curve_y);
        g.setColour (handleColour);
        g.drawEllipse (handle.x - 2.0f, handle.y - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour (handleColour.withAlpha (0.33f));
        g.drawLine ({ handle, a }, 1.5f);
        g.drawLine ({ handle, b }, 1.5f);
    }
}

void CurveEditor::drawPositionMarker (juce::Graphics& g)
{
    // Read once, so that the test and the drawing use the same value. At zero or below no marker
    // is drawn.
    const float position = curve.lastPosition;
    if (! (position > 0.0f))
        return;

    const auto accent = findColour (StyleSheet::accentColourId);
    const auto x = position * (float) getWidth();
    const auto h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.75f).withMultipliedLightness (1.5f), x, 0.0f,
                                             accent.withAlpha (0.33f), x, h, false));
    g.fillRect (juce::Rectangle<float> (x - 0.75f, 0.0f, 1.5f, h));
}

void CurveEditor::drawSheenAndFrame (juce::Graphics& g)
{
    drawSheen (g, *this);

    // The frame: the same light again, along the edges.
    juce::Path edge, frame;
    edge.addRectangle (getLocalBounds().toFloat());
    // The stroke is centred on the bounds, so about 1.25 pixels of its 2.5 fall inside the editor
    // and are visible.
    juce::PathStrokeType (2.5f).createStrokedPath (frame, edge);
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (frame);
    drawSheen (g, *this);
}
