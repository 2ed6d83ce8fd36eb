/*
 * Connects a search box, two source toggles and the result columns to a SearchModel that it owns.
 * Typing and clicking pass to the model, whose results reach the columns through a tree listener
 * and whose callbacks ask for a new layout or cleared columns. Focus taken in a column goes to the
 * model and to the enclosing PresetBrowserLayout, if there is one. Each request starts a timer
 * that repaints the spinner until the model is idle.
 */
#include "browser/SearchLayout.h"

#include "browser/PresetBrowserLayout.h"
#include "core/shared/MySharedData.h"
#include "library/LibraryManager.h"
#include "ui/StyleSheet.h"

namespace
{
// Without an installed style sheet this gives an empty path rather than null, so callers need no
// check.
std::unique_ptr<juce::Drawable> iconOf (juce::DrawablePath StyleSheet::*icon)
{
    if (auto* look = StyleSheet::getInstalled())
        return (look->*icon).createCopy();

    return std::make_unique<juce::DrawablePath>();
}

/** The library manager's client, shared by every browser; the processor's own one without a library. */
API_Adaptor& sharedClientFor (InternalPlugin& processor, MySharedData* shared)
{
    if (shared != nullptr)
        if (auto* library = shared->getLibraryManager())
            return library->getServiceClient();

    return processor.api;
}
} // namespace

SearchLayout::SearchLayout (InternalPlugin* p) : columns (p), processor (p)
{
    jassert (processor != nullptr);
    // Must be set before the model is built below, as the model is constructed with this client.
    client = &sharedClientFor (*processor, sharedData.get());

    searchBox.setColour (juce::Label::textColourId, searchBox.findColour (StyleSheet::textColourId));

    setName ("search layout");
    setColour (StyleSheet::deepShadeColourId, juce::Colours::transparentBlack);

    // The model resets the shared query for this product (kind 0 for the audio-pack product, else 2).
    model = std::make_unique<SearchModel> (*processor, *client,
                                           sharedData != nullptr ? sharedData->getLibraryManager() : nullptr);

    addAndMakeVisible (columns);
    columns.setResults (model->results);
    model->results.addListener (&columns);

    addAndMakeVisible (searchBox);
    searchBox.addListener (this);

    const auto setUp = [this] (juce::DrawableButton& button, juce::DrawablePath StyleSheet::*off,
                               juce::DrawablePath StyleSheet::*on, const char* tooltip)
    {
        addAndMakeVisible (button);
        // The button makes its own copies of the images, so the temporary icons may die at the end
        // of this statement.
        button.setImages (iconOf (off).get(), nullptr, nullptr, nullptr, iconOf (on).get());
        button.setTooltip (tooltip);
        button.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button.setClickingTogglesState (true);
        // Both sources start switched on, set silently so that no search begins from here.
        button.setToggleState (true, juce::dontSendNotification);
        button.addListener (this);
        button.setColour (StyleSheet::widgetFillColourId, juce::Colours::transparentBlack);
    };
    setUp (localButton, &StyleSheet::homeIcon, &StyleSheet::homeOnIcon, "Search local");
    setUp (onlineButton, &StyleSheet::globeIcon, &StyleSheet::globeOnIcon, "Search online");

    // The callback holds a weak reference, so a call that comes after the panel has gone does
    // nothing.
    juce::WeakReference<SearchLayout> weak (this);
    model->onLayout = [weak]
    {
        if (auto* panel = weak.get())
            panel->layoutIfReady();
    };
    model->onResultsCleared = [this]
    {
        columns.clearColumns();

        if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
            browser->setFocusedItem ({});
    };

    columns.onFillPack = [this] (juce::ValueTree pack)
    {
        // The lock is held for the whole fill, since rows read these trees under the same lock.
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        model->fillPackFromLibrary (pack);
    };
    columns.onFocusChanged = [this] (juce::ValueTree focus) { takeFocus (focus); };
    columns.onHideBrowser = [this]
    {
        if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
            browser->setVisible (false);
    };

    // Comes last because it needs the model and the callbacks set above.
    refreshSearch (true);
}

SearchLayout::~SearchLayout()
{
    stopTimer();
    searchBox.removeListener (this);
    localButton.removeListener (this);
    onlineButton.removeListener (this);

    // The model stops its threads before the columns and the box go.
    model->results.removeListener (&columns);
    // The callbacks are dropped before the model is destroyed, so nothing it does while shutting
    // down can call into this half-destroyed panel.
    model->onLayout = nullptr;
    model->onResultsCleared = nullptr;
    model.reset();
    masterReference.clear();
}

void SearchLayout::refreshSearch (bool clear)
{
    model->refreshSearch (clear);
    startTimer (33);
}

// The model receives the live node, while the browser gets a deep copy taken under the lock; later
// changes to the results do not reach that copy.
void SearchLayout::takeFocus (juce::ValueTree focus)
{
    model->setFocused (focus);

    juce::ValueTree copy;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        copy = focus.createCopy();
    }

    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->setFocusedItem (copy);
}

//==============================================================================
SearchLayout::Layout SearchLayout::computeLayout (int width, int height, bool localVisible, bool onlineVisible)
{
    Layout layout;
    // The box takes a third of the width times 1.15, but at least 140 pixels: a width of 900 gives
    // 345.
    const int b = juce::jmax (140, (int) ((float) (width / 3) * 1.15f));
    // 58 is two 25-pixel buttons with a 4-pixel gap after each. At width 900 the group starts at
    // 249, the buttons sit at 249 and 278, and the box spans 307 to 652. The space is counted even
    // for a hidden button, whose place the box then moves into.
    int x = width / 2 - (b + 58) / 2;

    if (localVisible)
    {
        layout.local = { x, 5, 25, 20 };
        x = layout.local.getRight() + 4;
    }

    if (onlineVisible)
    {
        layout.online = { x, 5, 25, 20 };
        x = layout.online.getRight() + 4;
    }

    layout.box = { x, 0, b, 30 };
    const int top = layout.box.getBottom() + 8;
    layout.columns = { 0, top, width, height - top };
    return layout;
}

void SearchLayout::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight(), localButton.isVisible(), onlineButton.isVisible());

    if (localButton.isVisible())
        localButton.setBounds (layout.local);

    if (onlineButton.isVisible())
        onlineButton.setBounds (layout.online);

    searchBox.setBounds (layout.box);
    columns.setBounds (layout.columns);
}

void SearchLayout::layoutIfReady()
{
    if (isReadyToPaint())
        resized();

    repaint();
}

//==============================================================================
void SearchLayout::paint (juce::Graphics& g)
{
    shiftColours();
    // Transparent, so the browser shows through (the shading above would have darkened it).
    setColour (StyleSheet::deepShadeColourId, juce::Colours::transparentBlack);
    g.fillAll (findColour (StyleSheet::deepShadeColourId));
}

// Three quarters of a circle, 20 pixels right of the box, turning once a second: at 250 ms it
// starts a quarter turn on. The angle comes from the clock, so uneven repaints do not change its
// speed.
juce::Path SearchLayout::spinnerPath (juce::Rectangle<int> box, juce::uint32 milliseconds)
{
    const auto a = (float) (milliseconds % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;
    juce::Path arc;
    arc.addCentredArc ((float) box.getRight() + 20.0f, (float) box.getCentreY(), 6.0f, 6.0f, 0.0f, a,
                       a + juce::MathConstants<float>::pi * 1.5f, true);
    return arc;
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (! model->isWorking())
        return;

    // Restarts the animation when the model is found working after the timer has stopped.
    if (! isTimerRunning())
        startTimer (33);

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.strokePath (spinnerPath (searchBox.getBounds(), juce::Time::getMillisecondCounter()),
                  juce::PathStrokeType (2.0f));
}

void SearchLayout::timerCallback()
{
    // Repaints before checking, so the last tick after the work ends wipes the spinner away.
    repaint();

    if (! model->isWorking())
        stopTimer();
}

//==============================================================================
void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != &searchBox)
        return;

    model->textChanged (searchBox.getText());
    startTimer (33);
}

void SearchLayout::buttonClicked (juce::Button* button)
{
    if (button != &localButton && button != &onlineButton)
        return;

    // Sends both states whichever button was clicked, so the model gets the full choice of
    // sources.
    model->setToggles (localButton.getToggleState(), onlineButton.getToggleState());
    startTimer (33);
}
