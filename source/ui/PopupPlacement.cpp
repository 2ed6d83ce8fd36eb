#include "ui/PopupPlacement.h"

namespace PopupPlacement
{
float scaleOf (const juce::Component& component)
{
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&component);
    return std::isfinite (scale) && scale > 0.0f ? scale : 1.0f;
}

juce::Point<int> pointerOnScreen()
{
    return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
}

juce::PopupMenu::Options menuAt (juce::Component& origin, juce::Point<int> screenPoint)
{
    // The target component sets the menu's scale; the empty area at the point places it there.
    return juce::PopupMenu::Options().withTargetComponent (&origin).withTargetScreenArea (
        juce::Rectangle<int>().withPosition (screenPoint));
}

juce::PopupMenu::Options menuAtPointer (juce::Component& origin)
{
    return menuAt (origin, pointerOnScreen());
}

namespace
{
/** The factor between a desktop window's own coordinates and the screen's. */
float ownScaleOf (const juce::Component& window)
{
    const auto global = juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto scale = window.getDesktopScaleFactor() / (global > 0.0f ? global : 1.0f);
    return std::isfinite (scale) && scale > 0.0f ? scale : 1.0f;
}
} // namespace

void placeAt (juce::Component& window, juce::Point<int> screenTopLeft)
{
    const auto scale = ownScaleOf (window);
    window.setTopLeftPosition ((screenTopLeft.toFloat() / scale).roundToInt());
}

juce::Point<int> sizeOnScreen (const juce::Component& window)
{
    const auto scale = ownScaleOf (window);
    return { juce::roundToInt ((float) window.getWidth() * scale),
             juce::roundToInt ((float) window.getHeight() * scale) };
}

juce::Point<int> besideAnchor (juce::Point<int> size, juce::Rectangle<int> anchor, int gap, juce::Rectangle<int> area)
{
    const int x = anchor.getCentreX() - size.x / 2;
    const int below = anchor.getBottom() + gap;
    const int above = anchor.getY() - gap - size.y;
    if (below + size.y > area.getBottom() && above >= area.getY())
        return { x, above };
    return { x, below };
}

namespace
{
/** Moves window from topLeft (its own units) the least that keeps it whole inside screenArea. */
void moveInside (juce::Component& window, juce::Point<int> topLeft, juce::Rectangle<int> screenArea)
{
    // In the window's own units, the area shrunk to whole units, so the window's rounding cannot take it out.
    const auto area = screenArea.toFloat() / ownScaleOf (window);
    const auto left = (int) std::ceil (area.getX()), top = (int) std::ceil (area.getY());
    const auto right = (int) std::floor (area.getRight()), bottom = (int) std::floor (area.getBottom());
    topLeft.x = juce::jmax (left, juce::jmin (topLeft.x, right - window.getWidth()));
    topLeft.y = juce::jmax (top, juce::jmin (topLeft.y, bottom - window.getHeight()));

    if (topLeft != window.getPosition())
        window.setTopLeftPosition (topLeft);
}
} // namespace

void placeInside (juce::Component& window, juce::Point<int> screenTopLeft, juce::Rectangle<int> screenArea)
{
    moveInside (window, (screenTopLeft.toFloat() / ownScaleOf (window)).roundToInt(), screenArea);
}

void keepInside (juce::Component& window, juce::Rectangle<int> screenArea)
{
    // From where it is in its own units: a round trip through the screen's could shift it by one.
    moveInside (window, window.getPosition(), screenArea);
}
} // namespace PopupPlacement

//==============================================================================
void ScaledFloatingWindow::setWindowScale (float newScale)
{
    windowScale = std::isfinite (newScale) ? juce::jlimit (0.25f, 8.0f, newScale) : 1.0f;
}

float ScaledFloatingWindow::getDesktopScaleForWindow() const
{
    return windowScale * juce::Desktop::getInstance().getGlobalScaleFactor();
}

void ScaledFloatingWindow::keepInsideBounds (juce::Component& window) const
{
    if (boundingComponent != nullptr && window.isOnDesktop())
        PopupPlacement::keepInside (window, boundingComponent->getScreenBounds());
}

void ScaledFloatingWindow::takeScaleOf (juce::Component& window, const juce::Component& opener)
{
    if (auto* scaled = dynamic_cast<ScaledFloatingWindow*> (&window))
        scaled->setWindowScale (PopupPlacement::scaleOf (opener));
}
