#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "EditorTestHelpers.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "editors/CompressorUI.h"
#include "editors/TransferCurve.h"
#include "processors/CompressorProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/NameAndValueLabel.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
using CP = CompressorProcessor;

/** A compressor whose panel starts with both views closed (the settings tree outlives panels). */
struct PanelFixture
{
    PanelFixture()
    {
        auto settings = compressor.getSettingsTree();
        for (auto* key : { "viewRespOpts", "viewHistFull", "viewInOpts" })
            settings.removeProperty (key, nullptr);
        pumpMessageLoop (20); // the change messages of the processor's construction
    }

    /** A new panel, on screen at its own size. */
    void open (int w = CompressorUI::defaultWidth, int h = CompressorUI::defaultHeight)
    {
        window.reset();
        panel.reset (dynamic_cast<CompressorUI*> (compressor.createUIComponent()));
        ASSERT_NE (panel, nullptr);
        window = std::make_unique<TestWindow> (*panel, w, h);
        ASSERT_TRUE (window->hasPeer());
    }

    void close()
    {
        window.reset();
        panel.reset();
    }

    void click (juce::Component& c)
    {
        ASSERT_TRUE (c.isShowing()) << c.getName();
        window->click (panel->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat());
    }

    ~PanelFixture() { close(); }

    CompressorProcessor compressor;
    std::unique_ptr<CompressorUI> panel;
    std::unique_ptr<TestWindow> window;
};

bool shows (juce::Component& c)
{
    return c.isVisible() && ! c.getBounds().isEmpty();
}
} // namespace

// Below 715 x 520 only the history shows (shifted left past its label strip) with the transfer curve
// from the history's 0 dB line down; from 715 x 520 on the full layout places the meters and knobs.
TEST (CompressorUI, CompactAndFullThresholds)
{
    PanelFixture f;
    f.open();
    auto& p = *f.panel;

    struct Row
    {
        int w, h;
        bool compact;
    };
    for (const auto& r : { Row { 714, 520, true }, Row { 715, 519, true }, Row { 715, 520, false },
                           Row { 600, 400, true }, Row { 900, 640, false } })
    {
        SCOPED_TRACE (juce::String (r.w) + " x " + juce::String (r.h));
        p.setSize (r.w, r.h);
        if (r.compact)
        {
            EXPECT_EQ (p.historyGraph.getBounds(), juce::Rectangle<int> (-17, 0, r.w + 17, r.h));
            const int y0 = (int) p.historyGraph.levelToY (0.0f);
            EXPECT_EQ (p.getTransferCurve().getBounds(), juce::Rectangle<int> (0, y0, r.w, r.h - y0));
            EXPECT_TRUE (p.getTransferCurve().isVisible());
            // In front of everything the full layout placed.
            EXPECT_EQ (p.getIndexOfChildComponent (&p.getTransferCurve()), p.getNumChildComponents() - 1);
        }
        else
        {
            const double c = r.w / 12.0, e = 2.0 * c / 3.0, q = (c - e) / 2.0;
            EXPECT_EQ (p.historyGraph.getBounds(), juce::Rectangle<int> ((int) c, 0, (int) (r.w - 2 * c), r.h));
            EXPECT_EQ (p.inputMeter.getBounds(), juce::Rectangle<int> ((int) q, 4, (int) e, r.h / 2));
            EXPECT_EQ (p.outputMeter.getX(), (int) (r.w - e - q));
            EXPECT_FALSE (p.getTransferCurve().isVisible());
            EXPECT_TRUE (shows (p.getKnob (CP::thresholdIndex)));
        }
    }

    // Nothing is laid out below 150 x 100: the last bounds stay.
    const auto before = p.historyGraph.getBounds();
    p.setSize (149, 400);
    EXPECT_EQ (p.historyGraph.getBounds(), before);
}

// The 715 x 520 layout of each view, element by element.
TEST (CompressorUI, LayoutOfTheViews)
{
    PanelFixture f;
    f.open();
    auto& p = *f.panel;
    const auto knob = [&p] (int i) { return p.getKnob (i).getBounds(); };

    // History only: v = (595 + 520) / 12 = 92, yk = 520 - 92 - 4 = 424, m = 357.
    EXPECT_EQ (knob (CP::thresholdIndex), juce::Rectangle<int> (173, 424, 92, 92));
    EXPECT_EQ (knob (CP::ratioIndex), juce::Rectangle<int> (265, 424, 92, 92));
    EXPECT_EQ (knob (CP::attackIndex), juce::Rectangle<int> (357, 424, 92, 82));
    EXPECT_EQ (knob (CP::releaseIndex), juce::Rectangle<int> (430, 424, 92, 82));
    EXPECT_EQ (p.autoReleaseButton.getBounds(), juce::Rectangle<int> (453, 503, 46, 15));
    // The auto-release switch names itself in full where that fits and by its short name where not.
    const auto switchName = [&p]
    {
        auto& button = p.autoReleaseButton;
        const auto name = button.getShownName();
        EXPECT_LE (button.getNameFont().getStringWidthFloat (name), (float) button.getWidth() - 3.0f) << name;
        return name;
    };
    EXPECT_EQ (switchName(), "AutoRelease");
    EXPECT_EQ (p.responseButton.getBounds(), juce::Rectangle<int> (29, 476, 24, 20));
    EXPECT_EQ (p.inputButton.getBounds(), juce::Rectangle<int> (29, 496, 24, 20));
    EXPECT_TRUE (p.historyButton.getBounds().isEmpty());

    f.click (p.responseButton);
    ASSERT_TRUE (p.responseButton.getToggleState());
    EXPECT_EQ (p.historyGraph.getBounds(), juce::Rectangle<int> (59, 0, 595, 436));
    const auto& curve = p.getTransferCurve();
    EXPECT_TRUE (shows (p.getTransferCurve()));
    const float l0 = p.historyGraph.levelToY (0.0f), l60 = p.historyGraph.levelToY (-60.0f);
    EXPECT_EQ (curve.getBounds(), juce::Rectangle<int> (79, (int) l0, (int) (0.66 * 595), (int) (l60 - l0)));
    const int b = curve.getBottom();
    EXPECT_EQ (knob (CP::lookaheadIndex), juce::Rectangle<int> (75, b + 16, 68, 58));
    EXPECT_EQ (knob (CP::kneeIndex), juce::Rectangle<int> (129, b + 16, 68, 58));
    EXPECT_EQ (knob (CP::thresholdIndex), juce::Rectangle<int> (205, b + 8, 68, 68));
    EXPECT_EQ (knob (CP::ratioIndex), juce::Rectangle<int> (266, b + 8, 68, 68));
    EXPECT_EQ (p.compressButton.getBounds(), juce::Rectangle<int> (536, b + 20, 55, 15));
    EXPECT_EQ (p.upButton.getBounds(), juce::Rectangle<int> (591, b + 35, 55, 15));
    EXPECT_EQ (p.rmsButton.getBounds(), juce::Rectangle<int> (591, b + 66, 55, 15));
    EXPECT_EQ (p.autoReleaseButton.getWidth(), 34);
    EXPECT_EQ (switchName(), "Auto");
    for (juce::Component* c :
         { (juce::Component*) &p.compressButton, (juce::Component*) &p.peakButton,
           (juce::Component*) &p.getKnob (CP::kneeIndex), (juce::Component*) &p.getKnob (CP::lookaheadIndex) })
        EXPECT_TRUE (shows (*c));
    for (juce::Component* c :
         { (juce::Component*) &p.eqGraph, (juce::Component*) &p.sourceBox, (juce::Component*) &p.stereoModeButton })
        EXPECT_FALSE (c->isVisible());

    f.click (p.inputButton);
    ASSERT_TRUE (p.inputButton.getToggleState());
    EXPECT_EQ (p.historyGraph.getBounds(), juce::Rectangle<int> (59, 0, 595, 346));
    EXPECT_EQ (p.eqGraph.getBounds(), juce::Rectangle<int> (182, 364, 468, 141));
    EXPECT_EQ (p.eqEnableButton.getBounds(), juce::Rectangle<int> (187, 369, 15, 15));
    EXPECT_EQ (p.sourceBox.getBounds(), juce::Rectangle<int> (63, 364, 111, 15));
    EXPECT_EQ (p.auditionButton.getBounds(), juce::Rectangle<int> (63, 379, 111, 15));
    EXPECT_EQ (p.stereoModeButton.getBounds(), juce::Rectangle<int> (63, 417, 111, 15));
    EXPECT_EQ (knob (CP::stereoLinkIndex), juce::Rectangle<int> (63, 432, 111, 15));
    // The band controls float inside the EQ graph at their own size.
    EXPECT_TRUE (p.eqGraph.getBounds().contains (p.eqBandControls.getBounds()));
    EXPECT_EQ (p.eqBandControls.getWidth(), CompressorUI::bandControlsWidth);
    EXPECT_EQ (p.eqBandControls.getHeight(), CompressorUI::bandControlsHeight);
    for (int i : { (int) CP::thresholdIndex, (int) CP::ratioIndex, (int) CP::attackIndex, (int) CP::releaseIndex })
        EXPECT_FALSE (p.getKnob (i).isVisible()) << i;
    EXPECT_FALSE (p.autoReleaseButton.isVisible());
}

// The two view buttons close each other; clicking the lit one again gives the history-only layout.
// The choice is kept in the settings when the panel closes and shown again when it reopens.
TEST (CompressorUI, ExclusiveViewsPersistAcrossReopen)
{
    PanelFixture f;
    f.open();
    auto* p = f.panel.get();
    const auto views = [&f]
    {
        return juce::String (f.panel->responseButton.getToggleState() ? "1" : "0")
               + (f.panel->inputButton.getToggleState() ? "1" : "0");
    };

    f.click (p->inputButton);
    EXPECT_EQ (views(), "01");
    f.click (p->responseButton);
    EXPECT_EQ (views(), "10");
    f.click (p->inputButton);
    EXPECT_EQ (views(), "01");
    f.click (p->inputButton);
    EXPECT_EQ (views(), "00");
    EXPECT_EQ (p->historyGraph.getHeight(), p->getHeight());

    f.click (p->responseButton);
    f.close();
    const auto settings = f.compressor.getSettingsTree();
    EXPECT_TRUE ((bool) settings["viewRespOpts"]);
    EXPECT_FALSE ((bool) settings["viewInOpts"]);
    EXPECT_FALSE ((bool) settings["viewHistFull"]);

    f.open();
    EXPECT_TRUE (f.panel->responseButton.getToggleState());
    EXPECT_FALSE (f.panel->inputButton.getToggleState());
    EXPECT_TRUE (shows (f.panel->getTransferCurve()));
    EXPECT_EQ (f.panel->historyGraph.getHeight(), CompressorUI::defaultHeight - 84);

    // The input view comes back too, with its EQ graph.
    f.click (f.panel->inputButton);
    f.close();
    f.open();
    EXPECT_TRUE (f.panel->inputButton.getToggleState());
    EXPECT_TRUE (shows (f.panel->eqGraph));
    EXPECT_FALSE (f.panel->getTransferCurve().isVisible());
}

// The mode buttons: each click gives the mode of the table, from the lit buttons, and the refresh
// lights the pair that shows it.
TEST (CompressorUI, ModeTable)
{
    using B = CompressorUI::ModeButton;
    struct Row
    {
        int before;
        B clicked;
        int after;
    };
    const Row rows[] = {
        { 0, B::expand, 2 }, { 1, B::expand, 3 }, { 2, B::compress, 0 }, { 3, B::compress, 1 }, { 0, B::up, 1 },
        { 2, B::up, 3 },     { 1, B::down, 0 },   { 3, B::down, 2 },     { 0, B::compress, 0 }, { 1, B::up, 1 },
        { 2, B::expand, 2 }, { 3, B::up, 3 },     { 2, B::down, 2 },     { 0, B::down, 0 },
    };

    PanelFixture f;
    f.open();
    auto& p = *f.panel;
    f.click (p.responseButton);
    juce::TextButton* buttons[] = { &p.compressButton, &p.expandButton, &p.upButton, &p.downButton };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.before) + " click " + buttons[(int) r.clicked]->getButtonText());
        f.compressor.setCompressorMode (r.before);
        p.updateRoutingLabels();
        f.click (*buttons[(int) r.clicked]);
        EXPECT_EQ (toInt (f.compressor.compressorMode.load()), r.after);
        const bool compress = r.after < 2, up = r.after == 1 || r.after == 3;
        EXPECT_EQ (p.compressButton.getToggleState(), compress);
        EXPECT_EQ (p.expandButton.getToggleState(), ! compress);
        EXPECT_EQ (p.upButton.getToggleState(), up);
        EXPECT_EQ (p.downButton.getToggleState(), ! up);
    }

    // A mode from a restored state is lit at construction.
    f.compressor.setCompressorMode (3);
    f.open();
    EXPECT_TRUE (f.panel->expandButton.getToggleState());
    EXPECT_TRUE (f.panel->upButton.getToggleState());
}

// Stereo button, routing buttons and their members; texts and what each mode shows.
TEST (CompressorUI, RoutingAndStereoTexts)
{
    PanelFixture f;
    f.open();
    auto& p = *f.panel;
    f.click (p.inputButton);

    EXPECT_EQ (p.stereoModeButton.getButtonText(), juce::String::fromUTF8 ("Left \xe2\x80\xa2 Right"));
    EXPECT_TRUE (shows (p.getKnob (CP::stereoLinkIndex)));
    for (auto* b : { &p.midFromMidButton, &p.midFromSideButton, &p.sideFromMidButton, &p.sideFromSideButton })
        EXPECT_FALSE (b->isVisible());

    const auto labelArea = [&p]
    {
        const int w = p.midFromMidButton.getWidth();
        return juce::Rectangle<int> (p.midFromMidButton.getX() - w, p.midFromMidButton.getY(), w, 30);
    };
    const auto leftRight = f.window->snapshot();

    f.click (p.stereoModeButton);
    EXPECT_TRUE (f.compressor.useMidSideMode.load());
    EXPECT_EQ (p.stereoModeButton.getButtonText(), juce::String::fromUTF8 ("Mid \xe2\x80\xa2 Side"));
    EXPECT_FALSE (p.getKnob (CP::stereoLinkIndex).isVisible());
    for (auto* b : { &p.midFromMidButton, &p.midFromSideButton, &p.sideFromMidButton, &p.sideFromSideButton })
        EXPECT_TRUE (shows (*b));
    // The row labels "M -> " and "S  -> " appear left of the routing rows.
    EXPECT_GT (f.window->snapshot().changedPixels (leftRight, labelArea()), 20);

    // Fresh members: mid by mid, side unchanged (2).
    EXPECT_TRUE (p.midFromMidButton.getToggleState());
    EXPECT_FALSE (p.sideFromMidButton.getToggleState() || p.sideFromSideButton.getToggleState());

    struct Row
    {
        juce::TextButton* button;
        int mid, side;
    };
    const Row rows[] = {
        { &p.midFromSideButton, 1, 2 }, // the other button of a row takes over
        { &p.sideFromMidButton, 1, 0 },  { &p.sideFromSideButton, 1, 1 },
        { &p.sideFromSideButton, 1, 2 }, // a lit button clicked again: that signal is left alone
        { &p.midFromSideButton, 2, 2 },  { &p.midFromMidButton, 0, 2 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.button->getTooltip());
        f.click (*r.button);
        EXPECT_EQ (f.compressor.midCompBy.load(), r.mid);
        EXPECT_EQ (f.compressor.sideCompBy.load(), r.side);
        EXPECT_EQ (p.midFromMidButton.getToggleState(), r.mid == 0);
        EXPECT_EQ (p.midFromSideButton.getToggleState(), r.mid == 1);
        EXPECT_EQ (p.sideFromMidButton.getToggleState(), r.side == 0);
        EXPECT_EQ (p.sideFromSideButton.getToggleState(), r.side == 1);
    }

    f.click (p.auditionButton);
    EXPECT_TRUE (f.compressor.audition.load());
    f.click (p.auditionButton);
    EXPECT_FALSE (f.compressor.audition.load());

    f.click (p.stereoModeButton);
    EXPECT_FALSE (f.compressor.useMidSideMode.load());
    EXPECT_EQ (p.stereoModeButton.getButtonText(), juce::String::fromUTF8 ("Left \xe2\x80\xa2 Right"));

    // Audition always opens off, whatever the processor holds.
    f.compressor.audition = true;
    f.open();
    EXPECT_FALSE (f.panel->auditionButton.getToggleState());
}

// The source box reads and writes "Sidechain"; the peak and RMS buttons write "Use Peak", each as a
// host gesture.
TEST (CompressorUI, SidechainComboAndDetectorButtons)
{
    PanelFixture f;
    auto& sidechain = *f.compressor.getParam (CP::sidechainIndex);
    sidechain.setNormalisedValue (1.0f, false);
    f.open();
    auto& p = *f.panel;
    EXPECT_EQ (p.sourceBox.getSelectedItemIndex(), 1);
    EXPECT_EQ (p.sourceBox.getItemText (0), "Main (1 & 2)");
    EXPECT_EQ (p.sourceBox.getItemText (1), "Sidechain (3 & 4)");

    GestureLog log (f.compressor);
    p.sourceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (sidechain.getValue(), 0.0f);
    p.sourceBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (sidechain.getValue(), 1.0f);
    pumpMessageLoop (20);
    EXPECT_TRUE (log.take().contains ("begin " + juce::String (CP::sidechainIndex)));

    f.compressor.getParam (CP::sidechainIndex)->setNormalisedValue (0.0f, false);
    f.open();
    EXPECT_EQ (f.panel->sourceBox.getSelectedItemIndex(), 0);

    auto& usePeak = *f.compressor.getParam (CP::usePeakIndex);
    f.click (f.panel->responseButton);
    f.click (f.panel->peakButton);
    EXPECT_EQ (usePeak.getValue(), 1.0f);
    EXPECT_TRUE (f.panel->peakButton.getToggleState());
    EXPECT_FALSE (f.panel->rmsButton.getToggleState());
    f.click (f.panel->rmsButton);
    EXPECT_EQ (usePeak.getValue(), 0.0f);
    EXPECT_TRUE (f.panel->rmsButton.getToggleState());
    EXPECT_FALSE (f.panel->peakButton.getToggleState());
}

// Automatic release greys out the Release knob, automatic make-up the output meter's fader; both
// follow the parameters through the processor's change messages.
TEST (CompressorUI, AutoReleaseAndAutoMakeupGreyOut)
{
    PanelFixture f;
    f.open();
    auto& p = *f.panel;
    auto& release = p.getKnob (CP::releaseIndex);
    auto* fader = p.outputMeter.getSlider();
    ASSERT_NE (fader, nullptr);
    EXPECT_TRUE (release.isEnabled());
    EXPECT_TRUE (fader->isEnabled());

    f.compressor.prepareToPlay (48000.0, 256); // the change messages run from the first prepare on
    struct Row
    {
        int autoRelease, autoMakeup;
    };
    for (const auto& r : { Row { 1, 0 }, Row { 1, 1 }, Row { 0, 1 }, Row { 0, 0 } })
    {
        SCOPED_TRACE (juce::String (r.autoRelease) + " " + juce::String (r.autoMakeup));
        f.compressor.getParam (CP::autoReleaseIndex)->setNormalisedValue ((float) r.autoRelease, true);
        f.compressor.getParam (CP::autoMakeupIndex)->setNormalisedValue ((float) r.autoMakeup, true);
        pumpMessageLoop (30);
        f.window->snapshot(); // the knob's own paint keeps the greying
        EXPECT_EQ (release.isEnabled(), r.autoRelease == 0);
        EXPECT_NEAR (release.getAlpha(), r.autoRelease == 0 ? 1.0f : 0.5f, 0.01f);
        EXPECT_EQ (fader->isEnabled(), r.autoMakeup == 0);
        EXPECT_NEAR (fader->getAlpha(), r.autoMakeup == 0 ? 1.0f : 0.5f, 0.01f);
    }

    // The auto-release switch under the Release knob is the parameter's button.
    f.click (p.autoReleaseButton);
    pumpMessageLoop (30);
    EXPECT_EQ (f.compressor.getParam (CP::autoReleaseIndex)->getCurrentValue(), 1.0f);
    EXPECT_FALSE (release.isEnabled());

    // Closing the panel gives Release its enabled flag back (other panels show the knob too).
    f.close();
    EXPECT_TRUE (f.compressor.getParam (CP::releaseIndex)->isEnabled());
}

// The Soft, Trad and Tape buttons and the indicator dot are placed and shown (and the stereo button has
// no text) only until the first refresh, which runs with the first change message the panel hears once
// it is on screen: the Threshold knob's binding sends one, so on screen the row is gone at once. A
// Threshold change marks the history's backdrop for redrawing.
TEST (CompressorUI, ShaperRowShowsOnlyUntilTheFirstRefresh)
{
    PanelFixture f;
    std::unique_ptr<juce::Component> made (f.compressor.createUIComponent());
    auto& p = dynamic_cast<CompressorUI&> (*made);
    const std::array<juce::Component*, 4> row { &p.softButton, &p.tradButton, &p.tapeButton, &p.shaperLed };
    for (auto* c : row)
        EXPECT_TRUE (shows (*c));
    EXPECT_TRUE (p.stereoModeButton.getButtonText().isEmpty());
    EXPECT_EQ (p.softButton.getBounds(), juce::Rectangle<int> (647, 491, 22, 20));
    EXPECT_EQ (p.tapeButton.getBounds(), juce::Rectangle<int> (691, 491, 22, 20));
    EXPECT_EQ (p.shaperLed.getBounds(), juce::Rectangle<int> (703, 478, 9, 9));

    // A Soft click sets the parameter's enabled flag and then its value.
    auto& soft = *f.compressor.getParam (CP::softClipIndex);
    EXPECT_FALSE (soft.isEnabled());
    EXPECT_FALSE (p.softButton.getToggleState());
    p.softButton.setToggleState (true, juce::dontSendNotification);
    p.softButton.onClick();
    EXPECT_TRUE (soft.isEnabled());
    EXPECT_EQ (soft.getValue(), 1.0f);

    TestWindow window (p, 715, 520);
    pumpMessageLoop (30);
    for (auto* c : row)
        EXPECT_FALSE (c->isVisible());
    EXPECT_EQ (p.stereoModeButton.getButtonText(), CompressorUI::stereoText (false));

    // Threshold's messages redraw the whole history image at the next paint; the processor's do not.
    Snapshot::of (p.historyGraph);
    ASSERT_FALSE (p.historyGraph.isBackgroundDirty());
    p.changeListenerCallback (&f.compressor);
    EXPECT_FALSE (p.historyGraph.isBackgroundDirty());
    p.changeListenerCallback (f.compressor.getParam (CP::thresholdIndex));
    EXPECT_TRUE (p.historyGraph.isBackgroundDirty());
}

// "Ratio" reads as a ratio wherever it is shown, also before (or without) the compressor's panel: a
// knob bound to it elsewhere (a link viewer's row, another panel) shows "2.0:1" and the like.
TEST (CompressorUI, RatioShowsAsARatioWithoutThePanel)
{
    CompressorProcessor compressor;
    auto* ratio = compressor.getParam (CP::ratioIndex);
    ASSERT_NE (ratio, nullptr);

    const std::pair<float, const char*> cases[] = { { 0.5f, "2.0:1 " }, { 0.75f, "4.0:1 " }, { 0.1f, "1.1:1 " } };
    for (const auto& [value, text] : cases)
    {
        ratio->setCurrentValue (value);
        EXPECT_EQ (NameAndValueLabel::formatValueText (*ratio), juce::String (text)) << value;
    }

    QM_Slider elsewhere (ratio);
    ratio->setCurrentValue (0.5f);
    elsewhere.getLabel().showValueFor (500);
    EXPECT_EQ (elsewhere.getLabel().getText(), "2.0:1 ");
}

// The panel's set-up: miniview, size, ratio text, knob looks, bindings, and the editor hook's scheme.
TEST (CompressorUI, SetUpAndEditorHook)
{
    PanelFixture f;
    std::unique_ptr<juce::Component> made (f.compressor.createUIComponent());
    auto* p = dynamic_cast<CompressorUI*> (made.get());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getWidth(), 715);
    EXPECT_EQ (p->getHeight(), 520);
    EXPECT_TRUE ((bool) p->getProperties()["miniview"]);
    EXPECT_EQ (f.compressor.getParam (CP::ratioIndex)->prefixText, ":1");
    for (int i = 0; i < CP::numParams; ++i)
    {
        EXPECT_EQ (p->getKnob (i).getParameter(), f.compressor.getParam (i)) << i;
        EXPECT_EQ (p->getKnob (i).forceKnob, i == CP::attackIndex || i == CP::releaseIndex || i == CP::mixIndex) << i;
    }
    // Placed under the output meter but never shown.
    EXPECT_FALSE (p->autoMakeupButton.isVisible());
    EXPECT_FALSE (p->getKnob (CP::mixIndex).isVisible());
    made.reset();

    auto shared = MySharedData::getInstance();
    f.compressor.getSettingsTree().removeProperty ("UISeedColor", nullptr);
    shared->getSettings (f.compressor.getName()).removeProperty ("UISeedColor", nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (f.compressor.createEditor());
    ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    StyleSheet expected;
    expected.setColourScheme (juce::Colour (0xff4682b4).withBrightness (0.1f));
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId),
               expected.findColour (StyleSheet::seedColourId));
    editor.reset();
    if (auto* sheet = StyleSheet::getInstalled())
        sheet->setColourScheme (StyleSheet::getDefaultSeed());
}

// Snapshots of the response and input views after some audio: the transfer curve draws its dots over
// the history, the view's name reads up the left edge, the EQ graph and band controls show. The panel's
// own decorations are drawn only from 300 x 300 on.
TEST (CompressorUI, ResponseAndInputViewSnapshots)
{
    PanelFixture f;
    f.compressor.getParam (CP::enabledIndex)->setNormalisedValue (1.0f, false);
    f.compressor.getParam (CP::thresholdIndex)->setCurrentValue (-30.0f);
    f.compressor.detectorEQ.bands[0]->inUse = true;
    f.compressor.detectorEQ.selectBand (0);
    TestPlayHead playHead;
    playHead.setPlaying (true);
    f.open();
    auto& p = *f.panel;
    const auto closed = f.window->snapshot();

    ProcessDriver driver (f.compressor, 48000.0, 480, ProcessDriver::noise (0.5f, 3), &playHead);
    driver.start();
    f.click (p.responseButton);
    auto* curve = dynamic_cast<TransferCurve*> (&p.getTransferCurve());
    ASSERT_NE (curve, nullptr);
    int dots = 0;
    for (int i = 0; i < 20 && dots == 0; ++i)
    {
        ASSERT_TRUE (driver.waitForBlocks (5, 30000));
        f.window->snapshot (5);
        dots += curve->getLastDotCount();
    }
    const auto response = f.window->snapshot();
    EXPECT_TRUE (response.savePng (snapshotFolder().getChildFile ("compressor-response.png")));
    EXPECT_GT (dots, 0);
    EXPECT_GT (response.changedPixels (closed, curve->getBounds().reduced (6)), 200);
    // "Response" written upwards along the left edge, above the views box's left.
    EXPECT_GT (response.changedPixels (closed, { 0, 430, 18, 90 }), 20);

    f.click (p.inputButton);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (driver.waitForBlocks (5, 30000));
    ASSERT_TRUE (driver.stop());
    const auto input = f.window->snapshot();
    EXPECT_TRUE (input.savePng (snapshotFolder().getChildFile ("compressor-input.png")));
    EXPECT_GT (input.changedPixels (response, p.eqGraph.getBounds()), 2000);
    EXPECT_GT (input.changedPixels (closed, p.eqBandControls.getBounds()), 1000);
    // The band was selected before the panel showed (no selection change follows): the band controls
    // still show its model.
    const auto& band = *f.compressor.detectorEQ.bands[0];
    EXPECT_EQ (p.eqBandControls.topologyCombo.getSelectedId(), toInt (band.getEffectiveType()) + 1);
    EXPECT_FALSE (p.eqBandControls.topologyCombo.getText().isEmpty());
    // The "Input Filter" head over the graph.
    EXPECT_GT (input.changedPixels (closed, p.eqGraph.getBounds().withHeight (12).translated (0, -12)), 50);

    // The panel's own drawing (views box, headers, labels) stops below 300 x 300.
    const auto ownPixels = [&p] (int w, int h)
    {
        p.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        p.paint (g);
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    };
    EXPECT_GT (ownPixels (715, 520), 1000);
    EXPECT_GT (ownPixels (300, 300), 0);
    EXPECT_EQ (ownPixels (299, 520), 0);
    EXPECT_EQ (ownPixels (715, 299), 0);
}
