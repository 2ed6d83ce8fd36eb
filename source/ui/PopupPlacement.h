#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  Where popup menus and floating windows open, at whatever scale the editor is drawn.

    The editor may be drawn larger or smaller than its layout (a transform on its content), and the
    framework draws a menu at its target component's scale only when the menu has one; a floating window
    on the desktop is drawn at its own desktop scale. So every menu gets the component it was opened from
    as its target, with the pointer or an anchor as its screen area, and a floating window takes the scale
    of the component that opened it (ScaledFloatingWindow) and is placed in screen coordinates.
    Message thread only.
*/
namespace PopupPlacement
{
/** The scale component is drawn at on screen: its parents' transforms and its window's scale. */
float scaleOf (const juce::Component& component);

/** Where the pointer is on screen, as the latest mouse event left it. */
juce::Point<int> pointerOnScreen();

/** Options for a menu that opens at screenPoint (screen coordinates), drawn at origin's scale. */
juce::PopupMenu::Options menuAt (juce::Component& origin, juce::Point<int> screenPoint);

/** Options for a menu that opens at the pointer, drawn at origin's scale. */
juce::PopupMenu::Options menuAtPointer (juce::Component& origin);

/** Moves window (on the desktop or about to be) so that its top left is at screenTopLeft on screen,
    whatever scale it is drawn at. */
void placeAt (juce::Component& window, juce::Point<int> screenTopLeft);

/** The size window takes on screen once on the desktop. */
juce::Point<int> sizeOnScreen (const juce::Component& window);

/** Where a popup of size (on screen) opens for anchor (on screen), its top left: centred under the anchor with
    gap between them when it fits there within area, else above the anchor when it fits there, else under it
    (placeInside then moves it in). */
juce::Point<int> besideAnchor (juce::Point<int> size, juce::Rectangle<int> anchor, int gap, juce::Rectangle<int> area);

/** placeAt, moved the least that keeps window whole inside screenArea (its left or top edge kept when it is
    wider or taller than the area). */
void placeInside (juce::Component& window, juce::Point<int> screenTopLeft, juce::Rectangle<int> screenArea);

/** Moves window from where it is the least that keeps it whole inside screenArea (as placeInside). */
void keepInside (juce::Component& window, juce::Rectangle<int> screenArea);
} // namespace PopupPlacement

/** A floating window drawn at the scale of the component that opened it. The window's
    getDesktopScaleFactor returns getDesktopScaleForWindow(); the opener calls setWindowScale before
    placing it and putting it on the desktop. */
class ScaledFloatingWindow
{
public:
    virtual ~ScaledFloatingWindow() = default;

    /** Clamped to 0.25..8. */
    void setWindowScale (float newScale);
    float getWindowScale() const noexcept { return windowScale; }

    /** The scale the window is drawn at as a desktop component (its own times the global one). */
    float getDesktopScaleForWindow() const;

    /** Gives window (when it is a ScaledFloatingWindow) the scale of opener. */
    static void takeScaleOf (juce::Component& window, const juce::Component& opener);

    /** The component (the editor it opened in) that the window stays whole inside as it grows; none by
        default. */
    void setBoundingComponent (juce::Component* within) { boundingComponent = within; }
    /** Moves window (this one, on the desktop) the least that keeps it whole inside the bounding component,
        which rows added after it opened can take it out of; nothing without one. Call from its resized. */
    void keepInsideBounds (juce::Component& window) const;

private:
    float windowScale = 1.0f;
    juce::Component::SafePointer<juce::Component> boundingComponent;
};
