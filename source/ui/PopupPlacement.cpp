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

void ScaledFloatingWindow::takeScaleOf (juce::Component& window, const juce::Component& opener)
{
    if (auto* scaled = dynamic_cast<ScaledFloatingWindow*> (&window))
        scaled->setWindowScale (PopupPlacement::scaleOf (opener));
}
