/*
 * Draws an equaliser's band curves over a live spectrum and turns mouse presses into band
 * selection, new bands and parameter gestures. Each drawing refreshes the response curves, adapts
 * the dB range, redraws the cached curve picture if anything it depends on has changed, copies it
 * into the back image and puts the spectrum on top. Selecting a band binds its first two
 * parameters to the base graph's axes, which the drag gestures and the context menu then work on.
 * The spectrum layers run only while the graph is showing and its display type uses them. View
 * choices are read from the processor's settings on construction and written back on destruction.
 */
#include "editors/ParaFreqGraph.h"

#include <cmath>
#include <cstring>

#include "core/parameters/MidiParam.h"
#include "dsp/analysis/SpectrumRange.h"
#include "editors/FFTGraphView.h"
#include "processors/TovarelEQAP.h"
#include "ui/AP_Layout.h"
#include "ui/PopupPlacement.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
// The static lives inside the function, so it exists from the first call on, whenever that comes.
// A graph asks the hooks only while it is constructed; replacing them later leaves existing graphs
// as they are.
ParaFreqGraph::SpectrumHooks& spectrumHooks()
{
    static ParaFreqGraph::SpectrumHooks hooks;
    return hooks;
}

// The spectrum view behind the curves: a render thread per analyser, running only while the graph shows it.
class SpectrumViewLayer : public SpectrumLayer
{
public:
    // Rendering starts switched off; updateRunningSpectra() turns it on once the graph shows this
    // layer.
    explicit SpectrumViewLayer (FFTProcessor& analyser) : view (&analyser) { view.setRendering (false); }

    void setAnalysisSize (int width, int height) override { view.setAnalysisSize (width, height); }
    void drawSpectrum (juce::Graphics& g) override { view.drawSpectrum (g); }
    void setHighlight (juce::Colour colour, float centre, float halfWidth) override
    {
        view.setHighlight (colour, centre, halfWidth);
    }
    void setFadeBase (float base) override { view.setFadeBase (base); }
    void setBothGradientFills (juce::ColourGradient gradient) override { view.setBothGradientFills (gradient); }
    void setDifferenceMode (bool shouldShowDifference) override { view.differenceMode.store (shouldShowDifference); }
    void setDifferenceRange (float bottomDb, float topDb) override { view.setDifferenceRange (bottomDb, topDb); }
    void setOptions (int displayType, int colourMode, int lengthChoice) override
    {
        view.options.displayType = displayType;
        view.options.colourMode = colourMode;
        view.options.lengthChoice = lengthChoice;
    }
    void setRunning (bool shouldRun) override
    {
        // updateRunningSpectra() repeats the wanted state on every visibility or option change, so
        // only a real change is passed on to the view.
        if (shouldRun != view.isRendering())
            view.setRendering (shouldRun);
    }
    bool isRunning() const override { return view.isRendering(); }
    int getFramesRendered() const override { return view.getFramesRendered(); }

private:
    FFTGraphView view;
};

// Follows whether the graph is on screen: its own or a parent's visibility, or the window it is in.
class ShowingWatcher : public juce::ComponentMovementWatcher
{
public:
    explicit ShowingWatcher (ParaFreqGraph& g) : juce::ComponentMovementWatcher (&g), graph (g) {}

    // Position and size do not decide whether a spectrum runs, and resized() already passes the
    // new size to the layers.
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { graph.updateRunningSpectra(); }
    void componentVisibilityChanged() override { graph.updateRunningSpectra(); }

private:
    ParaFreqGraph& graph;
};

// An installed hook replaces the rendering layer altogether; without one, each analyser gets a
// SpectrumViewLayer of its own.
std::unique_ptr<SpectrumLayer> makeLayer (FFTProcessor& analyser)
{
    auto& hooks = spectrumHooks();
    if (hooks.makeLayer)
        return hooks.makeLayer (analyser);
    return std::make_unique<SpectrumViewLayer> (analyser);
}

std::unique_ptr<juce::Component> makeOptionsPanel (ParaFreqGraph& graph)
{
    // A hook may return null, in which case the constructor leaves the options button hidden.
    if (auto& hooks = spectrumHooks(); hooks.makeOptionsPanel)
        return hooks.makeOptionsPanel (graph);

    // The graph sets all three analysers' lengths itself, so the panel gets no analyser of its own.
    auto panel = std::make_unique<FFTGraphView::GraphOptions> (nullptr);
    panel->displayType = graph.spectrumOptions.displayType;
    panel->colourMode = graph.spectrumOptions.colourMode;
    panel->lengthChoice = FFTGraphView::GraphOptions::sanitiseLengthChoice (graph.spectrumOptions.lengthChoice);
    // Both callbacks hold the graph by reference. This works because the graph owns the panel
    // through its options member, so the panel must not be handed to an owner that outlives the
    // graph.
    panel->onChange = [&graph] (int displayType, int colourMode)
    { graph.applySpectrumOptions (displayType, colourMode); };
    panel->onLengthChange = [&graph] (int choice) { graph.setSpectrumLength (choice); };
    panel->updateButtons();
    return panel;
}

// Position of a frequency on the mel-scaled horizontal axis spanning 20 Hz to 20 kHz.
// effectiveBandX() and drawOverlay() clamp the result to 0..1 before using it as a position.
float melPosition (float hz)
{
    return convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz);
}

/** The frequency and second parameter of a band, null for a band outside the EQ. */
MidiParam* bandParameter (TovarelEQAP* eq, int band, int slot)
{
    if (eq == nullptr || ! juce::isPositiveAndBelow (band, TovarelEQAP::numBands))
        return nullptr;
    return eq->getBandParameter (band, slot);
}

/** Renumbers every selectable item of menu (sub-menus included) from the route table's next slot and
    records which parameter and original id each new number stands for. */
void routeMenu (juce::PopupMenu& menu, MidiParam& parameter, std::vector<ParaFreqGraph::ParameterMenu::Route>& routes)
{
    // The iterator descends into sub-menus, so their headings are skipped here while their items
    // are still visited. Separators and items with id 0 cannot be chosen and get no route.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();
        if (item.subMenu != nullptr || item.itemID == 0 || item.isSeparator)
            continue;

        routes.push_back ({ &parameter, item.itemID });
        // The route is appended first, hence the -1: the first item gets firstRouteId itself.
        // Because both axis menus share one table, a second menu carries on counting: after five
        // items of the first, it starts at firstRouteId + 5.
        item.itemID = ParaFreqGraph::ParameterMenu::firstRouteId + (int) routes.size() - 1;
    }
}

constexpr float gridFrequencies[] = { 50.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 15000.0f };
} // namespace

//==============================================================================
ParaFreqGraph::ParaFreqGraph (TovarelEQAP* eq) : XY_Graph (eq, 2, 3), processor (eq)
{
    // Without an equaliser the three layers stay null, which is why every later use of them tests
    // for null.
    if (processor != nullptr)
    {
        inputView = makeLayer (processor->inputAnalyser);
        outputView = makeLayer (processor->outputAnalyser);
        differenceView = makeLayer (processor->differenceAnalyser);
    }

    showValuePoint = false;
    infoButton.setVisible (true);
#if JUCE_LINUX
    // The framework's Linux build decodes its dragging-hand image with undefined shifts: the plain hand.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
#else
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
#endif

    if (differenceView != nullptr)
        differenceView->setDifferenceMode (true);

    optionsButton.setTooltip ("info");
    optionsButton.setClickingTogglesState (true);
    optionsButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    optionsButton.setToggleState (false, juce::dontSendNotification);
    optionsButton.onClick = [this] { onOptionsClicked(); };
    // Without an options panel the button would open nothing.
    addChildComponent (optionsButton);

    if (processor != nullptr)
    {
        // When nothing is stored the graph starts with display type 1 (input and output together),
        // colour mode 2 (the selected band's colour) and length choice 1. The length goes through
        // setSpectrumLength(), which sanitises it and passes it to the analysers as well.
        const auto settings = processor->getSettingsTree();
        // Stored view state is outside input: only the known choices reach the spectra.
        spectrumOptions.displayType = juce::jlimit (0, 2, (int) settings.getProperty ("fft_display", 1));
        spectrumOptions.colourMode = juce::jlimit (0, 2, (int) settings.getProperty ("fft_color", 2));
        setSpectrumLength ((int) settings.getProperty ("fft_length", 1));
    }
    // Made after the stored choices are read, so it shows them.
    options = makeOptionsPanel (*this);
    if (options != nullptr)
    {
        optionsButton.setVisible (true);
        addChildComponent (*options);
    }

    // Needs the layers and the panel to exist, as it pushes the choices into both. The watcher
    // comes after it because its callbacks start and stop the layers.
    applySpectrumOptions (spectrumOptions.displayType, spectrumOptions.colourMode);
    showingWatcher = std::make_unique<ShowingWatcher> (*this);
}

ParaFreqGraph::~ParaFreqGraph()
{
    // The watcher goes first so that no visibility callback can restart a layer during the
    // teardown; then the rendering is stopped before the layers are destroyed with the members.
    showingWatcher.reset();
    for (auto* view : { inputView.get(), outputView.get(), differenceView.get() })
        if (view != nullptr)
            view->setRunning (false);

    if (processor != nullptr)
    {
        auto settings = processor->getSettingsTree();
        // The null undo manager keeps these view choices out of any undo history.
        settings.setProperty ("fft_display", spectrumOptions.displayType, nullptr);
        settings.setProperty ("fft_color", spectrumOptions.colourMode, nullptr);
        settings.setProperty ("fft_length", spectrumOptions.lengthChoice, nullptr);
    }
}

void ParaFreqGraph::setSpectrumHooks (SpectrumHooks hooks)
{
    spectrumHooks() = std::move (hooks);
}

void ParaFreqGraph::setSpectrumLength (int choice)
{
    // The choice is kept even without a processor, so the options panel can still show it. With
    // one, all three analysers get the same length, which keeps their spectra comparable.
    spectrumOptions.lengthChoice = FFTGraphView::GraphOptions::sanitiseLengthChoice (choice);
    if (processor == nullptr)
        return;
    const auto ms = FFTGraphView::GraphOptions::lengthMsForChoice (spectrumOptions.lengthChoice);
    for (auto* analyser : { &processor->inputAnalyser, &processor->outputAnalyser, &processor->differenceAnalyser })
        analyser->setFFTLengthMs (ms, true);
}

//==============================================================================
void ParaFreqGraph::bindBand (int band)
{
    // Slot 0 of a band is its frequency and goes to the x axis; slot 1 is its gain and goes to the
    // y axis. For a band outside the equaliser nothing is rebound and the axes keep their previous
    // parameters.
    if (auto* freq = bandParameter (processor, band, 0))
    {
        setXParameter (freq);
        setYParameter (bandParameter (processor, band, 1));
    }
}

// Selects a band, or none with -1, and tells the processor, the callback and the change listeners
// in that order. Selecting the current band again does nothing, so a callback that sets the same
// band back does not recurse. Deselecting leaves the axes bound to the last band, which is why
// mouseDrag() checks the selection itself.
void ParaFreqGraph::setSelectedBand (int band)
{
    if (band == selectedBand)
        return;

    selectedBand = band;
    if (processor != nullptr)
        processor->selectBand (band);
    if (onBandSelected)
        onBandSelected (band);
    if (band != -1)
        bindBand (band);
    sendChangeMessage();
}

// Maps a normalised gain, where 0..1 stands for -24..24 dB, to a pixel row of the current dB
// range. With a range of -24..24 and a height of 200, v = 0.5 is 0 dB and lands at y = 100.
float ParaFreqGraph::gainValueToY (float v) const
{
    auto range = rangeTop - rangeBottom;
    // A range narrower than 1 dB falls back to 48 dB, so the division below cannot hit zero.
    // yToValue() and drawOverlay() use the same fallback and have to stay in step with this one.
    if (range < 1.0f)
        range = 48.0f;
    return (1.0f - (v * 48.0f - 24.0f - rangeBottom) / range) * (float) getHeight();
}

float ParaFreqGraph::valueToBandY (int band)
{
    auto* gain = bandParameter (processor, band, 1);
    return gain != nullptr ? gainValueToY (gain->getCurrentValueNormalised()) : 0.0f;
}

// Uses the parameter's current value in Hz, which modulation can move, so the result is clamped to
// keep the handle within the width.
float ParaFreqGraph::effectiveBandX (int band) const
{
    auto* freq = bandParameter (processor, band, 0);
    return freq != nullptr ? (float) getWidth() * juce::jlimit (0.0f, 1.0f, melPosition (freq->getCurrentValue()))
                           : 0.0f;
}

juce::Point<float> ParaFreqGraph::getBandHandlePosition (int band, bool unmodulated)
{
    auto* freq = bandParameter (processor, band, 0);
    auto* gain = bandParameter (processor, band, 1);
    if (freq == nullptr || gain == nullptr)
        return {};

    if (! unmodulated)
        return { effectiveBandX (band), valueToBandY (band) };

    // The set value is normalised on the parameter's own scale, which need not match the axis, so
    // it goes through Hz before it is placed on the mel scale.
    const auto hz = freq->getNormalisableRange().convertFrom0to1 (freq->getValue());
    return { valueToX (melPosition (hz)), gainValueToY (gain->getValue()) };
}

// Inverse of gainValueToY(), limited to the gain's 0..1. With a height of 200 and a range of
// -24..24, y = 50 gives 12 dB and therefore 0.75. A graph without height returns 0 instead of
// dividing by it.
float ParaFreqGraph::yToValue (float y)
{
    if (getHeight() <= 0)
        return 0.0f;

    auto range = rangeTop - rangeBottom;
    if (range < 1.0f)
        range = 48.0f;
    const float db = (1.0f - y / (float) getHeight()) * range + rangeBottom;
    return juce::jlimit (0.0f, 1.0f, (db + 24.0f) / 48.0f);
}

//==============================================================================
void ParaFreqGraph::applySpectrumOptions (int displayType, int colourMode)
{
    // Stored before anything else because updateRunningSpectra() below and the destructor read the
    // choices from here.
    spectrumOptions.displayType = displayType;
    spectrumOptions.colourMode = colourMode;
    // Only the built-in panel is updated; a panel from a hook may be of another type and is left
    // alone.
    if (auto* panel = dynamic_cast<FFTGraphView::GraphOptions*> (options.get()))
    {
        panel->displayType = displayType;
        panel->colourMode = colourMode;
        panel->updateButtons();
    }

    const std::array<SpectrumLayer*, 3> views { inputView.get(), outputView.get(), differenceView.get() };
    for (auto* view : views)
        if (view != nullptr)
            view->setOptions (displayType, colourMode, spectrumOptions.lengthChoice);

    if (displayType == 0 && outputView != nullptr)
        outputView->setFadeBase (0.9f);
    if (displayType == 1)
    {
        if (inputView != nullptr)
            inputView->setFadeBase (0.0f);
        if (outputView != nullptr)
            outputView->setFadeBase (0.5f);
    }
    if (displayType == 2 && differenceView != nullptr)
        differenceView->setFadeBase (0.85f);

    if (colourMode == 0)
    {
        const auto e = juce::Colour (0xff800080).withSaturation (0.7f).withBrightness (0.45f);
        juce::ColourGradient gradient (e.withAlpha (0.0f), 0.0f, 0.0f, e.withRotatedHue (0.95f), 10.0f, 0.0f, false);
        // Each stop turns the hue by its own position, so 0.4 along the gradient is 0.4 of the way
        // round the colour circle. The transparent start lets the fill fade in.
        for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
            gradient.addColour (stop, e.withRotatedHue (stop));
        for (auto* view : { outputView.get(), differenceView.get() })
            if (view != nullptr)
                view->setBothGradientFills (gradient);
    }
    else if (colourMode == 1)
    {
        const auto base = findColour (StyleSheet::widgetFillColourId);
        const auto e = base.withSaturation (base.getSaturation() * 0.66f).withBrightness (0.6f);
        const auto makeGradient = [e] (juce::Colour stops)
        {
            // The colour fades in over the first 5 % of the height, holds until 95 % and fades out
            // again.
            juce::ColourGradient gradient (e.withAlpha (0.0f), 0.0f, 0.0f, e.withAlpha (0.0f), 0.0f, 10.0f, false);
            gradient.addColour (0.05, stops);
            gradient.addColour (0.95, stops);
            return gradient;
        };
        // Input and difference get the half-bright version, so the output stands out when input
        // and output are drawn together.
        const auto dim = makeGradient (e.withMultipliedBrightness (0.5f));
        for (auto* view : { inputView.get(), differenceView.get() })
            if (view != nullptr)
                view->setBothGradientFills (dim);
        if (outputView != nullptr)
            outputView->setBothGradientFills (makeGradient (e));
    }
    else if (colourMode == 2 && processor != nullptr && juce::isPositiveAndBelow (selectedBand, TovarelEQAP::numBands))
    {
        // Takes the colour of the band selected at the time of this call. With no band selected
        // the branch is skipped and the layers keep the fills they have.
        const juce::ColourGradient gradient (processor->bands[selectedBand]->colour, 0.0f, 0.0f,
                                             findColour (StyleSheet::panelColourId), 0.0f, 100.0f, false);
        for (auto* view : views)
            if (view != nullptr)
                view->setBothGradientFills (gradient);
    }

    // The fills above replace the selected band's highlight, which the next drawing of the curves gives back.
    lastCurves.reset();
    updateRunningSpectra();
}

void ParaFreqGraph::updateRunningSpectra()
{
    // A spectrum nobody sees costs a render thread and its analyser's transforms: only the shown ones run.
    const bool showing = isShowing();
    const int type = spectrumOptions.displayType;
    // This table must agree with the switch in drawGraph(): a layer drawn there but not started
    // here would show no new frames, and one started but not drawn would render for nothing.
    const std::pair<SpectrumLayer*, bool> wanted[] = { { inputView.get(), type == 1 },
                                                       { outputView.get(), type == 0 || type == 1 },
                                                       { differenceView.get(), type == 2 } };
    for (auto [view, shown] : wanted)
        if (view != nullptr)
            view->setRunning (showing && shown);
}

void ParaFreqGraph::onOptionsClicked()
{
    if (options == nullptr)
        return;

    // The panel opens just to the right of its button. Its visibility follows the button's toggle
    // state, so a second click closes it.
    options->setBounds (optionsButton.getRight() + 4, optionsButton.getY(), 166, 200);
    options->setVisible (optionsButton.getToggleState());
    options->toFront (false);
}

void ParaFreqGraph::resized()
{
    // The base runs first because the options button is placed from the info button's bounds
    // further down.
    XY_Graph::resized();
    // The base clears both images: the next drawings draw everything again.
    lastCurves.reset();
    lastPicture.reset();

    for (auto* view : { inputView.get(), outputView.get(), differenceView.get() })
        if (view != nullptr)
            view->setAnalysisSize (getWidth(), getHeight());

    optionsButton.setBounds (infoButton.getRight(), infoButton.getY(), 20, 20);
    // A graph of 100 px or less in height hides the button, as does one without an options panel.
    optionsButton.setVisible (options != nullptr && getHeight() > 100);
}

//==============================================================================
int ParaFreqGraph::findBandAt (juce::Point<float> position)
{
    if (processor == nullptr)
        return -1;

    // Both handles of a band can be grabbed: the one at its set value and the one modulation has
    // moved. Where bands overlap, the lowest index wins. A disabled band still counts, as only
    // inUse is tested.
    for (int i = 0; i < TovarelEQAP::numBands; ++i)
    {
        if (! processor->bands[i]->inUse.load())
            continue;
        if (position.getDistanceFrom (getBandHandlePosition (i, true)) <= handleHitRadius
            || position.getDistanceFrom (getBandHandlePosition (i, false)) <= handleHitRadius)
            return i;
    }
    return -1;
}

void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    if (options != nullptr)
        options->setVisible (false);
    optionsButton.setToggleState (false, juce::dontSendNotification);
    // Cleared directly so that setSelectedBand() sees a change even when the same band is pressed
    // again, and therefore rebinds the axes and notifies as usual.
    selectedBand = -1;

    const int band = findBandAt (e.position);
    if (band == -1)
        return; // no band: no gesture, nothing selected

    setSelectedBand (band);
    // The band jumps to the press; the gestures this begins end with the release (the base's mouseUp).
    XY_Graph::mouseDown (e);
    // Comes after the selection because the menus are built from whatever parameters the axes are
    // bound to.
    if (e.mods.isPopupMenu())
        showParameterMenus();
    sendChangeMessage();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    // After a press on empty space the axes are still bound to the previous band; without this
    // check the drag would move that band.
    if (selectedBand == -1)
        return;

    XY_Graph::mouseDrag (e);
    sendChangeMessage();
}

void ParaFreqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    const float x = xToValue (e.position.x);
    const float y = yToValue (e.position.y);
    selectedBand = -1;

    // A double-click near a band in use selects it instead of adding another on top. Near means
    // within 0.05 of its normalised frequency and 10 px of its drawn height.
    for (int i = 0; i < TovarelEQAP::numBands; ++i)
    {
        auto* freq = bandParameter (processor, i, 0);
        if (! processor->bands[i]->inUse.load())
            continue;
        if (std::abs (freq->getValue() - x) < 0.05f && std::abs (e.position.y - valueToBandY (i)) < 10.0f)
        {
            selectedBand = i;
            bindBand (i);
            sendChangeMessage();
            return;
        }
    }

    // Takes the first unused band and places it at the pointer. When all bands are in use the loop
    // ends without a change and nothing is selected.
    for (int i = 0; i < TovarelEQAP::numBands; ++i)
    {
        auto& band = *processor->bands[i];
        if (band.inUse.load())
            continue;

        band.inUse = true;
        band.enabled = true;
        band.responseDirty = true;

        // One complete gesture per parameter, so a host records the new band like a drag.
        auto* freq = bandParameter (processor, i, 0);
        auto* gain = bandParameter (processor, i, 1);
        freq->beginGesture();
        freq->setNormalisedValue (x, true);
        freq->endGesture();
        gain->beginGesture();
        gain->setNormalisedValue (y, true);
        gain->endGesture();

        selectedBand = i;
        bindBand (i);
        processor->selectBand (i);
        sendChangeMessage();
        return;
    }
}

//==============================================================================
ParaFreqGraph::ParameterMenu ParaFreqGraph::buildParameterMenus() const
{
    // The result stays empty unless both axes are bound, and showParameterMenus() takes an empty
    // route table as its sign to open nothing.
    ParameterMenu result;
    auto* x = getXParameter();
    auto* y = getYParameter();
    if (x == nullptr || y == nullptr)
        return result;

    auto xMenu = QM_Slider::buildParameterMenu (*x, false);
    auto yMenu = QM_Slider::buildParameterMenu (*y, false);
    // Both menus come from the same builder and so repeat the same item ids, while a popup reports
    // just one number. The renumbering has to happen before addSubMenu(), which takes its own copy
    // of the menu.
    routeMenu (xMenu, *x, result.routes);
    routeMenu (yMenu, *y, result.routes);

    result.menu.addSubMenu (x->getShortName(), xMenu, true, nullptr, false, 1);
    result.menu.addSubMenu (y->getShortName(), yMenu, true, nullptr, false, 2);
    return result;
}

void ParaFreqGraph::handleRoutedResult (int result, const ParameterMenu& menu, juce::Component* component)
{
    const auto index = (size_t) (result - ParameterMenu::firstRouteId);
    // Drops what stands for no route, such as the 0 of a dismissed menu. For a result below
    // firstRouteId the index above has wrapped around, so it must not be used before this test.
    if (result < ParameterMenu::firstRouteId || index >= menu.routes.size())
        return;

    const auto& route = menu.routes[index];
    handleParameterMenuResult (route.itemId, route.parameter.get(), component);
}

void ParaFreqGraph::showParameterMenus()
{
    // Shared with the callback because the menu is asynchronous: the route table has to survive
    // until the user has chosen, long after this method has returned.
    auto built = std::make_shared<ParameterMenu> (buildParameterMenus());
    if (built->routes.empty())
        return;

    // A result that arrives after the graph has gone is dropped.
    built->menu.showMenuAsync (PopupPlacement::menuAtPointer (*this),
                               juce::ModalCallbackFunction::create (
                                   [built, graph = juce::Component::SafePointer<ParaFreqGraph> (this)] (int result)
                                   {
                                       if (graph != nullptr)
                                           handleRoutedResult (result, *built, graph.getComponent());
                                   }));
}

// Applies one choice from a parameter's menu, given its original id. The choices shared with the
// knobs are tried first; what remains is opening the link viewer or flipping the inversion. Ids of
// 0 or less and a null parameter are ignored.
void handleParameterMenuResult (int id, MidiParam* p, juce::Component* component)
{
    if (id <= 0 || p == nullptr)
        return;

    if (QM_Slider::applySharedMenuChoice (id, *p) != QM_Slider::SharedChoice::none)
        return;

    if (id == QM_Slider::linksItemId)
    {
        auto* layout = component != nullptr ? component->findParentComponentOfClass<AP_Layout>() : nullptr;
        auto* owner = layout != nullptr ? layout->getProcessor() : nullptr;
        if (owner == nullptr)
            return; // no editor around the graph: no processor to show links for

        if (auto* viewer = QM_Slider::makeLinkViewer (*owner, *p))
        {
            // At the pointer, drawn at the graph's scale.
            juce::Point<int> inset (10, 10);
            if (component != nullptr)
            {
                ScaledFloatingWindow::takeScaleOf (*viewer, *component);
                // The inset is scaled with the graph: at a scale of 1.5, the 10 px become 15 px on
                // screen.
                inset = (inset.toFloat() * PopupPlacement::scaleOf (*component)).roundToInt();
            }
            PopupPlacement::placeAt (*viewer, PopupPlacement::pointerOnScreen() - inset);
            viewer->setVisible (true);
            viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        }
    }
    else if (id == QM_Slider::invertItemId)
    {
        p->setInverted (! p->isInverted());
    }
}

//==============================================================================
void ParaFreqGraph::updateRange (float summedPeakDb)
{
    // The visible range starts from at least -24..24 dB and widens for a higher summed peak or for
    // band gains near their limits.
    float top = juce::jmax (summedPeakDb, 24.0f);
    float bottom = -24.0f;

    if (processor != nullptr)
    {
        for (int i = 0; i < TovarelEQAP::numBands; ++i)
        {
            if (! processor->bands[i]->inUse.load())
                continue;
            // The extra 10 % keeps a handle off the border: a gain of 24 dB asks for 26.4, one of
            // -24 dB for -26.4.
            const float g = (bandParameter (processor, i, 1)->getValue() * 48.0f - 24.0f) * 1.1f;
            top = juce::jmax (top, g);
            bottom = juce::jmin (bottom, g);
        }
    }
    // Headroom above the highest point, a tenth of the span: with -24..24 the top becomes 28.8.
    top += (top - bottom) * 0.1f;

    // Growth takes effect at once so that nothing is drawn outside the picture, and it restarts
    // the hold. Shrinking waits until rangeHold has counted down, one per drawing, so a short dip
    // in gain does not make the scale pump.
    if (top > rangeTop || bottom < rangeBottom)
    {
        rangeTop = top;
        rangeBottom = bottom;
        rangeHold = rangeHoldDrawings;
    }
    else if (top < rangeTop || bottom > rangeBottom)
    {
        if (rangeHold > 0)
        {
            --rangeHold;
        }
        else
        {
            const auto approach = [] (float current, float target)
            {
                // Each drawing covers a tenth of the remaining distance: from 40 towards 28.8 the
                // next value is 38.88. Within 0.01 it snaps to the target, since the approach
                // would otherwise go on changing the range, and each change of range redraws the
                // curves.
                const float next = current * 0.9f + target * 0.1f;
                return std::abs (next - target) < 0.01f ? target : next;
            };
            rangeTop = approach (rangeTop, top);
            rangeBottom = approach (rangeBottom, bottom);
        }
    }
    else
    {
        rangeHold = rangeHoldDrawings;
    }

    // The difference spectrum gets the same dB range as the curves, so its levels line up with
    // them and with the grid.
    if (differenceView != nullptr)
        differenceView->setDifferenceRange (rangeBottom, rangeTop);
}

juce::AffineTransform ParaFreqGraph::getCurveTransform() const
{
    const auto bounds = summedCurve.getBounds();
    const float range = rangeTop - rangeBottom;
    if (bounds.getWidth() <= 0.0f || range <= 0.0f)
        return {};

    // Response paths hold dB upwards, pixels count downwards, hence the negative scale. With a top
    // of 28.8, a bottom of -24 and a height of 264, the factor is -5, so 28.8 dB lands at 0, 0 dB
    // at 144 and -24 dB at 264. Every band shares the summed curve's horizontal extent, which
    // keeps the curves aligned.
    return juce::AffineTransform::translation (-bounds.getX(), -rangeTop)
        .scaled ((float) getWidth() / bounds.getWidth(), -(float) getHeight() / range);
}

juce::Path ParaFreqGraph::getDrawnCurve (int band) const
{
    // The summed curve, then one per band.
    static_assert (std::tuple_size_v<decltype (drawnCurves)> == TovarelEQAP::numBands + 1, "one curve per band");
    // Band -1 is the summed curve in slot 0, and band n sits in slot n + 1; other numbers are
    // clamped to the nearest slot. The path is the one last drawn, empty for bands that are unused
    // or disabled.
    return drawnCurves[(size_t) juce::jlimit (0, TovarelEQAP::numBands, band + 1)];
}

//==============================================================================
void ParaFreqGraph::drawGraph()
{
    if (! isReadyToPaint() || processor == nullptr)
        return;

    auto& image = getBackImage();
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    processor->refreshResponseCurve (image.getWidth());
    summedCurve = processor->getBandPath (-1);
    // The path is in dB with larger values further down in its own coordinates, so the bottom of
    // its bounds is the highest level. The range must be settled before describeCurves(), which
    // records it.
    updateRange (summedCurve.getBounds().getBottom());

    // The curves are costly to fill: they are drawn once per change, and each spectrum frame goes over a copy.
    auto curves = describeCurves();
    if (curves != lastCurves || curvesImage.getBounds() != image.getBounds())
    {
        drawCurves (image);
        lastCurves = curves;
    }

    // Both images already hold this picture: nothing to draw (a running spectrum's new frame is a change).
    juce::MemoryOutputStream key;
    key.write (curves.getData(), curves.getSize());
    // A layer that is absent or stopped contributes -1, so starting or stopping one changes the
    // key just as a new frame does.
    for (auto* view : { inputView.get(), outputView.get(), differenceView.get() })
        key.writeInt (view != nullptr && view->isRunning() ? view->getFramesRendered() : -1);
    // Drawing goes to the back image, so one picture has to be drawn twice before both images hold
    // it. The counter is 0 for a new picture, 1 for the repeat that fills the other image, and at
    // 2 the work is skipped.
    unchangedDrawings = key.getMemoryBlock() == lastPicture ? unchangedDrawings + 1 : 0;
    lastPicture = key.getMemoryBlock();
    if (unchangedDrawings >= 2)
        return;

    {
        // The rows are copied one by one because the two images may pad their lines differently.
        // Both must match in size and pixel format, which drawCurves() sees to. The braces end the
        // pixel access before the Graphics below draws into the same image.
        const juce::Image::BitmapData from (curvesImage, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < to.height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (to.width * to.pixelStride));
    }

    juce::Graphics g (image);
    // The spectra draw in the graph's coordinates; a graph larger than the image is stretched.
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / w, (float) image.getHeight() / h));
    switch (spectrumOptions.displayType)
    {
        case 0:
            if (outputView != nullptr)
                outputView->drawSpectrum (g);
            break;
        case 1:
            for (auto* view : { inputView.get(), outputView.get() })
                if (view != nullptr)
                    view->drawSpectrum (g);
            break;
        case 2:
            if (differenceView != nullptr)
                differenceView->drawSpectrum (g);
            break;
        default: break;
    }
}

void ParaFreqGraph::drawCurves (const juce::Image& like)
{
    // The image is allocated again only when size or format changes. Its pixels start out
    // undefined, which is fine because the clear below covers them all.
    if (curvesImage.getBounds() != like.getBounds() || curvesImage.getFormat() != like.getFormat())
        curvesImage = juce::Image (like.getFormat(), like.getWidth(), like.getHeight(), false);
    ++curvePictures;

    const float w = (float) getWidth(), h = (float) getHeight();
    // Under the background what a resize leaves in the graph's images, as a see-through shade shows it.
    curvesImage.clear (curvesImage.getBounds(), findColour (StyleSheet::backgroundColourId));
    juce::Graphics g (curvesImage);
    g.fillAll (findColour (StyleSheet::deepShadeColourId));
    // The picture is drawn in the graph's coordinates; a graph larger than the image is stretched.
    g.addTransform (
        juce::AffineTransform::scale ((float) curvesImage.getWidth() / w, (float) curvesImage.getHeight() / h));

    const auto transform = getCurveTransform();
    drawnCurves[0] = summedCurve;
    drawnCurves[0].applyTransform (transform);

    // The row of 0 dB, by the same mapping as the curves; drawBand() needs it to place the centre
    // of its fill.
    const float zeroDbY = (1.0f - (0.0f - rangeBottom) / (rangeTop - rangeBottom)) * h;
    for (int i = 0; i < TovarelEQAP::numBands; ++i)
    {
        // Emptied for every band, so that one no longer in use, or disabled, does not leave its
        // old path for getDrawnCurve().
        drawnCurves[(size_t) i + 1].clear();
        if (processor->bands[i]->inUse.load())
            drawBand (g, i, zeroDbY);
    }

    // The summed curve is stroked last to lie above the bands' translucent fills.
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.strokePath (drawnCurves[0], juce::PathStrokeType (1.3f));
}

juce::MemoryBlock ParaFreqGraph::describeCurves()
{
    // Serialises what the curve picture depends on, for a byte-wise comparison in drawGraph().
    // Whatever drawCurves() or drawBand() newly comes to read must be added here as well, or a
    // change of it leaves the old picture on screen.
    juce::MemoryOutputStream out;
    const auto& image = getBackImage();
    for (int v : { getWidth(), getHeight(), image.getWidth(), image.getHeight(), selectedBand,
                   spectrumOptions.displayType, spectrumOptions.colourMode })
        out.writeInt (v);
    for (float v : { rangeTop, rangeBottom })
        out.writeFloat (v);
    // The look's colours are part of the description, so a change of theme redraws the curves too.
    for (int id :
         { (int) StyleSheet::backgroundColourId, (int) StyleSheet::deepShadeColourId, (int) StyleSheet::textColourId })
        out.writeInt ((int) findColour (id).getARGB());

    // Only the bounds of a path are recorded, which is cheap but cannot tell two shapes within the
    // same box apart; the filter settings and parameters written below cover that.
    const auto writeBounds = [&out] (const juce::Path& path)
    {
        const auto b = path.getBounds();
        for (float v : { b.getX(), b.getY(), b.getWidth(), b.getHeight() })
            out.writeFloat (v);
    };
    writeBounds (summedCurve);

    for (int i = 0; i < TovarelEQAP::numBands; ++i)
    {
        const auto& band = *processor->bands[i];
        out.writeBool (band.inUse.load());
        out.writeBool (band.enabled.load());
        out.writeBool (band.useLeft.load());
        out.writeBool (band.useRight.load());
        out.writeInt (toInt (band.getEffectiveType()));
        out.writeInt (band.getFilterMode());
        out.writeInt ((int) band.colour.getARGB());
        out.writeFloat (band.getAppliedOrder());
        writeBounds (band.responsePath);
        for (int k = 0; k < 4; ++k)
        {
            auto* p = bandParameter (processor, i, k);
            // The set value moves the large handle and the current value the small one, so either
            // alone has to trigger a redraw.
            out.writeFloat (p->getValue());
            out.writeFloat (p->getCurrentValue());
        }
    }
    return out.getMemoryBlock();
}

void ParaFreqGraph::drawBand (juce::Graphics& g, int i, float zeroDbY)
{
    const auto& band = *processor->bands[i];
    const bool enabled = band.enabled.load();
    const float h = (float) getHeight();

    auto c = band.colour;
    if (! enabled)
        c = c.withSaturation (0.0f).withAlpha (0.66f);

    // The small circle marks where modulation has the band at the moment, the large one where the
    // user has set it. Without modulation they share a centre.
    const auto effective = getBandHandlePosition (i, false);
    const auto set = getBandHandlePosition (i, true);

    g.setColour (c.withMultipliedAlpha (0.5f));
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (effective));
    g.setColour (c);
    g.drawEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (effective), 1.2f);

    const auto c2 = c.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);
    g.setColour (c2.withMultipliedAlpha (0.66f));
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (set));
    g.setColour (c2);
    g.drawEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (set), 1.6f);

    // The line joins the two circles' rims; handles closer than that need none.
    const juce::Line<float> between (effective, set);
    if (between.getLength() > 20.0f)
    {
        g.setColour (c2.withMultipliedAlpha (0.66f));
        g.drawLine ({ between.getPointAlongLine (6.0f), between.getPointAlongLine (between.getLength() - 14.0f) },
                    1.0f);
    }

    // A disabled band shows only its greyed handles: no curve, no fill and no highlight in the
    // spectrum.
    if (! enabled)
        return;

    const auto c3 = i == selectedBand
                        ? c2
                        : c2.withMultipliedAlpha (0.3f).withMultipliedBrightness (0.6f).withMultipliedSaturation (0.8f);
    auto& curve = drawnCurves[(size_t) i + 1];
    curve = processor->getBandPath (i);
    curve.applyTransform (getCurveTransform());

    if (i == selectedBand)
    {
        g.setColour (c3.withAlpha (0.5f));
        g.strokePath (curve, juce::PathStrokeType (1.0f));

        const float slope = band.getAppliedOrder();
        // A higher order gives a narrower highlight: order 0 yields 0.32, order 12 about 0.289 and
        // order 96 only 0.07. The centre is passed as a fraction of the graph's width.
        const float halfWidth = (1.0f - slope / 12.0f * 0.125f) * 0.25f + 0.07f;
        for (auto* view : { inputView.get(), outputView.get(), differenceView.get() })
            if (view != nullptr)
                view->setHighlight (c3, effective.x / (float) getWidth(), halfWidth);
    }

    // A radial fill centred on the handle's column and fading out at the bottom edge. For a band
    // above the 0 dB row the centre moves up out of the picture: with the handle at y = 44 and 0
    // dB at 144 it sits at -100. For one below, it stays at the top edge.
    juce::ColourGradient fill (c3.withAlpha (0.4f), effective.x, juce::jmin (0.0f, effective.y - zeroDbY),
                               c3.withAlpha (0.0f), effective.x, h, true);
    fill.addColour (0.33, c3.withAlpha (0.3f));
    fill.addColour (0.66, c3.withAlpha (0.075f));
    g.setGradientFill (fill);
    g.fillPath (curve);
}

void ParaFreqGraph::drawOverlay (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (StyleSheet::textColourId);
    g.setFont (makeFont (12.0f));

    for (float hz : gridFrequencies)
    {
        const float x = valueToX (juce::jlimit (0.0f, 1.0f, melPosition (hz)));
        // Lines falling on or beyond the border are left out together with their labels.
        if (x <= 0.0f || x >= w)
            continue;

        g.setColour (text.withAlpha (0.1f));
        g.drawVerticalLine ((int) x, 0.0f, h);
        g.setColour (text.withAlpha (0.45f));
        // From 1000 Hz on, the label counts in thousands: 15000 becomes "15k", while 500 stays
        // "500".
        const auto label = hz >= 1000.0f ? juce::String ((int) (hz / 1000.0f)) + "k" : juce::String ((int) hz);
        g.drawText (label, juce::Rectangle<float> (x + 2.0f, h - 14.0f, 40.0f, 12.0f), juce::Justification::centredLeft,
                    true);
    }

    if (rangeTop < -24.0f)
        return;

    auto range = rangeTop - rangeBottom;
    if (range < 1.0f)
        range = 48.0f;
    // One line every 6 dB from -24 up to the top of the range; with a top of 28.8 the last is 24.
    // It uses the same mapping as gainValueToY(), so the labels keep matching the handles while
    // the range adapts.
    for (int d = -24; (float) d <= rangeTop; d += 6)
    {
        const float y = (1.0f - ((float) d - rangeBottom) / range) * h;
        if (y <= 0.0f || y >= h)
            continue;

        g.setColour (text.withAlpha (0.1f));
        g.drawHorizontalLine ((int) y, 0.0f, w);
        g.setColour (text.withAlpha (0.45f));
        g.drawText (juce::String (d), juce::Rectangle<float> (0.0f, y - 14.0f, 18.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}
