#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "EqTestSupport.h"
#include "core/shared/MySharedData.h"
#include "dsp/analysis/SpectrumRange.h"
#include "editors/FFTGraphView.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/QM_Slider.h"

namespace
{
/** An EQ whose bands carry their models' parameters, with bands 1-4 in use at 0 dB, and its graph. */
struct GraphFixture
{
    GraphFixture()
    {
        for (int b = 0; b < TovarelEQAP::numBands; ++b)
        {
            eq.refreshBandParameters (b);
            eq.getBandParameter (b, 1)->setValue (0.5f);
        }
    }

    MidiParam& freq (int band) { return *eq.getBandParameter (band, 0); }
    MidiParam& gain (int band) { return *eq.getBandParameter (band, 1); }
    int bandsInUse() const
    {
        int n = 0;
        for (auto* b : eq.bands)
            n += b->inUse.load() ? 1 : 0;
        return n;
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    TovarelEQAP eq;
    std::unique_ptr<ParaFreqGraph> graph = std::make_unique<ParaFreqGraph> (&eq);
};

/** The points of a path, in order (close-path elements skipped). */
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
    return points;
}
} // namespace

// The wanted range covers +/-24 dB, the summed curve's peak and every band in use (x 1.1), plus a tenth
// of the span. It widens at once; a narrower wanted range waits 30 drawings, then the range moves 10 % of
// the way per drawing.
TEST (ParaFreqGraph, RangeWidensAtOnceAndShrinksAfterItsHold)
{
    GraphFixture f;
    auto& g = *f.graph;

    g.updateRange (0.0f);
    EXPECT_FLOAT_EQ (g.getRangeTop(), 28.8f);
    EXPECT_FLOAT_EQ (g.getRangeBottom(), -24.0f);

    f.gain (0).setValue (1.0f); // +24 dB: 26.4 wanted, plus a tenth of 50.4
    g.updateRange (0.0f);
    EXPECT_NEAR (g.getRangeTop(), 31.44f, 1e-4f);
    EXPECT_EQ (g.getRangeHold(), 30);

    f.gain (0).setValue (0.5f);
    for (int i = 0; i < 30; ++i)
    {
        g.updateRange (0.0f);
        ASSERT_NEAR (g.getRangeTop(), 31.44f, 1e-4f) << "drawing " << i;
    }
    g.updateRange (0.0f);
    EXPECT_NEAR (g.getRangeTop(), 31.44f * 0.9f + 28.8f * 0.1f, 1e-4f);
    for (int i = 0; i < 200; ++i)
        g.updateRange (0.0f);
    EXPECT_FLOAT_EQ (g.getRangeTop(), 28.8f); // snapped once within 0.01 dB

    // A cut below -24 dB widens the bottom; a summed curve above 24 dB the top.
    f.gain (2).setValue (0.0f);
    g.updateRange (30.0f);
    EXPECT_NEAR (g.getRangeBottom(), -26.4f, 1e-4f);
    EXPECT_NEAR (g.getRangeTop(), 30.0f + 5.64f, 1e-4f);

    // A band not in use counts for nothing.
    GraphFixture fresh;
    fresh.eq.bands[0]->inUse = false;
    fresh.gain (0).setValue (0.0f);
    fresh.graph->updateRange (0.0f);
    EXPECT_FLOAT_EQ (fresh.graph->getRangeBottom(), -24.0f);
}

// Drawing runs the range step and gives the difference spectrum the stored range.
TEST (ParaFreqGraph, DrawingSettlesTheRangeAndPassesItToTheDifferenceSpectrum)
{
    RecordingSpectra spectra;
    GraphFixture f;
    TestWindow window (*f.graph, 600, 300);
    window.snapshot();

    EXPECT_FLOAT_EQ (f.graph->getRangeTop(), 28.8f);
    auto* difference = spectra.of (f.eq.differenceAnalyser);
    ASSERT_NE (difference, nullptr);
    EXPECT_TRUE (difference->difference);
    EXPECT_FLOAT_EQ (difference->rangeTop, 28.8f);
    EXPECT_FLOAT_EQ (difference->rangeBottom, -24.0f);
    EXPECT_EQ (difference->size, juce::Point<int> (600, 300));
}

// The y mapping of a gain and its inverse agree over the whole range, for the default and a widened range.
TEST (ParaFreqGraph, GainToPixelAndBack)
{
    GraphFixture f;
    f.graph->setSize (600, 300);
    for (float peak : { 0.0f, 40.0f })
    {
        f.graph->updateRange (peak);
        for (float v = 0.0f; v <= 1.0f; v += 0.125f)
            EXPECT_NEAR (f.graph->yToValue (f.graph->gainValueToY (v)), v, 1e-5f) << peak << " " << v;
    }
    // 0 dB at the fresh range: 28.8 / 52.8 of the height.
    GraphFixture g;
    g.graph->setSize (600, 300);
    g.graph->updateRange (0.0f);
    EXPECT_NEAR (g.graph->gainValueToY (0.5f), 28.8f / 52.8f * 300.0f, 1e-3f);
    EXPECT_FLOAT_EQ (g.graph->yToValue (-50.0f), 1.0f);
    EXPECT_FLOAT_EQ (g.graph->yToValue (500.0f), 0.0f);
}

// A press on band 1's handle selects it and a drag moves its frequency with x and its gain with y, in one
// gesture per parameter that ends with the release.
TEST (ParaFreqGraph, PressOnAHandleSelectsAndDragsThatBand)
{
    GraphFixture f;
    f.graph->setSelectedBand (2);
    TestWindow window (*f.graph, 600, 300);
    window.snapshot();
    GestureSpy spy ({ &f.freq (0), &f.gain (0) });

    const auto handle = f.graph->getBandHandlePosition (0, true);
    const juce::Point<float> target (300.0f, 80.0f);
    window.mouseDown (handle);
    EXPECT_EQ (f.graph->getSelectedBand(), 0);
    EXPECT_EQ (f.eq.selectedBand, 0);
    EXPECT_EQ (f.graph->getXParameter(), &f.freq (0));
    EXPECT_EQ (f.graph->getYParameter(), &f.gain (0));
    EXPECT_TRUE (f.freq (0).isInGesture());

    window.drag (handle, target);
    EXPECT_NEAR (f.freq (0).getValue(), f.graph->xToValue (target.x), 1e-4f);
    EXPECT_NEAR (f.gain (0).getValue(), f.graph->yToValue (target.y), 1e-4f);
    EXPECT_FALSE (f.freq (0).isInGesture());
    EXPECT_FALSE (f.gain (0).isInGesture());
    EXPECT_EQ (spy.begins, spy.ends);
    EXPECT_GE (spy.begins, 2);
}

// The set handle (host values) is hit even when modulation moved the effective handle far away.
TEST (ParaFreqGraph, PressNearTheSetHandleSelectsAModulatedBand)
{
    GraphFixture f;
    f.graph->setSelectedBand (-1);
    TestWindow window (*f.graph, 600, 300);
    window.snapshot();

    f.freq (1).setModulationOffset (0.4f);
    f.freq (1).setNormalisedValue (f.freq (1).getValue(), false); // the effective value takes the offset
    const auto set = f.graph->getBandHandlePosition (1, true);
    const auto moved = f.graph->getBandHandlePosition (1, false);
    ASSERT_GT (set.getDistanceFrom (moved), 100.0f);

    window.mouseDown (set + juce::Point<float> (10.0f, 6.0f));
    EXPECT_EQ (f.graph->getSelectedBand(), 1);
    window.mouseUp (set);
}

// A press on an empty spot selects nothing and neither begins nor ends a gesture on any band parameter,
// before or after a drag across the graph; no value changes.
TEST (ParaFreqGraph, PressThatHitsNoBandTakesNoGesture)
{
    GraphFixture f;
    TestWindow window (*f.graph, 600, 300);
    window.snapshot();
    const auto params = allBandParameters (f.eq);
    std::vector<float> before;
    for (auto* p : params)
        before.push_back (p->getValue());
    GestureSpy spy (params);

    const juce::Point<float> empty (580.0f, 20.0f);
    ASSERT_EQ (f.graph->getSelectedBand(), 0);
    window.drag (empty, { 100.0f, 250.0f });
    window.click (empty);

    EXPECT_EQ (f.graph->getSelectedBand(), -1);
    EXPECT_EQ (spy.begins, 0);
    EXPECT_EQ (spy.ends, 0);
    for (size_t i = 0; i < params.size(); ++i)
        EXPECT_FLOAT_EQ (params[i]->getValue(), before[i]) << params[i]->getName (100);
}

// A double click on an empty spot puts the first free band there (in use, enabled, selected) at the
// clicked frequency and gain; one on a band selects it and adds none; with ten bands nothing happens.
TEST (ParaFreqGraph, DoubleClickMakesABandAtThatFrequencyAndGain)
{
    GraphFixture f;
    TestWindow window (*f.graph, 600, 300);
    window.snapshot();
    const juce::Point<float> spot (450.0f, 60.0f);

    window.doubleClick (spot);
    pumpMessages();
    EXPECT_EQ (f.bandsInUse(), 5);
    EXPECT_TRUE (f.eq.bands[4]->inUse.load());
    EXPECT_TRUE (f.eq.bands[4]->enabled.load());
    EXPECT_NEAR (f.freq (4).getValue(), f.graph->xToValue (spot.x), 1e-4f);
    EXPECT_NEAR (f.gain (4).getValue(), f.graph->yToValue (spot.y), 1e-4f);
    EXPECT_EQ (f.graph->getSelectedBand(), 4);
    EXPECT_EQ (f.eq.selectedBand, 4);
    EXPECT_EQ (f.graph->getXParameter(), &f.freq (4));

    window.doubleClick (f.graph->getBandHandlePosition (1, false));
    EXPECT_EQ (f.graph->getSelectedBand(), 1);
    EXPECT_EQ (f.bandsInUse(), 5);

    for (auto* band : f.eq.bands)
        band->inUse = true;
    window.doubleClick ({ 590.0f, 290.0f });
    EXPECT_EQ (f.bandsInUse(), 10);
}

// Selecting the band already selected does nothing: no change message, no callback.
TEST (ParaFreqGraph, SelectingTheSelectedBandChangesNothing)
{
    GraphFixture f;
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    f.graph->addChangeListener (&counter);
    int callbacks = 0;
    f.graph->onBandSelected = [&] (int) { ++callbacks; };

    f.graph->setSelectedBand (0);
    pumpMessages();
    EXPECT_EQ (counter.count, 0);
    EXPECT_EQ (callbacks, 0);

    f.graph->setSelectedBand (3);
    pumpMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (f.graph->getYParameter(), &f.gain (3));
    f.graph->removeChangeListener (&counter);
}

// Every item of both parameter menus, sub-menu items included, reaches its own parameter: a base key, a
// pitch scale, a beat mode, learning and invert chosen in one menu change that menu's parameter only.
TEST (ParaFreqGraph, EveryMenuItemActsOnItsOwnParameter)
{
    GraphFixture f;
    for (auto* p : { &f.freq (0), &f.gain (0) })
    {
        p->setRangeSet (ParameterValueObject::beatSet, juce::NormalisableRange<float> (0.0f, 1.0f));
        p->setRangeSet (ParameterValueObject::pitchSet, juce::NormalisableRange<float> (0.0f, 1.0f), 0, true);
    }

    const auto built = f.graph->buildParameterMenus();
    ASSERT_FALSE (built.routes.empty());

    // Every selectable item carries a distinct routed id.
    std::set<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (built.menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu == nullptr && item.itemID != 0)
        {
            EXPECT_TRUE (ids.insert (item.itemID).second) << item.text;
            EXPECT_GE (item.itemID, ParaFreqGraph::ParameterMenu::firstRouteId) << item.text;
        }
    }
    EXPECT_EQ (ids.size(), built.routes.size());

    const auto pitchMajor = QM_Slider::pitchBaseId + 2741;
    const auto beatTriplets = QM_Slider::beatBaseId + 4;
    const auto baseKeyD = QM_Slider::baseKeyBaseId + 2;

    struct Case
    {
        const char* name;
        int itemId;
        std::function<bool (MidiParam&)> changed;
    };
    const Case cases[] = {
        { "base key", baseKeyD,
          [] (MidiParam& p) { return p.getValueObject()->getRangeSet (ParameterValueObject::pitchSet).baseKey == 2; } },
        { "pitch scale", pitchMajor, [] (MidiParam& p) { return p.getValueObject()->getPitchMode() == 2741; } },
        { "beat mode", beatTriplets, [] (MidiParam& p) { return p.getValueObject()->getBeatMode() == 4; } },
        { "invert", QM_Slider::invertItemId, [] (MidiParam& p) { return p.isInverted(); } },
        { "learn", MidiLearner::addMidiTriggerId,
          [] (MidiParam& p) { return p.isLearning() || (p.getMaster() != nullptr && p.getMaster()->isLearning()); } },
    };

    for (const auto& c : cases)
    {
        for (const bool second : { false, true })
        {
            GraphFixture g;
            for (auto* p : { &g.freq (0), &g.gain (0) })
            {
                p->setRangeSet (ParameterValueObject::beatSet, juce::NormalisableRange<float> (0.0f, 1.0f));
                p->setRangeSet (ParameterValueObject::pitchSet, juce::NormalisableRange<float> (0.0f, 1.0f), 0, true);
            }
            auto& own = second ? g.gain (0) : g.freq (0);
            auto& other = second ? g.freq (0) : g.gain (0);
            const auto menu = g.graph->buildParameterMenus();

            int result = 0;
            for (size_t i = 0; i < menu.routes.size(); ++i)
                if (menu.routes[i].parameter == &own && menu.routes[i].itemId == c.itemId)
                    result = ParaFreqGraph::ParameterMenu::firstRouteId + (int) i;
            ASSERT_NE (result, 0) << c.name << (second ? " (Y menu)" : " (X menu)");

            const auto otherPitch = other.getValueObject()->getPitchMode();
            ParaFreqGraph::handleRoutedResult (result, menu, g.graph.get());
            EXPECT_TRUE (c.changed (own)) << c.name << (second ? " (Y menu)" : " (X menu)");
            EXPECT_FALSE (c.changed (other)) << c.name << " reached the other parameter";
            EXPECT_EQ (other.getValueObject()->getPitchMode(), otherPitch) << c.name;
            EXPECT_EQ (own.getValueObject()->getPitchMode() == 2741, c.itemId == pitchMajor) << c.name;
        }
    }

    // Dismissed or stale results do nothing.
    ParaFreqGraph::handleRoutedResult (0, built, f.graph.get());
    ParaFreqGraph::handleRoutedResult (ParaFreqGraph::ParameterMenu::firstRouteId + (int) built.routes.size(), built,
                                       f.graph.get());
    // "Mods" without an editor around the graph opens nothing.
    handleParameterMenuResult (QM_Slider::linksItemId, &f.freq (0), f.graph.get());
}

// What the graph draws of each band is the EQ's own curve: for every offered model and each of its modes the
// drawn points are getBandPath's points placed at x = index over the summed curve's span and
// y = (top - dB) / (top - bottom) x height.
TEST (ParaFreqGraph, DrawnCurvesAreTheEqsCurvesForEveryModelAndMode)
{
    GraphFixture f;
    for (int b = 1; b < TovarelEQAP::numBands; ++b)
        f.eq.bands[b]->inUse = false;
    f.graph->setSelectedBand (0);
    TestWindow window (*f.graph, 500, 250);

    const int plain[] = { 1, 2, 3, 4, 5, 6, 7 };
    const int morph[] = { 9, 10, 11 };
    for (const int type : { 13, 1, 2, 7, 11, 12, 15, 9, 10, 8, 14, 16 })
    {
        f.eq.setBandTopology (0, type, true);
        const bool morphing = type == 14;
        for (const int mode : morphing ? std::vector<int> (std::begin (morph), std::end (morph))
                                       : std::vector<int> (std::begin (plain), std::end (plain)))
        {
            f.eq.setFilterMode (0, mode);
            f.eq.bands[0]->responseDirty = true;
            window.snapshot (0);
            const auto expected = pointsOf (f.eq.getBandPath (0));
            const auto summed = f.eq.getBandPath (-1).getBounds();
            const auto drawn = pointsOf (f.graph->getDrawnCurve (0));
            ASSERT_EQ (drawn.size(), expected.size()) << "type " << type << " mode " << mode;
            ASSERT_GT (expected.size(), 200u);

            const float top = f.graph->getRangeTop(), bottom = f.graph->getRangeBottom();
            for (size_t k = 0; k < expected.size(); ++k)
            {
                const float x = (expected[k].x - summed.getX()) / summed.getWidth() * 500.0f;
                const float y = (top - expected[k].y) / (top - bottom) * 250.0f;
                ASSERT_NEAR (drawn[k].x, x, 1e-2f) << "type " << type << " mode " << mode << " point " << k;
                ASSERT_NEAR (drawn[k].y, y, 1e-2f) << "type " << type << " mode " << mode << " point " << k;
            }
        }
    }
}

// A spectrum frame is drawn over a copy of the curves' picture; the curves are drawn again only when they
// change. A band moved while the spectra run shows at once: its curve is the EQ's and the picture equals
// that of a graph drawing the same EQ for the first time. Options applied again give back the highlight.
TEST (ParaFreqGraph, SpectrumFramesReuseTheCurvesUntilABandChanges)
{
    RecordingSpectra spectra;
    GraphFixture f;
    f.graph->setSelectedBand (0);
    TestWindow window (*f.graph, 500, 250);
    window.snapshot();
    auto* output = spectra.of (f.eq.outputAnalyser);
    ASSERT_TRUE (output != nullptr && output->running);

    const int curves = f.graph->getCurvePictures();
    ASSERT_GT (curves, 0);
    for (int i = 0; i < 5; ++i)
    {
        const int draws = output->draws;
        ++output->frames;
        window.snapshot (0);
        EXPECT_GT (output->draws, draws) << "frame " << i;
    }
    EXPECT_EQ (f.graph->getCurvePictures(), curves);

    f.gain (0).setValue (0.8f);
    f.freq (0).setValue (0.3f);
    ++output->frames;
    window.snapshot (0);
    EXPECT_GT (f.graph->getCurvePictures(), curves);

    auto expected = f.eq.getBandPath (0);
    expected.applyTransform (f.graph->getCurveTransform());
    EXPECT_TRUE (pointsOf (f.graph->getDrawnCurve (0)) == pointsOf (expected)) << "the drawn curve is the EQ's";

    // Options applied again replace the views' fills, the selected band's highlight among them: it comes back.
    const int highlights = output->highlights;
    f.graph->applySpectrumOptions (f.graph->spectrumOptions.displayType, f.graph->spectrumOptions.colourMode);
    ++output->frames;
    window.snapshot (0);
    EXPECT_GT (output->highlights, highlights);

    const auto picture = window.snapshot();
    ParaFreqGraph fresh (&f.eq);
    TestWindow freshWindow (fresh, 500, 250);
    freshWindow.snapshot();
    EXPECT_FLOAT_EQ (fresh.getRangeTop(), f.graph->getRangeTop());
    EXPECT_EQ (picture.changedPixels (freshWindow.snapshot(), {}, 0), 0);
}

// The spectra follow the options: fade bases per display type, the selected band's highlight at its handle
// with a width from its slope, and the three choices round-trip through the EQ's settings.
TEST (ParaFreqGraph, SpectrumOptionsAndTheirStoredViewState)
{
    RecordingSpectra spectra;
    auto shared = MySharedData::getInstance();
    TovarelEQAP eq;
    for (int b = 0; b < TovarelEQAP::numBands; ++b)
        eq.refreshBandParameters (b);

    {
        ParaFreqGraph graph (&eq);
        EXPECT_EQ (graph.spectrumOptions.displayType, 1);
        EXPECT_EQ (graph.spectrumOptions.colourMode, 2);
        EXPECT_EQ (graph.spectrumOptions.lengthChoice, 1);
        EXPECT_EQ (eq.outputAnalyser.fftSize.load(), 8192); // 100 ms at 44.1 kHz

        auto* in = spectra.of (eq.inputAnalyser);
        auto* out = spectra.of (eq.outputAnalyser);
        auto* diff = spectra.of (eq.differenceAnalyser);
        ASSERT_TRUE (in != nullptr && out != nullptr && diff != nullptr);
        EXPECT_FLOAT_EQ (in->fadeBase, 0.0f);
        EXPECT_FLOAT_EQ (out->fadeBase, 0.5f);

        TestWindow window (graph, 600, 300);
        window.snapshot();
        EXPECT_GT (in->draws + out->draws, 0);
        EXPECT_EQ (diff->draws, 0);
        ASSERT_GT (out->highlights, 0);
        const auto handle = graph.getBandHandlePosition (0, false);
        EXPECT_NEAR (out->highlightCentre, handle.x / 600.0f, 1e-4f);
        const float slope = eq.bands[0]->getAppliedOrder();
        EXPECT_NEAR (out->highlightHalfWidth, (1.0f - slope / 12.0f * 0.125f) * 0.25f + 0.07f, 1e-5f);

        graph.applySpectrumOptions (2, 0);
        EXPECT_FLOAT_EQ (diff->fadeBase, 0.85f);
        EXPECT_EQ (diff->options[0], 2);
        window.snapshot();
        EXPECT_GT (diff->draws, 0);

        // The "fft" button shows only on a graph higher than 100 px.
        EXPECT_TRUE (graph.optionsButton.isVisible());
        graph.setSize (600, 100);
        EXPECT_FALSE (graph.optionsButton.isVisible());
        graph.spectrumOptions.lengthChoice = 2;
    }

    const auto settings = eq.getSettingsTree();
    EXPECT_EQ ((int) settings.getProperty ("fft_display"), 2);
    EXPECT_EQ ((int) settings.getProperty ("fft_color"), 0);
    EXPECT_EQ ((int) settings.getProperty ("fft_length"), 2);

    ParaFreqGraph reopened (&eq);
    EXPECT_EQ (reopened.spectrumOptions.displayType, 2);
    EXPECT_EQ (reopened.spectrumOptions.colourMode, 0);
    EXPECT_EQ (eq.outputAnalyser.fftSize.load(), 16384); // 250 ms

    // A stored length outside the three choices still gives the analysers a length.
    eq.getSettingsTree().setProperty ("fft_length", 7, nullptr);
    ParaFreqGraph odd (&eq);
    EXPECT_EQ (eq.outputAnalyser.fftSize.load(), 8192);
}

// Without hooks the graph shows the EQ's own spectra: a noise run paints them behind the curves, and the
// options panel's buttons reach the graph (display type) and all three analysers (length).
TEST (ParaFreqGraph, ShowsTheEqsSpectraAndItsOptionsPanelDrivesThem)
{
    ParaFreqGraph::setSpectrumHooks ({});
    GraphFixture f;
    f.graph->applySpectrumOptions (0, 0); // output spectrum in rainbow colours
    ASSERT_NE (f.graph->getOutputView(), nullptr);
    ASSERT_NE (f.graph->getDifferenceView(), nullptr);
    TestWindow window (*f.graph, 600, 300);
    const auto quiet = window.snapshot();

    {
        ProcessDriver driver (f.eq, 48000.0, 480, ProcessDriver::noise (0.5f, 5));
        driver.start();
        ASSERT_TRUE (driver.waitForBlocks (30));
        pumpMessageLoop (300);
        const auto loud = window.snapshot();
        // The spectrum fills the graph's lower part; the curves and handles alone change nothing there.
        EXPECT_GT (loud.changedPixels (quiet, { 0, 200, 600, 100 }), 2000);
        EXPECT_TRUE (driver.stop());
    }

    auto* options = dynamic_cast<FFTGraphView::GraphOptions*> (f.graph->getOptionsPanel());
    ASSERT_NE (options, nullptr);
    EXPECT_EQ (options->displayType, 0);
    options->lengthButtons[2]->triggerClick();
    options->typeButtons[2]->triggerClick();
    pumpMessageLoop (50);
    EXPECT_EQ (f.graph->spectrumOptions.lengthChoice, 2);
    EXPECT_EQ (f.graph->spectrumOptions.displayType, 2);
    for (auto* analyser : { &f.eq.inputAnalyser, &f.eq.outputAnalyser, &f.eq.differenceAnalyser })
        EXPECT_EQ (analyser->fftSize.load(), 16384); // 250 ms at 48 kHz
}

// Only the spectra that the display type shows run, and only while the graph is showing: a view not shown
// has no render thread and makes no picture, so its analyser is never asked for a spectrum. The options
// panel's type buttons move the threads; hiding the graph or a parent stops them all; a graph that goes
// stops its threads well within their time-out.
TEST (ParaFreqGraph, RunsOnlyTheSpectraItShows)
{
    ParaFreqGraph::setSpectrumHooks ({});
    GraphFixture f;
    auto& g = *f.graph;
    using Running = std::array<bool, 3>;
    const auto running = [&g]
    {
        return Running { g.getInputView()->isRunning(), g.getOutputView()->isRunning(),
                         g.getDifferenceView()->isRunning() };
    };
    const auto waitForFrames = [] (SpectrumLayer& view)
    {
        pumpMessageLoopUntil ([&view] { return view.getFramesRendered() > 0; });
        return view.getFramesRendered();
    };

    pumpMessageLoop (50);
    EXPECT_EQ (running(), (Running { false, false, false })) << "not on screen";

    // Small, so the paints of a busy test machine stay cheap.
    juce::Component holder;
    holder.setSize (240, 120);
    g.setBounds (holder.getLocalBounds());
    holder.addAndMakeVisible (g);
    TestWindow window (holder, 240, 120);
    EXPECT_EQ (running(), (Running { true, true, false })) << "In/Out";

    ProcessDriver driver (f.eq, 48000.0, 480, ProcessDriver::noise (0.5f, 5));
    driver.start();
    ASSERT_TRUE (driver.waitForBlocks (30));
    EXPECT_GT (waitForFrames (*g.getOutputView()), 0);
    EXPECT_EQ (g.getDifferenceView()->getFramesRendered(), 0);

    auto* options = dynamic_cast<FFTGraphView::GraphOptions*> (g.getOptionsPanel());
    ASSERT_NE (options, nullptr);
    const struct
    {
        int type;
        Running shown;
    } switches[] = { { 2, { false, false, true } }, { 0, { false, true, false } }, { 1, { true, true, false } } };
    for (const auto& row : switches)
    {
        options->typeButtons[row.type]->triggerClick();
        pumpMessageLoop (50);
        EXPECT_EQ (g.spectrumOptions.displayType, row.type);
        EXPECT_EQ (running(), row.shown) << "type " << row.type;
    }

    // A stopped view makes no more pictures while the audio goes on.
    options->typeButtons[2]->triggerClick();
    pumpMessageLoop (50);
    const int outputFrames = g.getOutputView()->getFramesRendered();
    EXPECT_GT (waitForFrames (*g.getDifferenceView()), 0);
    pumpMessageLoop (200);
    EXPECT_EQ (g.getOutputView()->getFramesRendered(), outputFrames);

    g.setVisible (false);
    EXPECT_EQ (running(), (Running { false, false, false })) << "graph hidden";
    g.setVisible (true);
    EXPECT_EQ (running(), (Running { false, false, true }));
    holder.setVisible (false);
    EXPECT_EQ (running(), (Running { false, false, false })) << "parent hidden";
    holder.setVisible (true);
    EXPECT_EQ (running(), (Running { false, false, true }));

    EXPECT_TRUE (driver.stop());
    const auto before = juce::Time::getMillisecondCounter();
    f.graph.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, (juce::uint32) FFTGraphView::stopTimeoutMs);
}
