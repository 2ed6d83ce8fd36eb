#include "ui/AP_Editor.h"

#include <cmath>

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "library/LibraryManager.h"
#include "ui/QM_Button.h"
#include "ui/StyleSheet.h"

//==============================================================================
void AP_Editor::Constrainer::setLayoutSize (int width, int height)
{
    layoutWidth = (float) juce::jmax (1, width);
    layoutHeight = (float) juce::jmax (1, height);
    // For hosts that only read the ratio: the one at the layout's own size, margin included.
    setFixedAspectRatio ((double) layoutWidth / (double) (layoutHeight + (float) bottomMargin));
}

int AP_Editor::Constrainer::heightForWidth (int width) const
{
    return (int) ((float) width / layoutWidth * layoutHeight + (float) bottomMargin);
}

bool AP_Editor::Constrainer::isHeightKept (int width, int height, float shellHeight) const
{
    // A host that keeps the fixed ratio scales the margin with the layout; the shell adds it unscaled.
    // Any height between the two is kept, so neither side resizes the other again.
    const auto ratio = getFixedAspectRatio();
    const float hostHeight = ratio > 0.0 ? (float) ((double) width / ratio) : shellHeight;
    const int low = (int) juce::jmin (shellHeight, hostHeight);
    const int high = (int) std::ceil (juce::jmax (shellHeight, hostHeight));
    return height == (int) shellHeight || (height >= low && height <= high);
}

void AP_Editor::Constrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                          const juce::Rectangle<int>& limits, bool isStretchingTop,
                                          bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // The height is the scaled layout plus a fixed margin, which no single ratio describes at every
    // scale: the width leads and the height follows, unless only the height is being dragged.
    int width = bounds.getWidth();
    if ((isStretchingTop || isStretchingBottom) && ! (isStretchingLeft || isStretchingRight))
        width = juce::roundToInt ((float) (bounds.getHeight() - bottomMargin) * layoutWidth / layoutHeight);

    width = juce::jlimit (getMinimumWidth(), juce::jmax (getMinimumWidth(), getMaximumWidth()), width);
    const int height = heightForWidth (width);

    auto result = bounds;
    if (isStretchingLeft)
        result.setLeft (result.getRight() - width);
    else
        result.setWidth (width);
    if (isStretchingTop)
        result.setTop (result.getBottom() - height);
    else
        result.setHeight (height);

    juce::ignoreUnused (previousBounds, limits);
    bounds = result;
}

//==============================================================================
AP_Editor::AP_Editor (juce::Component* panelToShow, juce::AudioPluginInstance* processorToShow)
    : juce::AudioProcessorEditor (processorToShow), processorInstance (processorToShow),
      layout (panelToShow, processorToShow), sharedData (MySharedData::getInstance()),
      processor (dynamic_cast<InternalPlugin*> (processorToShow))
{
    addAndMakeVisible (layout);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    if (auto* library = sharedData->getLibraryManager())
        library->addChangeListener (this);

    const auto settings = sharedData->getSettings (processorToShow->getName());

    if (processor != nullptr && processor->isMasterProcessor() && settings.isValid())
    {
        const auto current = getLookAndFeel().findColour (StyleSheet::seedColourId).toString();
        const auto seedText = settings.getProperty ("UISeedColor", current).toString().trim();

        // Only the framework's 8-hex-digit form is taken; anything else leaves the scheme as it is.
        if (seedText.length() == 8 && seedText.containsOnly ("0123456789abcdefABCDEF"))
            if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
            {
                sheet->setColourScheme (juce::Colour::fromString (seedText));
                if (auto* top = getTopLevelComponent())
                    top->sendLookAndFeelChange();
            }
    }

    if (layout.getWidth() < 300)
        layout.setSize (300, layout.getHeight());
    if (layout.getHeight() < 200)
        layout.setSize (layout.getWidth(), 200);

    const int w = layout.getWidth(), h = layout.getHeight();
    setConstrainer (&constrainer);
    if (isMiniViewPanel())
        constrainer.setSizeLimits ((int) ((float) w * 0.25f), (int) ((float) h * 0.25f), (int) ((float) w * 2.5f),
                                   (int) ((float) h * 2.5f));
    else
        constrainer.setSizeLimits (w, h, (int) ((float) w * 2.5f), (int) ((float) h * 2.5f));
    constrainer.setLayoutSize (w, h);
    setResizable (true, true);

    setSize (w, h + bottomMargin);

    // Without a stored width the editor opens at the layout's own width, unscaled.
    const int storedWidth = settings.isValid() ? (int) settings.getProperty ("width", w) : 0;
    if (storedWidth > 0)
    {
        setSize (storedWidth, constrainer.heightForWidth (storedWidth));

        // A size taller than every display opens at 95 % of the tallest one.
        int tallest = 0;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            tallest = juce::jmax (tallest, display.userArea.getHeight());
        if (tallest > 0 && getHeight() > tallest)
        {
            const float ratio = (float) w / (float) h;
            setSize ((int) (ratio * 0.95f * (float) tallest), (int) (0.95f * (float) tallest));
        }
        resized();
    }

    if (processor != nullptr)
        processor->reportSessionStart();

    // Every press inside the editor reaches mouseDown and mouseUp, for Live mode.
    removeMouseListener (this);
    addMouseListener (this, true);

    startTimer (500);
}

AP_Editor::~AP_Editor()
{
    stopTimer();
    if (auto* library = sharedData->getLibraryManager())
        library->removeChangeListener (this);

    // A press that is still held when the editor goes must not leave the host's gesture open.
    if (liveGestureOpen && liveGestureIsOwn && processor != nullptr)
        processor->enabledParam.endGesture();

    auto settings = sharedData->getSettings (processorInstance->getName());
    if (settings.isValid())
    {
        auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
        settings.setProperty ("UISeedColor", look.findColour (StyleSheet::seedColourId).toString(), nullptr);
        const auto* sheet = dynamic_cast<StyleSheet*> (&look);
        settings.setProperty ("contrast", sheet != nullptr ? (double) sheet->contrast : 0.0, nullptr);
        settings.setProperty ("sat", sheet != nullptr ? (double) sheet->sat : 0.0, nullptr);
        settings.setProperty ("width", getWidth(), nullptr);
        settings.setProperty ("height", getHeight(), nullptr);
    }

    removeMouseListener (this);
    setConstrainer (nullptr);
}

bool AP_Editor::isMiniViewPanel() const
{
    const auto* panel = layout.getProcessorComponent();
    return panel != nullptr && (bool) panel->getProperties().getWithDefault ("miniview", false);
}

//==============================================================================
void AP_Editor::paint (juce::Graphics&)
{
    if (! sharedData->editorEverPainted.load())
        sharedData->editorEverPainted.exchange (true);
    if (! sharedData->editorPainted.load())
        sharedData->editorPainted.exchange (true);
}

void AP_Editor::parentHierarchyChanged()
{
    sharedData->editorPainted.exchange (false);
}

void AP_Editor::resized()
{
    if (layout.getWidth() <= 0 || layout.getHeight() <= 0)
        return;

    constrainer.setLayoutSize (layout.getWidth(), layout.getHeight());
    const float a = (float) getWidth() / (float) layout.getWidth();

    if (a >= smallestScale)
    {
        layout.miniView = false;
        layout.setTransform (juce::AffineTransform::scale (a, a));
        layout.resized();
        const float c = (float) (layout.getY() + layout.getHeight()) * a + (float) bottomMargin;
        if (! constrainer.isHeightKept (getWidth(), getHeight(), c))
            setSize (getWidth(), (int) c);
    }
    else if (isMiniViewPanel())
    {
        layout.miniView = true;
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        layout.setTransform ({});
        layout.resized();
        setSize (layout.getWidth(), layout.getHeight());
    }

    layout.lightingDirty = true;
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child == &layout)
        resized();
}

//==============================================================================
void AP_Editor::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr || liveGestureOpen || processor->liveParam.getCurrentValue() != 1.0f)
        return;

    // A press on "Live" itself switches the mode (its own press has already switched it on); it is no press
    // of that mode, whose release would turn the effect off.
    if (auto* live = layout.liveButton.get();
        live != nullptr && (e.eventComponent == live || live->isParentOf (e.eventComponent)))
        return;

    // A control that already holds Enabled (the power button itself) keeps its own gesture.
    auto& enabled = processor->enabledParam;
    liveGestureIsOwn = ! enabled.isInGesture();
    if (liveGestureIsOwn)
        enabled.beginGesture();
    enabled.setNormalisedValue (1.0f, true);
    liveGestureOpen = true;
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    // A panel's own keys (a band's switch, a curve's points) change the preset without a parameter or a
    // link telling of it: the preset box's mark looks again after every press in the editor.
    if (processor != nullptr)
        processor->requestPresetCheck();

    if (processor == nullptr || ! liveGestureOpen)
        return;

    // Ended even when "Live" went off meanwhile: the host would otherwise wait for it forever.
    liveGestureOpen = false;
    auto& enabled = processor->enabledParam;
    if (liveGestureIsOwn)
        enabled.endGesture();

    if (processor->liveParam.getCurrentValue() != 1.0f)
        return;

    // The processor keeps Enabled on while any control is held: only the last release turns it off.
    for (auto* p : processor->params)
        if (p != nullptr && p != &enabled && p->isInGesture())
            return;

    enabled.setNormalisedValue (0.0f, true);
}

//==============================================================================
bool AP_Editor::keyPressed (const juce::KeyPress& key)
{
    if (layout.keyPressed (key))
        return true;

    // Plain character keys stay with the editor; modified and named keys go on to the host.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged (bool isKeyDown)
{
    return layout.keyStateChanged (isKeyDown);
}
