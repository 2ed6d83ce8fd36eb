/*
 * Polls the processor from a timer and shows or hides itself accordingly. The timer runs on while
 * the overlay is hidden, since update() is what makes it visible again. Both update() and paint()
 * ask getMessage() for the state, so a job that ends between the two leaves nothing drawn.
 */
#include "ui/NotificationScreen.h"

#include "core/InternalPlugin.h"
#include "ui/PanelShading.h"
#include "online/API_Adaptor.h"
#include "ui/StyleSheet.h"

NotificationScreen::NotificationScreen (InternalPlugin* processorToWatch) : processor (processorToWatch)
{
    startTimer (100);
    toFront (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setSize (10, 10);
}

NotificationScreen::~NotificationScreen()
{
    stopTimer();
}

// The order of the tests sets the priority: loading hides saving, and both hide a download.
juce::String NotificationScreen::getMessage() const
{
    auto* p = processor.get();

    if (p == nullptr)
        return {};

    if (p->isLoading())
        return " Loading ";
    if (p->isSaving())
        return " Saving ";
    if (p->api.isDownloading())
        return " Downloading ";

    return {};
}

void NotificationScreen::update()
{
    if (processor == nullptr)
        return;

    const auto busy = getMessage().isNotEmpty();
    setVisible (busy);

    if (busy)
    {
        // dots runs through 0 to 3 and paint() adds one, so one to four dots appear, repeating
        // every four ticks.
        dots = (dots + 1) % 4;
        repaint();
    }
}

// setSize() calls this method again when the size changes; the second call finds the same size and
// ends there.
void NotificationScreen::resized()
{
    if (auto* parent = getParentComponent())
        setSize (parent->getWidth(), parent->getHeight());
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setSize (display->userArea.getWidth(), display->userArea.getHeight());
}

void NotificationScreen::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    shiftColours();

    const auto message = getMessage();

    if (message.isEmpty())
        return;

    // A parent's resize does not by itself resize its children, so the size is matched here before
    // it is read below.
    resized();

    const auto w = getWidth();
    const auto h = getHeight();
    const auto bw = juce::jmin (210, w / 2);
    const auto bh = juce::jmin (90, h / 2);

    g.fillAll (findColour (StyleSheet::backgroundColourId).withAlpha (0.5f));
    drawShadedBox (g, juce::Rectangle<int> (w / 2 - bw / 2, h / 2 - bh / 2, bw, bh).toFloat(),
                   findColour (StyleSheet::panelColourId));
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawText (message + juce::String::repeatedString (".", dots + 1), w / 2 - bw / 2, h / 2 - 10, bw, 20,
                juce::Justification::centred, true);
}
