#include "ui/SettingsWindow.h"

#include "ui/FloatingWindows.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

SettingsWindow::SettingsWindow (const juce::String& titleToShow, juce::Component* contentToOwn, float scaleToUse,
                                const InternalPlugin* processor)
{
    setName ("Settings Window");
    scale = scaleToUse * juce::Desktop::getInstance().getGlobalScaleFactor();

    content.reset (contentToOwn);
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    title = titleToShow;

    addAndMakeVisible (closeButton);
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
    desktopButton.onClick = [this] { floatOntoDesktop(); };

    if (processor != nullptr)
        FloatingWindows::bindToProcessor (this, processor);

    setOpaque (false);
    setVisible (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    startTimer (100);
    juce::Desktop::getInstance().addFocusChangeListener (this);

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

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || e.y >= 30)
        return;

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
        content->setTopLeftPosition (0, 0);
        content->setTransform (juce::AffineTransform::scale (scale).translated (4.0f, 28.0f));

        const auto w = (float) content->getWidth() * scale + 8.0f;
        const auto h = (float) content->getHeight() * scale + (float) titleHeight + 8.0f;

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
    if (child != nullptr && child == content.get())
        centreWithSize ((int) ((float) content->getWidth() * scale + 8.0f),
                        (int) ((float) content->getHeight() * scale + (float) titleHeight + 4.0f));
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
    const auto foreground = juce::Process::isForegroundProcess();

    if (foreground && juce::Component::getCurrentlyFocusedComponent() != nullptr)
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
    resized();
}
