#include <gtest/gtest.h>

#include "EqTestSupport.h"
#include "core/modulation/AutoMod.h"
#include "core/shared/MySharedData.h"
#include "editors/TovarelEditor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"

namespace
{
/** An EQ whose bands carry their models' parameters and its editor on screen, its band panel shown. */
struct EditorFixture
{
    /** showBandPanel false: no change message of the EQ is sent, so the band panel stays hidden. */
    explicit EditorFixture (bool showBandPanel = true)
    {
        if (! showBandPanel)
            return;
        for (int b = 0; b < TovarelEQAP::numBands; ++b)
            eq.refreshBandParameters (b);
        pumpMessages();
    }

    TovarelEditor::FilterBandControls& panel() { return editor->bandControls; }
    /** A point on a child of the band panel, in editor coordinates. */
    juce::Point<float> onPanel (juce::Component& child)
    {
        return editor->getLocalPoint (&child, child.getLocalBounds().getCentre()).toFloat();
    }
    /** The summed curve's highest level in dB after a refresh at the graph's width. */
    float summedPeakDb()
    {
        eq.refreshResponseCurve (editor->graph.getWidth());
        return eq.getBandPath (-1).getBounds().getBottom();
    }

    // The band tests need no spectra: recording layers keep render threads off a loaded test machine.
    RecordingSpectra spectra;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    TovarelEQAP eq;
    std::unique_ptr<TovarelEditor> editor = std::make_unique<TovarelEditor> (&eq);
    TestWindow window { *editor, 800, 400 };
};

std::vector<int> modeIds (QM_IconComboBox& combo)
{
    std::vector<int> ids;
    for (int i = 0; i < combo.getNumItems(); ++i)
        ids.push_back (combo.getItemId (i));
    return ids;
}
} // namespace

// A fresh editor keeps the band panel hidden until the first change message once it is on screen; the
// panel then sits 4 px from the bottom-left corner showing band 1 (parameters 2..5).
TEST (TovarelEditor, BandPanelAppearsAtTheBottomLeftWithBandOne)
{
    EditorFixture f (false);
    EXPECT_FALSE (f.panel().isVisible());
    EXPECT_EQ (f.editor->getShownBand(), -1);

    f.eq.sendChangeMessage();
    pumpMessages();
    EXPECT_TRUE (f.panel().isVisible());
    EXPECT_EQ (f.panel().getBounds(), juce::Rectangle<int> (4, 400 - 80 - 4, 220, 80));
    EXPECT_EQ (f.editor->getShownBand(), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (f.panel().getKnob (k).getParameter(), f.eq.getParam (2 + k)) << k;

    // Its layout: switches across the top, the four knobs below.
    EXPECT_EQ (f.panel().enableButton.getBounds(), juce::Rectangle<int> (4, 6, 20, 20));
    EXPECT_EQ (f.panel().topologyCombo.getBounds(), juce::Rectangle<int> (28, 6, 88, 20));
    EXPECT_EQ (f.panel().modeCombo.getBounds(), juce::Rectangle<int> (120, 6, 30, 20));
    EXPECT_EQ (f.panel().channelButton.getBounds(), juce::Rectangle<int> (154, 6, 20, 20));
    EXPECT_EQ (f.panel().removeButton.getBounds(), juce::Rectangle<int> (200, 3, 17, 17));
    EXPECT_EQ (f.panel().getKnob (3).getBounds(), juce::Rectangle<int> (148, 28, 44, 44));

    // A band picked on the graph moves the panel's knobs to it.
    f.window.click (f.editor->graph.getBandHandlePosition (2, true));
    pumpMessages();
    EXPECT_EQ (f.editor->getShownBand(), 2);
    EXPECT_EQ (f.panel().getKnob (0).getParameter(), f.eq.getBandParameter (2, 0));
    EXPECT_EQ (f.panel().getKnob (3).getParameter(), f.eq.getBandParameter (2, 3));
}

// The mode list follows the model: the morphing model offers its three modes (a plain mode such as Peak moves
// to "LP-BP-HP"), every other model the seven plain ones (a morph mode moves to "LP"); choosing a model
// returns the band's parameters to that model's defaults.
TEST (TovarelEditor, ModeListFollowsTheChosenModel)
{
    EditorFixture f;
    auto& panel = f.panel();
    const std::vector<int> plain { 1, 2, 3, 4, 7, 5, 6 }, morph { 9, 10, 11 };
    ASSERT_EQ (f.eq.bands[0]->getFilterMode(), FilterMode::Peak);
    EXPECT_EQ (panel.topologyCombo.getSelectedId(), 14);
    EXPECT_EQ (modeIds (panel.modeCombo), plain);

    f.eq.getBandParameter (0, 2)->setNormalisedValue (0.9f, false);
    for (const auto& [text, type] : TovarelEditor::FilterBandControls::topologies)
    {
        const int modeBefore = f.eq.bands[0]->getFilterMode();
        panel.topologyCombo.setSelectedId (type + 1, juce::sendNotificationSync);
        pumpMessages();

        const bool morphing = type == 14;
        EXPECT_EQ (modeIds (panel.modeCombo), morphing ? morph : plain) << text;
        EXPECT_EQ (panel.getShownTopology(), type) << text;
        const int modeNow = f.eq.bands[0]->getFilterMode();
        EXPECT_EQ (panel.modeCombo.getSelectedId(), modeNow) << text;
        const auto ids = modeIds (panel.modeCombo);
        const bool kept = std::find (ids.begin(), ids.end(), modeBefore) != ids.end();
        EXPECT_EQ (modeNow, kept ? modeBefore : (morphing ? 9 : 1)) << text;
        EXPECT_EQ (toInt (f.eq.bands[0]->getEffectiveType()), type) << text;
    }

    // Metamorph after a plain mode: LP-BP-HP, and its own defaults on the four knobs.
    panel.topologyCombo.setSelectedId (14, juce::sendNotificationSync); // Modern
    panel.modeCombo.setSelectedId (FilterMode::Peak);
    panel.onFilterModeChanged();
    pumpMessages();
    f.eq.getBandParameter (0, 2)->setNormalisedValue (0.9f, false);
    panel.topologyCombo.setSelectedId (15, juce::sendNotificationSync); // Metamorph
    pumpMessages();
    EXPECT_EQ (panel.modeCombo.getSelectedId(), FilterMode::LPBPHP);
    EXPECT_EQ (f.eq.bands[0]->getFilterMode(), FilterMode::LPBPHP);
    const auto info = CreativeFilter::getParameterInfoForType (2, 14, FilterMode::LPBPHP);
    EXPECT_NEAR (f.eq.getBandParameter (0, 2)->getCurrentValue(), info.defaultValue, 0.01f * (info.max - info.min));
    EXPECT_EQ (panel.getKnob (2).getParameter(), f.eq.getBandParameter (0, 2));
    EXPECT_TRUE (panel.getKnob (2).getParameter()->getShortName().startsWith (info.name));

    // A mode chosen in the list reaches the band.
    panel.modeCombo.setSelectedIndex (2);
    EXPECT_EQ (f.eq.bands[0]->getFilterMode(), FilterMode::LSPeakHS);
}

// The channel button cycles left only, right only, both; the summed curve leaves out a band that runs on one
// channel.
TEST (TovarelEditor, ChannelButtonCyclesAndTheSummedCurveDropsAOneChannelBand)
{
    EditorFixture f;
    for (int b = 1; b < TovarelEQAP::numBands; ++b)
        f.eq.bands[b]->inUse = false;
    f.eq.getBandParameter (0, 1)->setNormalisedValue (0.75f, false); // +12 dB peak
    f.eq.refreshBandParameters (0);
    f.eq.bands[0]->responseDirty = true;
    ASSERT_GT (f.summedPeakDb(), 10.0f);

    struct Step
    {
        int mode;
        bool left, right;
    };
    const Step steps[] = { { 0, true, false }, { 1, false, true }, { 2, true, true }, { 0, true, false } };
    for (const auto& step : steps)
    {
        f.window.click (f.onPanel (f.panel().channelButton));
        EXPECT_EQ (f.panel().channelButton.mode, step.mode);
        EXPECT_EQ (f.eq.bands[0]->useLeft.load(), step.left) << step.mode;
        EXPECT_EQ (f.eq.bands[0]->useRight.load(), step.right) << step.mode;
        EXPECT_FALSE (f.panel().channelButton.getToggleState());
        if (step.mode == 2)
            EXPECT_GT (f.summedPeakDb(), 10.0f);
        else
            EXPECT_NEAR (f.summedPeakDb(), 0.0f, 0.01f) << step.mode;
    }
}

// The enable switch turns the band off and on; "X" takes it off the graph, removes the modulation links to
// its four parameters (and only those) and keeps the selection on it; a double click brings a band back.
TEST (TovarelEditor, EnableAndRemoveTheBand)
{
    EditorFixture f;
    auto mod = f.eq.addMod (AutoMod::waveGenType);
    ASSERT_NE (mod, nullptr);
    mod->addLink (f.eq.getBandParameter (0, 1), 0.5f);
    mod->addLink (f.eq.getBandParameter (0, 3), 0.5f);
    mod->addLink (f.eq.getBandParameter (1, 1), 0.5f);

    ASSERT_TRUE (f.panel().enableButton.getToggleState());
    f.window.click (f.onPanel (f.panel().enableButton));
    EXPECT_FALSE (f.eq.bands[0]->enabled.load());
    f.window.click (f.onPanel (f.panel().enableButton));
    EXPECT_TRUE (f.eq.bands[0]->enabled.load());

    f.window.click (f.onPanel (f.panel().removeButton));
    EXPECT_FALSE (f.eq.bands[0]->inUse.load());
    EXPECT_TRUE (f.eq.bands[0]->enabled.load());
    EXPECT_EQ (f.eq.selectedBand, 0);
    EXPECT_EQ (mod->getNumLinks(), 1);
    EXPECT_TRUE (mod->hasLinkToStore (f.eq.getBandParameter (1, 1)->getValueObject()));

    f.window.doubleClick ({ 100.0f, 100.0f });
    EXPECT_TRUE (f.eq.bands[0]->inUse.load());
}

// The panel drags by its background and keeps 20 px on screen at the left, top and bottom and 50 px at the
// right of the editor.
TEST (TovarelEditor, BandPanelDragsWithinItsLimits)
{
    EditorFixture f;
    auto& panel = f.panel();
    // Between the enable button and the model list, above the row: on screen wherever the panel stops.
    const auto grip = [&] { return f.editor->getLocalPoint (&panel, juce::Point<int> (26, 3)).toFloat(); };

    f.window.drag (grip(), grip() + juce::Point<float> (100.0f, -100.0f));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (104, 216));

    f.window.drag (grip(), grip() + juce::Point<float> (2000.0f, 2000.0f));
    EXPECT_EQ (panel.getX(), 800 - 50);
    EXPECT_EQ (panel.getY(), 400 - 20);

    f.window.drag (grip(), grip() + juce::Point<float> (-3000.0f, -3000.0f));
    EXPECT_EQ (panel.getX(), 20 - 220);
    EXPECT_EQ (panel.getY(), 20 - 80);
}

// ">>" reads ">>" while off; the first press keeps the text and widens the right column from 24 to 70 px by a
// fifth of the remaining distance per tick; the second shows "<<" and narrows it back.
TEST (TovarelEditor, ExpandButtonAnimatesTheRightColumn)
{
    EditorFixture f;
    auto& button = f.editor->expandButton;
    EXPECT_EQ (button.getButtonText(), ">>");
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (f.editor->graph.getWidth(), 800 - 24 - 4);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (776, 380, 20, 20));

    f.window.click (button.getBounds().getCentre().toFloat());
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (button.getButtonText(), ">>");
    EXPECT_FLOAT_EQ (f.editor->getColumnTarget(), 70.0f);
    EXPECT_TRUE (f.editor->isTimerRunning());
    EXPECT_EQ (f.editor->getTimerInterval(), 1000 / 60);

    f.editor->stopTimer();
    const float start = f.editor->getColumnWidth();
    f.editor->timerCallback();
    EXPECT_NEAR (f.editor->getColumnWidth(), start + (70.0f - start) * 0.2f, 1e-4f);
    for (int i = 0; i < 40; ++i)
        f.editor->timerCallback();
    EXPECT_FLOAT_EQ (f.editor->getColumnWidth(), 70.0f);
    EXPECT_FALSE (f.editor->isTimerRunning());
    EXPECT_EQ (f.editor->graph.getWidth(), 800 - 70 - 4);
    EXPECT_EQ (f.editor->mixKnob.getBounds(), juce::Rectangle<int> (730, 0, 66, 80));
    EXPECT_EQ (f.editor->outputMeter.getBounds(), juce::Rectangle<int> (730, 84, 66, 160));
    EXPECT_EQ (f.editor->getLimiterArea(), juce::Rectangle<int> (730, 248, 66, 132));

    f.window.click (f.editor->expandButton.getBounds().getCentre().toFloat());
    EXPECT_EQ (button.getButtonText(), "<<");
    EXPECT_FLOAT_EQ (f.editor->getColumnTarget(), 24.0f);
    f.editor->stopTimer();
    for (int i = 0; i < 40; ++i)
        f.editor->timerCallback();
    EXPECT_FLOAT_EQ (f.editor->getColumnWidth(), 24.0f);
    EXPECT_EQ (f.editor->graph.getWidth(), 800 - 24 - 4);
}

// The right column's limiter strip sits under the meter and edits the EQ's own output limiter (the one its
// audio runs through), not the base's, and shows that limiter's settings.
TEST (TovarelEditor, LimiterStripEditsTheEqsOwnLimiter)
{
    EditorFixture f;
    auto& strip = f.editor->limiterControl;
    EXPECT_TRUE (strip.isShowing());
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (776, 248, 20, 132));

    // A restored state reaches the strip.
    juce::ValueTree state ("EQ");
    f.eq.saveExtraState (state);
    state.setProperty ("limThreshold", -9.0f, nullptr);
    f.eq.loadExtraState (state);
    pumpMessages();
    EXPECT_DOUBLE_EQ (strip.ceilingSlider.getValue(), -9.0);

    strip.ceilingSlider.setValue (-4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.eq.limiter.getThreshold(), -4.0f);
    strip.enableButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (f.eq.limiter.isEnabled(), strip.enableButton.getToggleState());
}

// Below 790 x 390 the graph covers the editor alone.
TEST (TovarelEditor, SmallEditorShowsOnlyTheGraph)
{
    EditorFixture f;
    f.editor->setSize (789, 400);
    EXPECT_EQ (f.editor->graph.getBounds(), juce::Rectangle<int> (0, 0, 789, 400));
    f.editor->setSize (800, 389);
    EXPECT_EQ (f.editor->graph.getBounds(), juce::Rectangle<int> (0, 0, 800, 389));
    f.editor->setSize (800, 400);
    EXPECT_EQ (f.editor->graph.getBounds(), juce::Rectangle<int> (0, 0, 772, 400));
}

// The band picker lists the ten bands, ticks the selected one, shows a switched-off band almost grey, and
// selects the band chosen.
TEST (TovarelEditor, BandPickerMenu)
{
    EditorFixture f;
    f.eq.bands[1]->enabled = false;
    const auto menu = f.editor->bandSelector.buildBandMenu();
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++count)
    {
        const auto& item = it.getItem();
        EXPECT_EQ (item.itemID, count + 1);
        EXPECT_EQ (item.text, juce::String (count + 1));
        EXPECT_EQ (item.isTicked, count == 0);
        const auto colour = f.eq.bands[count]->colour;
        const bool on = f.eq.bands[count]->enabled.load(); // bands 1, 3, 4 are on; 2 and 5-10 off
        EXPECT_EQ (on, count == 0 || count == 2 || count == 3) << count;
        EXPECT_EQ (item.colour, on ? colour : colour.withMultipliedSaturation (0.05f)) << count;
        EXPECT_NE (item.image, nullptr); // every band starts in Peak mode
    }
    EXPECT_EQ (count, 10);
    EXPECT_FALSE (f.editor->bandSelector.isVisible());
}

// The output meter reads the EQ's output strip while it runs and carries the "Post Gain" slider.
TEST (TovarelEditor, OutputMeterShowsTheRunningEq)
{
    EditorFixture f;
    ASSERT_NE (f.editor->outputMeter.getSlider(), nullptr);
    EXPECT_EQ (f.editor->outputMeter.getSlider()->getName().isNotEmpty(), true);

    f.editor->outputMeter.readChannel (0);
    ProcessDriver driver (f.eq, 48000.0, 480, ProcessDriver::sine (200.0, 0.5f, 48000.0));
    driver.start();
    ASSERT_TRUE (driver.waitForBlocks (30));
    driver.stop();
    const auto reading = f.editor->outputMeter.readChannel (0);
    EXPECT_GT (reading.rms, 0.3f);
}

// The EQ's editor hooks: its panel is this editor, wrapped in the editor shell.
TEST (TovarelEditor, EditorHooksMakeThePanel)
{
    auto shared = MySharedData::getInstance();
    TovarelEQAP eq;
    std::unique_ptr<juce::Component> panel (eq.createUIComponent());
    auto* editor = dynamic_cast<TovarelEditor*> (panel.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "Para EQ UI");
    EXPECT_TRUE ((bool) editor->getProperties()["miniview"]);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 400);

    std::unique_ptr<juce::AudioProcessorEditor> shell (eq.createEditor());
    auto* wrapped = dynamic_cast<AP_Editor*> (shell.get());
    ASSERT_NE (wrapped, nullptr);
    EXPECT_NE (dynamic_cast<TovarelEditor*> (wrapped->getPanel()), nullptr);
}

// A picture of three bands of different models: their handles and curves are drawn in their colours, a
// switched-off band in grey with no curve.
TEST (TovarelEditor, SnapshotShowsTheBandsOfThreeModels)
{
    EditorFixture f;
    f.eq.setBandTopology (1, 11, true); // Vintage Ladder
    f.eq.setFilterMode (1, FilterMode::LP);
    f.eq.setBandTopology (2, 14, true); // Metamorph
    f.eq.setFilterMode (2, FilterMode::LPBPHP);
    f.eq.getBandParameter (0, 1)->setNormalisedValue (0.7f, false);
    f.eq.getBandParameter (1, 1)->setNormalisedValue (0.4f, false); // the handle inside the picture
    f.eq.bands[3]->enabled = false;
    for (auto* band : f.eq.bands)
        band->responseDirty = true;

    f.panel().setTopLeftPosition (560, 4); // clear of the handles
    for (int i = 0; i < 4; ++i)
        f.window.snapshot();
    const auto picture = f.window.snapshot();
    picture.savePng (snapshotFolder().getChildFile ("tovarel-editor-three-models.png"));

    for (int b = 0; b < 4; ++b)
    {
        const auto handle = f.editor->graph.getBandHandlePosition (b, false).toInt();
        const auto mean = picture.meanColour (juce::Rectangle<int> (3, 3).withCentre (handle));
        const auto colour = f.eq.bands[b]->colour;
        if (b == 3)
            EXPECT_LT (mean.getSaturation(), 0.2f) << "band " << b;
        else
            EXPECT_LT (std::abs (mean.getHue() - colour.getHue()), 0.1f) << "band " << b;
    }

    // The selected band's curve shows over the background: its filled area differs from an empty graph.
    EditorFixture empty;
    for (auto* band : empty.eq.bands)
        band->inUse = false;
    for (int i = 0; i < 4; ++i)
        empty.window.snapshot();
    EXPECT_GT (picture.changedPixels (empty.window.snapshot(), { 0, 0, 772, 400 }), 5000);
}
