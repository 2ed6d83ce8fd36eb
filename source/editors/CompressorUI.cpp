// The compressor's panel.

#include "editors/CompressorUI.h"

#include "core/parameters/MidiParam.h"
#include "editors/TransferCurve.h"
#include "processors/CompressorProcessor.h"
#include "ui/StyleSheet.h"

namespace
{
using CP = CompressorProcessor;

// The framework's connected-edge flags.
constexpr int leftAndRight = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight;

/** Whole pixels of real-valued bounds, truncated (the layout's rule). */
void place (juce::Component& c, double x, double y, double w, double h)
{
    // Position and size are cut separately, so a right edge can land a pixel short: x 10.6 with
    // width 20.6 ends at 30, not 31. That is why resized() often places the next control from the
    // getRight() or getBottom() of its neighbour, which is already in whole pixels.
    c.setBounds ((int) x, (int) y, (int) w, (int) h);
}
} // namespace

//==============================================================================
CompressorUI::CompressorUI (CompressorProcessor* p)
    : processor (p), historyGraph (*p), inputMeter (&p->in, "In"), outputMeter (&p->out, "Out"),
      autoReleaseButton (p->getParam (CP::autoReleaseIndex)), eqEnableButton (p->getParam (CP::enableEQIndex)),
      autoMakeupButton (p->getParam (CP::autoMakeupIndex)), shaperLed (&p->shaperLevel), eqGraph (&p->detectorEQ),
      eqBandControls (&p->detectorEQ)
{
    getProperties().set ("miniview", true);

    // One knob per parameter, added in index order, because the rest of the class finds a knob as
    // parameterKnobs[CP::...Index]. Leaving one out would shift all those after it. They start
    // hidden; updateRoutingLabels() and resized() decide which ones a view shows.
    for (int i = 0; i < CP::numParams; ++i)
    {
        auto* knob = parameterKnobs.add (new QM_Slider (param (i)));
        addChildComponent (knob);
    }
    for (int i : { (int) CP::attackIndex, (int) CP::releaseIndex, (int) CP::mixIndex })
        parameterKnobs[i]->forceKnob = true;

    transferCurve.reset (new TransferCurve (*processor));
    addChildComponent (*transferCurve);
    // Children added later lie in front, so the graph would cover the knobs above; resized() sends
    // it to the back in each full-size view.
    addAndMakeVisible (historyGraph);

    addAndMakeVisible (inputMeter);
    inputMeter.setParameter (param (CP::preGainIndex), false);
    addAndMakeVisible (outputMeter);
    outputMeter.setParameter (param (CP::postGainIndex), false);

    setUpButtons();

    // The saved states are restored without notification, so onViewClicked() does not run while
    // the panel is still being built. This has to follow setUpButtons(), which adds the EQ
    // components as hidden children; the two setVisible() calls then bring them in line with the
    // input view.
    const auto settings = processor->getSettingsTree();
    inputButton.setToggleState ((bool) settings.getProperty ("viewInOpts", false), juce::dontSendNotification);
    responseButton.setToggleState ((bool) settings.getProperty ("viewRespOpts", false), juce::dontSendNotification);
    historyButton.setToggleState ((bool) settings.getProperty ("viewHistFull", false), juce::dontSendNotification);
    eqGraph.setVisible (inputButton.getToggleState());
    eqBandControls.setVisible (inputButton.getToggleState());

    // The pointer is kept so that the destructor unregisters from the very object registered here,
    // and so that changeListenerCallback() can tell a threshold change from one of the
    // processor's.
    listenedThreshold = param (CP::thresholdIndex);
    listenedThreshold->addChangeListener (this);
    processor->addChangeListener (this);

    // The panel still has no size here, so a resized() reached through this call stops at its size
    // check. The real first layout comes from setSize(), by which time the knobs, the curve and
    // the toggle states it reads must exist.
    updateRoutingLabels();
    setSize (defaultWidth, defaultHeight);
}

CompressorUI::~CompressorUI()
{
    // The tree is a handle to shared data, so writing through this local copy changes the
    // processor's settings. The keys must match those read in the constructor; the null argument
    // means no undo manager.
    auto settings = processor->getSettingsTree();
    settings.setProperty ("viewRespOpts", responseButton.getToggleState(), nullptr);
    settings.setProperty ("viewHistFull", historyButton.getToggleState(), nullptr);
    settings.setProperty ("viewInOpts", inputButton.getToggleState(), nullptr);

    param (CP::releaseIndex)->setEnabled (true);
    // Both broadcasters hold a plain pointer to this panel and the processor outlives it, so a
    // registration left behind would be called on a destroyed object.
    listenedThreshold->removeChangeListener (this);
    processor->removeChangeListener (this);
}

// Most callers use the result without a null check, so the index must be that of an existing
// parameter.
MidiParam* CompressorUI::param (int index) const
{
    return processor->getParam (index);
}

//==============================================================================
void CompressorUI::setUpViewButton (juce::DrawableButton& button, const juce::DrawablePath* icon, juce::Colour fill,
                                    juce::Colour outline, juce::Colour outlineOn, juce::Colour body,
                                    juce::Colour bodyOn)
{
    const auto image = [icon] (juce::Colour fillColour, juce::Colour stroke)
    {
        juce::DrawablePath d;
        // Without an icon the path stays empty and the button shows only its body.
        if (icon != nullptr)
            d.setPath (icon->getPath());
        d.setFill (fillColour);
        d.setStrokeFill (stroke);
        d.setStrokeThickness (1.0f);
        return d;
    };
    // The icon is drawn at 60 % opacity while off and in full while on. The button clones the
    // drawables it is given, so these locals may end with the function. The three null slots
    // (over, down, disabled) fall back to the normal image, or to the lit one while the button is
    // on.
    const auto normal = image (fill.withAlpha (0.6f), outline);
    const auto on = image (fill, outlineOn);
    button.setImages (&normal, nullptr, nullptr, nullptr, &on);
    button.setColour (juce::TextButton::buttonColourId, body);
    button.setColour (juce::TextButton::buttonOnColourId, bodyOn);
    button.getProperties().set ("square", true);
    addAndMakeVisible (button);
}

void CompressorUI::setUpButtons()
{
    // The icons come from the installed look (a look of our own when none is installed yet).
    std::unique_ptr<StyleSheet> ownLook;
    // The temporary look is owned at function scope because the raw pointer is used up to the last
    // setUpViewButton() call. Nothing refers to it afterwards, since the icon paths are copied
    // into the buttons.
    auto* look = StyleSheet::getInstalled();
    if (look == nullptr)
    {
        ownLook = std::make_unique<StyleSheet>();
        look = ownLook.get();
    }

    const juce::Colour green (0xff008000), lightGreen (0xff90ee90), lightBlue (0xffadd8e6), blue (0xff0000ff),
        darkBlue (0xff00008b), gold (0xffffd700);
    setUpViewButton (inputButton, &look->importIcon, lightGreen, juce::Colours::transparentBlack,
                     juce::Colours::transparentBlack, green.withMultipliedBrightness (0.1f), green);
    // The button flips its own state before onClick runs, so onViewClicked() already reads the new
    // state.
    inputButton.setClickingTogglesState (true);
    inputButton.onClick = [this] { onViewClicked (inputButton); };

    setUpViewButton (responseButton, &look->gearIcon, lightBlue, juce::Colours::black, darkBlue,
                     blue.withMultipliedBrightness (0.1f), blue);
    responseButton.setClickingTogglesState (true);
    responseButton.onClick = [this] { onViewClicked (responseButton); };

    // Placed nowhere: the history-only view is what closing both other views gives.
    setUpViewButton (historyButton, &look->envelopeFollowerIcon, gold, juce::Colours::transparentBlack,
                     juce::Colours::transparentBlack, gold.withMultipliedBrightness (0.1f),
                     gold.withMultipliedBrightness (0.66f));
    // This button does not toggle by itself: onViewClicked() switches it on, so a second click
    // cannot turn it off.
    historyButton.onClick = [this] { onViewClicked (historyButton); };

    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    autoReleaseButton.setSquare (3);
    addChildComponent (autoReleaseButton);

    eqEnableButton.setTooltip ("Enable EQ in the detector");
    eqEnableButton.setColour (StyleSheet::widgetFillColourId, juce::Colour (0xff9acd32));
    eqEnableButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    addChildComponent (eqEnableButton);

    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    autoMakeupButton.setSquare (3);
    addChildComponent (autoMakeupButton);

    const std::pair<juce::TextButton*, int> shapers[] = { { &softButton, CP::softClipIndex },
                                                          { &tradButton, CP::saturationIndex },
                                                          { &tapeButton, CP::tanhIndex } };
    softButton.setTooltip ("Soft Clip\nClip the output to avoid distortion");
    tradButton.setTooltip ("Saturate\nEnable Traditional saturation");
    tapeButton.setTooltip ("Saturate\nEnable tape saturation");
    for (auto [button, index] : shapers)
    {
        button->setConnectedEdges (leftAndRight);
        button->setColour (juce::TextButton::buttonColourId, gold);
        button->setColour (StyleSheet::widgetFillColourId, gold);
        button->setClickingTogglesState (true);
        // The lit state follows the parameter's enabled flag, not its value; onShaperClicked()
        // switches the same flag.
        button->setToggleState (param (index)->isEnabled(), juce::dontSendNotification);
        // The init captures copy the pair's two elements under new names, because a C++17 lambda
        // may not capture structured bindings directly.
        button->onClick = [this, b = button, i = index] { onShaperClicked (*b, i); };
        addAndMakeVisible (*button);
    }

    peakButton.setTooltip ("Peak Mode\nUse Peak as the trigger");
    rmsButton.setTooltip ("RMS Mode\nUse RMS as the trigger");
    // Neither button toggles on a click. Both write the same parameter, 1 for peak and 0 for RMS,
    // and updateRoutingLabels() lights them from its value, so exactly one of the two is lit after
    // a refresh.
    for (auto* b : { &peakButton, &rmsButton })
    {
        b->setConnectedEdges (leftAndRight);
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff555555));
        b->getProperties().set ("square", true);
        addChildComponent (*b);
    }
    peakButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff8b0000));
    rmsButton.setColour (juce::TextButton::buttonOnColourId, lightGreen);
    peakButton.onClick = [this]
    {
        setFromClick (param (CP::usePeakIndex), 1.0f);
        updateRoutingLabels();
    };
    rmsButton.onClick = [this]
    {
        setFromClick (param (CP::usePeakIndex), 0.0f);
        updateRoutingLabels();
    };

    const std::pair<juce::TextButton*, juce::Colour> modes[] = { { &compressButton, green },
                                                                 { &expandButton, juce::Colour (0xff008080) },
                                                                 { &upButton, juce::Colour (0xffffa500) },
                                                                 { &downButton, juce::Colour (0xffa52a2a) } };
    // These buttons are left without click toggling on purpose of the logic behind them:
    // onModeToggle() needs the states as they were before the click. Making them toggle themselves
    // would feed it the wrong pair.
    for (auto [button, colour] : modes)
    {
        button->setColour (juce::TextButton::buttonOnColourId, colour);
        button->getProperties().set ("square", true);
        button->onClick = [this, b = button] { onModeToggle (b); };
        addAndMakeVisible (*button);
    }
    showMode();

    midFromMidButton.setTooltip ("Use Mid to compress Mid");
    midFromSideButton.setTooltip ("Use Mid to compress Side");
    sideFromMidButton.setTooltip ("Use Side to compress Mid");
    sideFromSideButton.setTooltip ("Use Side to compress Side");
    for (auto* b : { &midFromMidButton, &midFromSideButton })
        b->setConnectedEdges (juce::Button::ConnectedOnBottom);
    for (auto* b : { &sideFromMidButton, &sideFromSideButton })
        b->setConnectedEdges (juce::Button::ConnectedOnTop);
    // Each pair shares one processor member, in which 0 stands for its first button and 1 for its
    // second; onRoutingClicked() stores 2 when the lit one is clicked off. The member goes in by
    // reference so that one handler serves all four buttons.
    midFromMidButton.onClick = [this] { onRoutingClicked (midFromMidButton, processor->midCompBy, 0); };
    midFromSideButton.onClick = [this] { onRoutingClicked (midFromSideButton, processor->midCompBy, 1); };
    sideFromMidButton.onClick = [this] { onRoutingClicked (sideFromMidButton, processor->sideCompBy, 0); };
    sideFromSideButton.onClick = [this] { onRoutingClicked (sideFromSideButton, processor->sideCompBy, 1); };
    const int mid = processor->midCompBy.load(), side = processor->sideCompBy.load();
    midFromMidButton.setToggleState (mid == 0, juce::dontSendNotification);
    midFromSideButton.setToggleState (mid == 1, juce::dontSendNotification);
    sideFromMidButton.setToggleState (side == 0, juce::dontSendNotification);
    sideFromSideButton.setToggleState (side == 1, juce::dontSendNotification);
    for (auto* b : { &midFromMidButton, &midFromSideButton, &sideFromMidButton, &sideFromSideButton })
    {
        b->setClickingTogglesState (true);
        addAndMakeVisible (*b);
    }

    stereoModeButton.setColour (juce::TextButton::buttonOnColourId, darkBlue);
    stereoModeButton.getProperties().set ("square", true);
    stereoModeButton.getProperties().set ("alwaysOn", true);
    stereoModeButton.setClickingTogglesState (true);
    stereoModeButton.setToggleState (processor->useMidSideMode.load(), juce::dontSendNotification);
    stereoModeButton.onClick = [this]
    {
        // The mode is a plain atomic of the processor and not a parameter, so it is written
        // directly, without the gesture that setFromClick() puts around a change.
        processor->useMidSideMode = stereoModeButton.getToggleState();
        updateRoutingLabels();
    };
    addAndMakeVisible (stereoModeButton);

    addAndMakeVisible (shaperLed);

    auditionButton.setClickingTogglesState (true);
    auditionButton.onClick = [this] { processor->audition = auditionButton.getToggleState(); };
    addAndMakeVisible (auditionButton);

    // Item ids start at 1 because the combo box reserves 0 for no selection. The code below works
    // with the index instead: 0 is the main input and 1 the sidechain, matching the parameter's 0
    // and 1.
    sourceBox.addItem ("Main (1 & 2)", 1);
    sourceBox.addItem ("Sidechain (3 & 4)", 2);
    sourceBox.setSelectedItemIndex (param (CP::sidechainIndex)->getValue() != 0.0f ? 1 : 0, juce::dontSendNotification);
    sourceBox.onChange = [this]
    { setFromClick (param (CP::sidechainIndex), sourceBox.getSelectedItemIndex() != 0 ? 1.0f : 0.0f); };
    addAndMakeVisible (sourceBox);

    // The detector EQ belongs to the input view only.
    addChildComponent (eqGraph);
    addChildComponent (eqBandControls);
}

// Makes a click one complete parameter edit: the gesture is opened, the value set and the gesture
// closed, and the begin and end calls must stay paired. The value is normalised, so the switches
// pass 0 or 1. A null parameter is ignored.
void CompressorUI::setFromClick (MidiParam* parameter, float normalised)
{
    if (parameter == nullptr)
        return;
    parameter->beginGesture();
    parameter->setNormalisedValue (normalised, true);
    parameter->endGesture();
}

//==============================================================================
void CompressorUI::onViewClicked (juce::DrawableButton& clicked)
{
    // Input and response exclude each other, but both may be off. With input on, a click on
    // response leaves only response lit; a second click on it leaves neither, and resized() then
    // takes its history-only branch.
    if (&clicked == &inputButton)
    {
        if (inputButton.getToggleState())
            responseButton.setToggleState (false, juce::dontSendNotification);
    }
    else if (&clicked == &responseButton)
    {
        if (responseButton.getToggleState())
            inputButton.setToggleState (false, juce::dontSendNotification);
    }
    else
    {
        inputButton.setToggleState (false, juce::dontSendNotification);
        responseButton.setToggleState (false, juce::dontSendNotification);
        historyButton.setToggleState (true, juce::dontSendNotification);
    }
    updateRoutingLabels();
}

// On and off live in the parameter's enabled flag. The value is set to 1 in both directions, so it
// does not tell whether the shaper is on.
void CompressorUI::onShaperClicked (juce::Button& button, int parameterIndex)
{
    auto* p = param (parameterIndex);
    p->setEnabled (button.getToggleState());
    setFromClick (p, 1.0f);
}

// Stores the clicked button's choice, or 2 when the click switched it off. Example: with the
// member at 0, clicking the second button stores 1, and the refresh then unlights the first.
// Clicking the second again stores 2 and neither is lit.
void CompressorUI::onRoutingClicked (juce::Button& button, std::atomic<int>& member, int value)
{
    member = button.getToggleState() ? value : 2;
    updateRoutingLabels();
}

// A mode is a pair of choices, compress or expand and up or down; a click replaces one and keeps
// the other. From compressUp (compressLit true, downLit false) a click on expand gives expandUp,
// and a following click on down gives expandDown. It uses nothing but its arguments.
CompressorMode CompressorUI::modeAfterClick (ModeButton clicked, bool compressLit, bool downLit)
{
    using M = CompressorMode;
    switch (clicked)
    {
        case ModeButton::compress: return downLit ? M::compressDown : M::compressUp;
        case ModeButton::expand: return downLit ? M::expandDown : M::expandUp;
        case ModeButton::up: return compressLit ? M::compressUp : M::expandUp;
        case ModeButton::down: return compressLit ? M::compressDown : M::expandDown;
    }
    // Reached only by a value outside the enumeration, since each of the four cases returns.
    return M::compressDown;
}

void CompressorUI::onModeToggle (juce::Button* clicked)
{
    // Still the state before the click, as the mode buttons do not toggle themselves. The refresh
    // at the end relights them from the processor's mode.
    const bool compressLit = compressButton.getToggleState(), downLit = downButton.getToggleState();
    ModeButton which = ModeButton::compress;
    if (clicked == &expandButton)
        which = ModeButton::expand;
    else if (clicked == &upButton)
        which = ModeButton::up;
    else if (clicked == &downButton)
        which = ModeButton::down;
    else if (clicked != &compressButton)
        return;

    processor->setCompressorMode (modeAfterClick (which, compressLit, downLit));
    updateRoutingLabels();
}

// Lights the four buttons from the processor's mode. It is loaded once into a local, so both pairs
// describe the same mode even if it changes meanwhile, and each pair always has exactly one button
// lit.
void CompressorUI::showMode()
{
    const auto mode = processor->compressorMode.load();
    const bool compress = mode == CompressorMode::compressDown || mode == CompressorMode::compressUp;
    const bool up = isUpwardMode (mode);
    compressButton.setToggleState (compress, juce::dontSendNotification);
    expandButton.setToggleState (! compress, juce::dontSendNotification);
    upButton.setToggleState (up, juce::dontSendNotification);
    downButton.setToggleState (! up, juce::dontSendNotification);
}

// The escaped bytes are UTF-8 and have to pass through CharPointer_UTF8, because String's
// constructor from a plain char pointer expects ASCII.
juce::String CompressorUI::stereoText (bool midSide)
{
    return midSide ? juce::String ("Mid ") + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2")) + " Side"
                   : juce::String ("Left ") + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2")) + " Right";
}

//==============================================================================
void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A threshold change also makes the graph redraw its whole image, since columns already drawn
    // would otherwise keep the old state. Change messages can be merged into one callback, so the
    // refresh reads all current values instead of relying on what changed.
    if (source == listenedThreshold)
        historyGraph.markBackgroundDirty();
    updateRoutingLabels();
}

// The single refresh point: it reads the parameters, the processor's members and the view buttons,
// pushes them into the controls and ends in a new layout. Toggle states are set without
// notification, or the click handlers that call this method would run again from inside it.
void CompressorUI::updateRoutingLabels()
{
    if (! isReadyToPaint())
        return;

    const bool r = responseButton.getToggleState(), i = inputButton.getToggleState();
    const bool m = processor->useMidSideMode.load();
    const auto dont = juce::dontSendNotification;

    // The knob takes its enabled state from its parameter at every paint, so Release greys through its
    // parameter's enabled flag (given back when the panel closes); the meter's fader is a plain slider.
    const bool releaseFree = param (CP::autoReleaseIndex)->getCurrentValue() == 0.0f;
    // Release is locked while auto release has a value other than 0. The post gain fader below
    // follows auto makeup in the same way and is also drawn at half opacity.
    param (CP::releaseIndex)->setEnabled (releaseFree);
    parameterKnobs[CP::releaseIndex]->setEnabled (releaseFree);
    if (auto* fader = outputMeter.getSlider())
    {
        const bool postGainFree = param (CP::autoMakeupIndex)->getCurrentValue() == 0.0f;
        fader->setEnabled (postGainFree);
        fader->setAlpha (postGainFree ? 1.0f : 0.5f);
    }

    for (auto* b : { &compressButton, &expandButton, &upButton, &downButton })
        b->setVisible (r);
    sourceBox.setVisible (i);
    showMode();

    stereoModeButton.setVisible (i);
    stereoModeButton.setToggleState (m, dont);
    // The routing buttons and the stereo link knob share one row in resized(). Requiring m here
    // and its opposite for the knob keeps them from covering each other.
    for (auto* b : { &midFromMidButton, &midFromSideButton, &sideFromMidButton, &sideFromSideButton })
        b->setVisible (i && m);
    // A value that is neither 0 nor 1, such as the 2 stored by onRoutingClicked(), leaves both
    // buttons of a pair dark.
    const int mid = processor->midCompBy.load(), side = processor->sideCompBy.load();
    midFromMidButton.setToggleState (mid == 0, dont);
    midFromSideButton.setToggleState (mid == 1, dont);
    sideFromMidButton.setToggleState (side == 0, dont);
    sideFromSideButton.setToggleState (side == 1, dont);
    parameterKnobs[CP::stereoLinkIndex]->setVisible (i && ! m);
    stereoModeButton.setButtonText (stereoText (m));

    historyGraph.setVisible (true);
    eqGraph.setVisible (i);
    eqBandControls.setVisible (i);
    eqEnableButton.setVisible (i);
    transferCurve->setVisible (r);

    const bool peak = param (CP::usePeakIndex)->getValue() != 0.0f;
    peakButton.setToggleState (peak, dont);
    rmsButton.setToggleState (! peak, dont);
    auditionButton.setVisible (i);
    // The casts give the braced list a single element type; the loop could not deduce one from
    // buttons and knobs mixed.
    for (juce::Component* c :
         { (juce::Component*) &peakButton, (juce::Component*) &rmsButton,
           (juce::Component*) parameterKnobs[CP::kneeIndex], (juce::Component*) parameterKnobs[CP::lookaheadIndex] })
        c->setVisible (r);

    for (juce::Component* c : { (juce::Component*) &softButton, (juce::Component*) &tradButton,
                                (juce::Component*) &tapeButton, (juce::Component*) &shaperLed })
        c->setVisible (false);

    // Called directly because the layout depends on the view buttons too, and the framework calls
    // it only when the size changes. It comes after the visibility changes so that its own, such
    // as showing the curve in the small layout, have the last word.
    resized();
    repaint();
}

//==============================================================================
void CompressorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below this size the children simply keep their last bounds.
    if (w < 150 || h < 100)
        return;

    // The small layout shows only the graph with the curve over it. The other controls are not
    // hidden but covered, which is why both come to the front, the curve last. The graph starts 17
    // pixels left of the panel and is wider by as much, so its right edge still meets the panel's.
    // Its bounds must be set before levelToY(), which depends on its height; as its top is 0, the
    // result is also a panel coordinate.
    if (w < defaultWidth || h < defaultHeight)
    {
        historyGraph.setBounds (-17, 0, w + 17, h);
        historyGraph.toFront (false);
        const int y0 = (int) historyGraph.levelToY (0.0f);
        transferCurve->setBounds (0, y0, w, h - y0);
        transferCurve->setVisible (true);
        transferCurve->toFront (false);
        return;
    }

    const bool r = responseButton.getToggleState(), in = inputButton.getToggleState();
    const double W = w, H = h;
    // The panel is twelve columns wide. A meter takes two thirds of an outer column and q is the
    // margin on either side. At a width of 1200, c is 100, e 66.7 and q 16.7, so the input meter
    // starts at 16 and the output meter at 1116.
    const double c = W / 12.0, e = 2.0 * c / 3.0, q = (c - e) / 2.0;
    auto& knob = parameterKnobs;

    transferCurve->setVisible (r);
    place (inputMeter, q, 4, e, h / 2);
    place (responseButton, c / 3.0 + 10.0, H - 44.0, e - 15.0, 20);
    place (inputButton, c / 3.0 + 10.0, H - 24.0, e - 15.0, 20);

    // The input view has no place for these four knobs and the auto release button. Hiding them
    // keeps them from showing at the bounds of the previous view.
    for (int i : { (int) CP::thresholdIndex, (int) CP::ratioIndex, (int) CP::attackIndex, (int) CP::releaseIndex })
        knob[i]->setVisible (! in);
    autoReleaseButton.setVisible (! in);

    const double xo = W - e - q;
    place (outputMeter, xo, 4, e, h / 2);
    place (autoMakeupButton, xo, outputMeter.getBottom() + 4, e, 15);
    place (*knob[CP::mixIndex], xo, autoMakeupButton.getBottom() + 4, e, 50);

    // Half as wide as the Release knob, centred under it and overlapping its bottom by 3 pixels; a
    // knob 50 wide gives a button of 25, moved in by 12. It reads the knob's bounds, so each view
    // must place the knob first.
    const auto placeAutoRelease = [this, &knob]
    {
        auto& rel = *knob[CP::releaseIndex];
        const int hw = rel.getWidth() / 2;
        autoReleaseButton.setBounds (rel.getX() + hw / 2, rel.getBottom() - 3, hw, 15);
    };

    // Height of the shaper row at the end; each view sets it from its own controls.
    int rowY = 0;
    if (! r && ! in)
    {
        place (historyGraph, c, 0, W - 2.0 * c, H);
        historyGraph.toBack();
        // The knob size grows with the graph. On a panel of 1200 x 600 the graph is 1000 x 600, so
        // v is 133 and the knobs start at y 463. Threshold and ratio end at the panel's middle,
        // where attack begins; release starts only 0.8 v further on, so their bounds overlap by a
        // fifth.
        const int v = (historyGraph.getWidth() + historyGraph.getHeight()) / 12;
        const int yk = historyGraph.getBottom() - v - 4;
        const int m = w / 2;
        knob[CP::thresholdIndex]->setBounds (m - 2 * v, yk, v, v);
        knob[CP::ratioIndex]->setBounds (m - v, yk, v, v);
        knob[CP::attackIndex]->setBounds (m, yk, v, v - 10);
        place (*knob[CP::releaseIndex], m + 0.8 * v, yk, v, v - 10);
        placeAutoRelease();
        rowY = knob[CP::releaseIndex]->getBottom() - 15;
    }

    if (in)
    {
        place (historyGraph, c, 0, W - 2.0 * c, 2 * h / 3);
        historyGraph.toBack();
        // The gap of 18 pixels under the graph leaves room for the 12 pixel section header that
        // paint() draws above the EQ. At a height of 600 the graph ends at 400 and the EQ runs
        // from 418 to 585.
        const int y1 = 2 * h / 3 + 18;
        place (eqGraph, 3.0 * c + 4.0, y1, 8.0 * c - 8.0, h - y1 - 15);
        // Must follow the placing of the EQ graph, whose bounds it reads.
        placeBandControls();
        eqEnableButton.setBounds (eqGraph.getX() + 5, eqGraph.getY() + 5, 15, 15);
        // The EQ graph was added after this button and would otherwise cover it.
        eqEnableButton.toFront (false);
        const double x1 = c + 4.0, w1 = 2.0 * c - 8.0;
        place (sourceBox, x1, eqGraph.getY(), w1, 15);
        place (auditionButton, x1, sourceBox.getBottom(), w1, 15);
        place (stereoModeButton, x1, auditionButton.getBottom() + 23, w1, 15);
        const int s = stereoModeButton.getBottom();
        place (*knob[CP::stereoLinkIndex], x1, s, w1, 15);
        // The row is split into thirds. The left one stays free for the row labels that paint()
        // writes beside the buttons.
        const double t = w1 / 3.0;
        place (midFromMidButton, x1 + t, s, t, 15);
        place (midFromSideButton, x1 + 2.0 * t, s, t, 15);
        place (sideFromMidButton, x1 + t, s + 15, t, 15);
        place (sideFromSideButton, x1 + 2.0 * t, s + 15, t, 15);
        rowY = s;
    }

    if (r)
    {
        place (historyGraph, c, 0, W - 2.0 * c, H - 84.0);
        historyGraph.toBack();
        const auto L = [this] (float db) { return (double) historyGraph.levelToY (db); };
        // Top and bottom are taken from the graph's own level scale at 0 and -60 dB, so a level
        // lies at the same height in both. The graph's new bounds must therefore be set before
        // this.
        place (*transferCurve, historyGraph.getX() + 20, historyGraph.getY() + L (0.0f), 0.66 * historyGraph.getWidth(),
               L (-60.0f) - L (0.0f));
        const int k = (historyGraph.getHeight() + historyGraph.getWidth()) / 15;
        const int b = transferCurve->getBottom();
        const double kd = k;
        place (*knob[CP::lookaheadIndex], c + 16.0, b + 16, k, k - 10);
        place (*knob[CP::kneeIndex], c + 16.0 + 0.8 * kd, b + 16, k, k - 10);
        const int kneeRight = knob[CP::kneeIndex]->getRight();
        knob[CP::thresholdIndex]->setBounds (kneeRight + 8, b + 8, k, k);
        place (*knob[CP::ratioIndex], kneeRight + 8 + 0.9 * kd, b + 8, k, k);
        const int ratioRight = knob[CP::ratioIndex]->getRight();
        knob[CP::attackIndex]->setBounds (ratioRight + 8, b + 16, k, k - 10);
        place (*knob[CP::releaseIndex], ratioRight + 8 + 0.75 * kd, b + 16, k, k - 10);
        placeAutoRelease();

        // Two button columns start at three quarters of the width. At 1200 that is 900, and with
        // bw at 96 they end at 1092, just inside the graph's right edge at 1100. The 20 pixels
        // above and the 16 before the detector pair hold their section headers.
        const int x2 = 3 * w / 4;
        const double bw = c - 4.0;
        const int y2 = b + 20;
        place (compressButton, x2, y2, bw, 15);
        place (expandButton, x2 + bw, y2, bw, 15);
        place (downButton, x2, y2 + 15, bw, 15);
        place (upButton, x2 + bw, y2 + 15, bw, 15);
        const int y3 = downButton.getBottom() + 16;
        place (peakButton, x2, y3, bw, 15);
        place (rmsButton, x2 + bw, y3, bw, 15);
        rowY = y3;
    }

    // Three equal parts of c + 8, starting that far from the right edge, so the row ends at the
    // panel's edge apart from the pixels lost to truncation.
    const double shaperWidth = (c + 8.0) / 3.0;
    place (softButton, W - c - 8.0, rowY, shaperWidth, 20);
    place (tradButton, softButton.getRight(), rowY, shaperWidth, 20);
    place (tapeButton, tradButton.getRight(), rowY, shaperWidth, 20);
    shaperLed.setBounds (w - 12, softButton.getY() - 13, 9, 9);
}

void CompressorUI::placeBandControls()
{
    // The band controls need their own size (a row of switches over four knobs), so they float over
    // the EQ graph's lower right corner; where the user drags them inside the graph they stay.
    const auto graphArea = eqGraph.getBounds();
    // On the first layout the width does not match yet, so the controls go to the corner. Later
    // they move only if the graph no longer contains them completely, for instance after the panel
    // has shrunk.
    const auto current = eqBandControls.getBounds();
    if (current.getWidth() == bandControlsWidth && graphArea.contains (current))
        return;

    eqBandControls.setBounds (graphArea.getRight() - bandControlsWidth - 4,
                              graphArea.getBottom() - bandControlsHeight - 4, bandControlsWidth, bandControlsHeight);
}

//==============================================================================
void CompressorUI::drawSectionHeader (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    // The gradient is radial: its centre is the middle of the top edge and its radius reaches the
    // top left corner, so the fill fades into the panel colour towards both sides.
    g.setGradientFill (juce::ColourGradient (findColour (StyleSheet::widgetFillColourId), area.getCentreX(),
                                             area.getY(), findColour (StyleSheet::panelColourId), area.getX(),
                                             area.getY(), true));
    g.fillRect (area);
    g.setColour (findColour (StyleSheet::textAccentMix25ColourId));
    g.setFont (makeFont (10.0f, juce::Font::italic));
    g.drawText (text, area, juce::Justification::centred, true);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.5f));
    g.drawLine (area.getX(), area.getBottom(), area.getRight(), area.getBottom());
}

void CompressorUI::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();
    if (w < 300 || h < 300)
        return;

    const float b = (float) w / 12.0f, H = (float) h;
    // Taken from the button's real position, so the backing follows resized(). With the button 44
    // pixels above the bottom, the backing starts 24 higher and its 68 pixels end exactly at the
    // panel's bottom edge.
    const float viewsY = (float) responseButton.getY();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (b / 3.0f, viewsY - 24.0f, 2.0f * b / 3.0f, 68.0f, 4.0f);
    drawSectionHeader (g, "Views", { b / 3.0f, viewsY - 20.0f, 2.0f * b / 3.0f, 15.0f });

    const juce::String viewName = inputButton.getToggleState()      ? "Input"
                                  : responseButton.getToggleState() ? "Response"
                                                                    : juce::String();
    if (viewName.isNotEmpty())
    {
        // Restores the unrotated state at the end of the block; without it the section headers
        // below would be turned too.
        juce::Graphics::ScopedSaveState state (g);
        // A quarter turn anticlockwise around a point near the lower left corner, so the name
        // reads upwards. The rectangle given to drawText() is in turned coordinates: it ends up as
        // a strip from x 4 to 19, running from H - 14 up to H - 82.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 11.5f, H - 11.5f));
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.5f));
        g.setFont (makeFont (15.0f, juce::Font::italic));
        g.drawText (viewName, juce::Rectangle<float> (14.0f, H - 19.0f, 68.0f, 15.0f), juce::Justification::centredLeft,
                    true);
    }

    // A strip 12 pixels high directly above a control. The factor 2 spans a pair of equally wide
    // buttons standing side by side.
    const auto headOver = [] (const juce::Component& c, int widthFactor)
    {
        return juce::Rectangle<float> ((float) c.getX(), (float) c.getY() - 12.0f, (float) (c.getWidth() * widthFactor),
                                       12.0f);
    };
    // The headers test the controls' visibility rather than the view buttons, so a header appears
    // only together with what it names.
    if (compressButton.isVisible())
        drawSectionHeader (g, "Mode", headOver (compressButton, 2));
    if (sourceBox.isVisible())
        drawSectionHeader (g, "Trigger", headOver (sourceBox, 1));
    if (eqGraph.isVisible())
        drawSectionHeader (g, "Input Filter", headOver (eqGraph, 1));
    if (stereoModeButton.isVisible())
        drawSectionHeader (g, "Stereo", headOver (stereoModeButton, 1));
    if (peakButton.isVisible())
        drawSectionHeader (g, "Detector", headOver (peakButton, 2));

    // One button is enough to test, since updateRoutingLabels() shows and hides all four together.
    if (midFromMidButton.isVisible())
    {
        const int rw = midFromMidButton.getWidth();
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (10.0f, juce::Font::italic));
        g.drawText ("M -> ", midFromMidButton.getX() - rw, midFromMidButton.getY(), rw, 15,
                    juce::Justification::centred, true);
        g.drawText ("S  -> ", sideFromMidButton.getX() - rw, sideFromMidButton.getY(), rw, 15,
                    juce::Justification::centred, true);
    }
}
