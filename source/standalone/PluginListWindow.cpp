/*
 * Shows the shared plugin list in a desktop window that deletes itself when closed and follows the
 * size of an editor on screen. The constructor builds the list, then looks for a showing editor
 * layout, listens to it and centres the window over it. Each later move or resize of that layout
 * leads back to the scale check, and a changed scale places the window anew. The window's own
 * bounds are unscaled; multiplied by the scale they give its area on the screen.
 */
#include "standalone/PluginListWindow.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "ui/AP_Layout.h"
#include "ui/StyleSheet.h"

namespace
{
/** The first editor layout that shows on screen, searched through every desktop window. */
AP_Layout* findShowingLayout (juce::Component& parent)
{
    // A layout that is not showing doesn't end the search: its children are still visited, depth
    // first.
    if (auto* layout = dynamic_cast<AP_Layout*> (&parent); layout != nullptr && layout->isShowing())
        return layout;

    for (auto* child : parent.getChildren())
        if (auto* layout = findShowingLayout (*child))
            return layout;

    return nullptr;
}

AP_Layout* findShowingLayout()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* layout = findShowingLayout (*desktop.getComponent (i)))
            return layout;
    return nullptr;
}
} // namespace

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow (
        "Available Plugins",
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      sharedData (MySharedData::getInstance())
{
    if (sharedData != nullptr)
    {
        const auto crashList = UserSettingsFolder().getChildFile ("RecentlyCrashedPluginsList");
        auto* list = new juce::PluginListComponent (sharedData->formatManager, sharedData->knownPlugins, crashList,
                                                    nullptr, true);
        // As wide as its columns, with room for the table's scroll bar and the list's margins.
        auto& table = list->getTableListBox();
        const auto columnsWidth = table.getHeader().getTotalWidth() + table.getViewport()->getScrollBarThickness()
                                  + 2 * table.getOutlineThickness() + 4;
        list->setSize (juce::jmax (list->getWidth(), columnsWidth), list->getHeight());
        // The window takes ownership and fits itself to the list, so the list must have its final
        // size by now.
        setContentOwned (list, true);
    }

    setVisible (true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + 20, getHeight() + 20);
    setTitleBarHeight (20);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    setBackgroundColour (getLookAndFeel().findColour (StyleSheet::backgroundColourId));
    setColour (juce::DocumentWindow::textColourId, getLookAndFeel().findColour (StyleSheet::accentColourId));

    // With no layout showing, the window stays centred at its initial scale and follows nothing.
    if (auto* layout = findShowingLayout())
    {
        editorLayout = layout;
        layout->addComponentListener (this);
        placeAtScale (layout->getEditorScale(), layout->getScreenBounds().toFloat().getCentre());
    }
}

PluginListWindow::~PluginListWindow()
{
    if (auto* layout = editorLayout.getComponent())
        layout->removeComponentListener (this);
    // The list holds references into the shared data, so it must be gone before this window's hold
    // on that data is released.
    clearContentComponent();
    sharedData.reset();
}

void PluginListWindow::closeButtonPressed()
{
    // The window must have been created with new, and nothing may touch its members after this.
    delete this;
}

float PluginListWindow::getDesktopScaleFactor() const
{
    return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
}

void PluginListWindow::componentMovedOrResized (juce::Component&, bool, bool)
{
    // The editor's scale is its layout's transform, which a resize of the editor changes.
    if (auto* layout = dynamic_cast<AP_Layout*> (editorLayout.getComponent()))
        if (const auto editorScale = layout->getEditorScale(); editorScale != scale)
            placeAtScale (editorScale, (getBounds().toFloat() * scale).getCentre());
}

void PluginListWindow::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    editorLayout = nullptr;
}

void PluginListWindow::placeAtScale (float newScale, juce::Point<float> centreOnScreen)
{
    // Set first, because getDesktopScaleFactor() reads it while the window is being placed. A
    // factor of 10 becomes 8, and NaN or infinity becomes 1.
    scale = std::isfinite (newScale) ? juce::jlimit (0.25f, 8.0f, newScale) : 1.0f;

    // The window's area on the screen: its own size times the scale, kept on the display of the centre.
    auto onScreen = juce::Rectangle<float> ((float) getWidth() * scale, (float) getHeight() * scale)
                        .withCentre (centreOnScreen);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (
            centreOnScreen.roundToInt()))
        onScreen = onScreen.constrainedWithin (display->userArea.toFloat());

    // Back to unscaled units: a left edge at 300 on the screen with scale 1.5 is stored as 200.
    setTopLeftPosition ((onScreen.getPosition() / scale).roundToInt());

    // The native window takes the new scale only from a change of its bounds.
    if (auto* peer = getPeer())
        peer->setBounds ((onScreen * juce::Desktop::getInstance().getGlobalScaleFactor()).toNearestInt(), false);
}
