#include "ui/DisplayWindow.h"

#include "ui/StyleSheet.h"
#include "core/MySharedData.h"

DisplayWindow::DisplayWindow (const juce::String& message)
    : text (message)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    animator = std::make_unique<juce::ComponentAnimator>();
    setAlwaysOnTop (true);

    const auto width = text.length() * 15 + 80;
    const auto height = 60;

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea.withSizeKeepingCentre (width, height));
    else
        setSize (width, height);

    setVisible (true);
    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    if (animator != nullptr)
        animator->cancelAllAnimations (false);
}

void DisplayWindow::show (const juce::String& message)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
        new DisplayWindow (message);
    else
        juce::MessageManager::callAsync ([message] { new DisplayWindow (message); });
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const auto& lf = getLookAndFeel();
    const auto area = getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (lf.findColour (StyleSheet::panelColourId).withAlpha (0.95f));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (lf.findColour (StyleSheet::outlineColourId));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
    g.setColour (lf.findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (20.0f));
    g.drawFittedText (text, getLocalBounds().reduced (10, 4), juce::Justification::centred, 2);
}

void DisplayWindow::timerCallback()
{
    if (! isOnDesktop())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks);
        toFront (false);
        animator->animateComponent (this, getBounds().withSizeKeepingCentre (getWidth() / 2, getHeight() / 2),
                                    0.0f, fadeMs, false, 1.0, 1.0);
        return;
    }

    ticks += 1.0f;

    if (ticks * (float) tickMs >= (float) fadeMs && ! animator->isAnimating (this))
        delete this;
}

// The shared data's toast receiver: messages of the core become toasts.
void MySharedData::showToastWindow (const juce::String& text)
{
    DisplayWindow::show (text);
}
