/*
 * Covers a display with a dimmed, always-on-top backdrop and keeps one hosted component centred on
 * it. The ways of closing shown here all go through deleteLater, so the screen is never deleted
 * inside its own callback. The destructor calls onClose while the hosted component still exists,
 * then deletes it. When that component is deleted or moved to another parent, releaseHosted gives
 * up ownership first, so onClose receives null.
 */
#include "ui/Screen.h"

#include <utility>

namespace
{
/** Deletes the screen once the call that asked for it has finished with it. */
void deleteLater (Screen* screen)
{
    // Several requests can be queued for one screen: the first delete clears the SafePointer, and
    // the later ones delete null, which does nothing.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Screen> (screen)]
                                     { delete safe.getComponent(); });
}
} // namespace

Screen::Screen (juce::Component* hostedToOwn, std::function<void (juce::Component*)> closeCallback,
                juce::Component* anchor)
    : onClose (std::move (closeCallback))
{
    setName ("Screen");

    if (hostedToOwn == nullptr)
        return;

    hosted.reset (hostedToOwn);
    addAndMakeVisible (*hosted);
    // Listening starts after the component is made visible; otherwise that change would reach
    // componentVisibilityChanged and close the new screen.
    hosted->addComponentListener (this);

    if (hosted->getWidth() == 0)
        hosted->setSize (300, 450);

    hosted->setRepaintsOnMouseActivity (true);
    hosted->setVisible (true);

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    toFront (false);
    setInterceptsMouseClicks (true, true);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getPrimaryDisplay();
    if (anchor != nullptr && anchor->isShowing())
    {
        const auto area = anchor->getScreenBounds();
        anchorCentre = area.getCentre();
        if (const auto* anchorDisplay = displays.getDisplayForRect (area))
            display = anchorDisplay;
    }

    if (display != nullptr)
        setBounds (display->userArea);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);

    if (hosted != nullptr)
    {
        hosted->toFront (true);
        hosted->setAlwaysOnTop (true);
        placeHosted();
    }

    repaint();
}

Screen::~Screen()
{
    if (onClose)
        onClose (hosted.get());

    if (hosted != nullptr)
        hosted->removeComponentListener (this);
    // reset clears the pointer before deleting, so childrenChanged, called as the child leaves,
    // finds nothing hosted.
    hosted.reset();
}

void Screen::releaseHosted()
{
    if (hosted != nullptr)
        hosted->removeComponentListener (this);
    (void) hosted.release();
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    pressedOnBackdrop = e.eventComponent == this;
}

void Screen::mouseUp (const juce::MouseEvent& e)
{
    // Closed on the release, not the press: a window gone before its button's release never hears it, and
    // the window system then takes the next press on the editor for the end of that press.
    if (std::exchange (pressedOnBackdrop, false) && e.eventComponent == this)
        deleteLater (this);
}

void Screen::childrenChanged()
{
    if (hosted != nullptr && hosted->getParentComponent() != this)
    {
        releaseHosted();
        deleteLater (this);
    }
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
}

void Screen::resized()
{
    placeHosted();
    repaint();
}

void Screen::placeHosted()
{
    if (hosted == nullptr)
        return;

    // The anchor's centre is in screen coordinates: (2000, 100) on a backdrop at (1920, 0) becomes
    // (80, 100). A 300 x 450 window centred there would start at (-70, -125), so it is moved to
    // (0, 0).
    const auto centre = anchorCentre ? *anchorCentre - getScreenPosition() : getLocalBounds().getCentre();
    hosted->setBounds (hosted->getBounds().withCentre (centre).constrainedWithin (getLocalBounds()));
}

void Screen::componentVisibilityChanged (juce::Component& component)
{
    if (&component == hosted.get())
        deleteLater (this);
}

void Screen::componentBeingDeleted (juce::Component& component)
{
    if (&component == hosted.get())
    {
        releaseHosted();
        deleteLater (this);
    }
}
