#pragma once

#include <optional>

#include "core/modulation/Curve.h"
#include "ui/SyncRepaintComponent.h"

/** The component in which the user draws a Curve: a double click adds a point (or deletes the one under
    the mouse), a press selects (shift toggles), a drag moves the selected points, bends the segment under
    the press or spans a rubber band; Ctrl+C / Ctrl+V copy and paste the selected points, Delete or
    Backspace deletes them. It shows the curve, its points, the bend handle of the segment under the mouse
    and the curve's current position (Curve::lastPosition, kept up to date by the owner).

    Points are identified by their addresses in the curve; since the curve may replace them (a preset
    load), every address the editor keeps is checked against the curve's points under its lock before it
    is used, and dropped when the curve announces a change. Painting copies what it draws under the lock
    (taken by trying; a busy curve shows the previous copy) and draws after releasing it. The last point
    of a curve is never deleted. Message thread.
*/
class CurveEditor : public SyncRepaintComponent, public juce::ChangeListener, public juce::KeyListener
{
public:
    /** curveToEdit: not owned; it must outlive the editor. */
    explicit CurveEditor (Curve& curveToEdit);
    ~CurveEditor() override;

    /** The first point (in curve order) within 10 px of a pixel position on both axes, else null. */
    Curve::Point* findPointAt (juce::Point<float> position) const;
    /** The index of the first segment (point i to i + 1) within 12 px of a pixel position, else -1. */
    int findSegmentAt (juce::Point<float> position) const;

    /** Draws the curve, its points, the bend handle and the position marker. */
    virtual void drawCurve (juce::Graphics& g);
    /** Called by paint before drawCurve; draws nothing here. */
    virtual void drawUnderCurve (juce::Graphics&) {}
    /** Called by paint after the rubber band; draws nothing here. */
    virtual void drawOverCurve (juce::Graphics&) {}

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Ctrl+C copies the selection, Ctrl+V pastes, Delete / Backspace deletes the selection. Every key is
        consumed. */
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    bool keyStateChanged (bool, juce::Component*) override { return false; }
    // The component's own key callbacks stay callable beside the listener's.
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

    /** The curve changed (an edit, or a load that may have replaced its points): drops what no longer
        points into it. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    Curve& getCurve() noexcept { return curve; }
    /** Indices (in the curve's current order) of the selected points that are still in it, ascending. */
    juce::Array<int> getSelectedIndices() const;
    /** The copied points, in selection order. */
    const juce::Array<Curve::Point>& getClipboard() const noexcept { return clipboard; }
    bool isRubberBandActive() const noexcept { return bandActive; }
    juce::Rectangle<int> getRubberBand() const noexcept { return bandRect; }

    /** Pixel position of a curve position (x, y in 0..1) and back. */
    juce::Point<float> toPixels (float x, float y) const noexcept;
    juce::Point<float> toCurve (juce::Point<float> pixels) const noexcept;

    static constexpr float pointHitDistance = 10.0f;
    static constexpr float segmentHitDistance = 12.0f;

private:
    /** A point copied for drawing, with whether it is selected. */
    struct ShownPoint
    {
        Curve::Point point;
        bool selected = false;
    };

    bool isInCurve (const Curve::Point* p) const;
    /** Drops selected, grabbed and drag-origin points the curve no longer holds. Caller holds the lock. */
    void dropStalePoints();
    /** Copies the points and display path for drawing when the lock is free. */
    void takeDrawingCopy();
    void drawBendHandles (juce::Graphics& g);
    void drawPositionMarker (juce::Graphics& g);
    void drawSheenAndFrame (juce::Graphics& g);
    void copySelection();
    void pasteClipboard();
    void deleteSelection();
    void updateCurve();

    Curve& curve;
    juce::Array<Curve::Point*> selection;
    juce::HashMap<Curve::Point*, juce::Point<float>> dragOrigins { 101 };
    Curve::Point* grabbedPoint = nullptr;
    juce::Point<float> downPosition { -1.0f, -1.0f };
    bool downOnSegment = false;
    std::optional<juce::Point<int>> hoverPosition; ///< where the mouse last moved over the editor
    juce::Rectangle<int> bandRect;
    bool bandActive = false;
    juce::Array<Curve::Point> clipboard;

    juce::Array<ShownPoint> shownPoints;
    juce::Path shownPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
