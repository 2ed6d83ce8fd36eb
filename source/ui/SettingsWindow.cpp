/*
 * Frames one content panel, scales it through a transform and derives the window's own size from
 * the result. A change of scale, content size or parent size goes through fitAroundContent, which
 * calls resized for the new size and then restores the centre. The title bar, the desktop button
 * and the focus timer all reach floatOntoDesktop, after which the display rather than the parent
 * limits the scale. Closing is posted to the message loop, so neither the button nor the content
 * is deleted during its own callback.
 */
#include "ui/SettingsWindow.h"

#include "ui/FloatingWindows.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

SettingsWindow::SettingsWindow (const juce::String& titleToShow, juce::Component* contentToOwn, float scaleToUse,
                                const InternalPlugin* processor)
{
    setName ("Settings Window");
    // The stored scale already includes the desktop's factor: 1.5 on a desktop at 1.25 is kept as
    // 1.875.
    scale = scaleToUse * juce::Desktop::getInstance().getGlobalScaleFactor();

    content.reset (contentToOwn);
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    title = titleToShow;

    addAndMakeVisible (closeButton);
    closeButton.setTooltip ("Close");
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.onClick = [this]
    {
        // Deleted after the click has finished with the button.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SettingsWindow> (this)]
                                         { delete safe.getComponent(); });
    };

    if (auto* look = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        desktopButton.setImages (&look->detachIcon);
    addAndMakeVisible (desktopButton);
    desktopButton.setTooltip ("Open as a separate window");
    desktopButton.onClick = [this] { floatOntoDesktop(); };

    if (processor != nullptr)
        FloatingWindows::bindToProcessor (this, processor);

    setOpaque (false);
    setVisible (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    startTimer (100);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Gives the window its first size, taken from the content, and places the buttons.
    resized();
}

SettingsWindow::~SettingsWindow()
{
    stopTimer();
    FloatingWindows::remove (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (content != nullptr)
        content->removeComponentListener (this);
    content.reset();
}

void SettingsWindow::setScale (float newScale)
{
    const auto s = newScale * juce::Desktop::getInstance().getGlobalScaleFactor();
    // The negated comparison turns away NaN as well as zero and negative scales, since NaN fails
    // every ordering test.
    if (s == scale || ! (s > 0.0f))
        return;

    scale = s;
    fitAroundContent();
}

float SettingsWindow::getDrawnScale() const
{
    if (content == nullptr || content->getWidth() <= 0 || content->getHeight() <= 0)
        return scale;

    juce::Rectangle<int> room;
    if (auto* parent = getParentComponent())
        room = parent->getLocalBounds();
    else if (isOnDesktop())
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            room = display->userArea;

    // With neither a parent nor a display there is nothing to fit into, so the requested scale
    // stands.
    if (room.isEmpty())
        return scale;

    // A larger window would hang off the screen with its content cut.
    const auto fit = juce::jmin ((float) (room.getWidth() - 8) / (float) content->getWidth(),
                                 (float) (room.getHeight() - titleHeight - 8) / (float) content->getHeight());
    // For content of 600 x 400 in a room of 800 x 600, the width allows 792 / 600 = 1.32 and the
    // height 568 / 400 = 1.42, so a scale of 1.5 is drawn at 1.32. The fit only ever reduces the
    // scale. A room smaller than the frame itself gives a fit of zero or less, and the requested
    // scale is used.
    return fit > 0.0f ? juce::jmin (scale, fit) : scale;
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.y >= 30)
        return;

    // Floated before the drag starts, because mouseDrag moves the window only while it is on the
    // desktop; one press can thus detach and drag it.
    floatOntoDesktop();
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    shiftColours();

    const auto w = (float) getWidth();
    drawShadedBox (g, getLocalBounds().toFloat(), findColour (StyleSheet::backgroundColourId));

    const auto bar = findColour (StyleSheet::widgetFillColourId);
    g.setGradientFill (juce::ColourGradient (bar.withAlpha (0.6f), 0.0f, 0.0f, bar.withAlpha (0.33f), 0.0f,
                                             (float) titleHeight, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, (float) titleHeight, 4.0f);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeFont (15.0f, juce::Font::plain, 0.0f));
    g.drawText (title, 0, 0, getWidth(), titleHeight, juce::Justification::centred, true);

    g.setColour (bar);
    g.drawRect (getLocalBounds(), 1);
}

void SettingsWindow::resized()
{
    if (content != nullptr)
    {
        // Scaled about its origin and moved to (4, 28) by the transform, so the place is exact at any scale.
        const auto drawn = getDrawnScale();
        content->setTopLeftPosition (0, 0);
        // A changed transform makes JUCE call childBoundsChanged, which comes back here through
        // fitAroundContent. That pass sets the same transform, which JUCE ignores, so the
        // recursion ends.
        content->setTransform (juce::AffineTransform::scale (drawn).translated (4.0f, 28.0f));

        // A border of 4 px on each side, plus the title bar: content of 400 x 300 at 1.5 needs 608
        // x 482.
        const auto w = (float) content->getWidth() * drawn + 8.0f;
        const auto h = (float) content->getHeight() * drawn + (float) titleHeight + 8.0f;

        // Compared after the same truncation to int that setSize is given, so a fractional size
        // does not count as a change on each pass.
        if (getWidth() != (int) w || getHeight() != (int) h)
        {
            setSize ((int) w, (int) h); // runs resized again with the final size
            return;
        }
    }

    closeButton.setBounds (getWidth() - 22, 2, 20, 20);
    desktopButton.setBounds (closeButton.getX() - 22, 2, 20, 20);
    desktopButton.setVisible (! isOnDesktop());
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    // A panel that changes its size (the audio settings after a device change) resizes the window about its
    // centre.
    if (child != nullptr && child == content.get())
        fitAroundContent();
}

void SettingsWindow::parentSizeChanged()
{
    // The drawn scale depends on the parent's size, so the window is sized again and not just
    // moved back inside.
    fitAroundContent();
}

void SettingsWindow::fitAroundContent()
{
    // Read before resized, which changes the size but keeps the top left corner. A 608 x 482
    // window at (100, 100) has its centre at (404, 341); grown to 808 x 632 it is placed at (0,
    // 25).
    const auto centre = getBounds().getCentre();
    resized();

    auto bounds = getBounds().withCentre (centre);
    if (auto* parent = getParentComponent())
        bounds = bounds.constrainedWithin (parent->getLocalBounds());
    setBounds (bounds);
}

void SettingsWindow::componentVisibilityChanged (juce::Component& component)
{
    // A panel closes its window by hiding itself; deleted once the hide has finished.
    if (&component == content.get() && ! component.isVisible())
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SettingsWindow> (this)]
                                         { delete safe.getComponent(); });
}

void SettingsWindow::timerCallback()
{
    if (juce::Component::getCurrentlyFocusedComponent() != nullptr)
        return;

    // No focused component alone is a text box that let its focus go (Return): the window floats only once
    // none of the program's windows holds the keyboard (a click into a host's own interface).
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return;

    if (! isOnDesktop())
    {
        floatOntoDesktop();
        stopTimer();
    }
}

void SettingsWindow::floatOntoDesktop()
{
    FloatingWindows::add (this);
    // The room is now the display's work area instead of the parent, so the scale is worked out
    // again, and the desktop button is hidden.
    resized();
}
