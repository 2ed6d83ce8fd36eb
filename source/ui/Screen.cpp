#include "ui/Screen.h"

namespace
{
/** Deletes the screen once the call that asked for it has finished with it. */
void deleteLater (Screen* screen)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Screen> (screen)]
                                     { delete safe.getComponent(); });
}
} // namespace

Screen::Screen (juce::Component* hostedToOwn, std::function<void (juce::Component*)> closeCallback)
    : onClose (std::move (closeCallback))
{
    setName ("Screen");

    if (hostedToOwn == nullptr)
        return;

    hosted.reset (hostedToOwn);
    addAndMakeVisible (*hosted);
    hosted->addComponentListener (this);

    if (hosted->getWidth() == 0)
        hosted->setSize (300, 450);

    hosted->centreWithSize (hosted->getWidth(), hosted->getHeight());
    hosted->setRepaintsOnMouseActivity (true);
    hosted->setVisible (true);

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    toFront (false);
    setInterceptsMouseClicks (true, true);

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea);
    addToDesktop (juce::ComponentPeer::windowIsTemporary);

    if (hosted != nullptr)
    {
        hosted->toFront (true);
        hosted->setAlwaysOnTop (true);
        hosted->centreWithSize (hosted->getWidth(), hosted->getHeight());
    }

    repaint();
}

Screen::~Screen()
{
    if (onClose)
        onClose (hosted.get());

    if (hosted != nullptr)
        hosted->removeComponentListener (this);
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
    if (e.eventComponent == this)
        delete this;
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
    if (hosted != nullptr)
        hosted->centreWithSize (hosted->getWidth(), hosted->getHeight());
    repaint();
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
