#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "EditorTestHelpers.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "editors/FervaneUI.h"
#include "editors/ModLinkViewer.h"
#include "editors/TransferCurve.h"
#include "processors/FervaneProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using P = FervaneProcessor;
} // namespace

// At 600 x 210 the chain fills the width exactly (35 + 4 + 240 + 4 + 90 + 4 + 184 + 4 + 35); at another
// size the views scale while the meters stay 35 px wide. Enabled, Drive and Post Gain get no bounds.
TEST (FervaneUI, LayoutTable)
{
    FervaneProcessor processor;
    std::unique_ptr<juce::Component> panelOwner (processor.createUIComponent());
    auto* panel = dynamic_cast<FervaneUI*> (panelOwner.get());
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 600, 210));

    struct Row
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    const auto knob = [panel] (int i) -> juce::Component* { return panel->getSlider (i); };
    const Row rows[] = {
        { "driveMeter", &panel->getDriveMeter(), { 0, 0, 35, 210 } },
        { "scope", &panel->getScope(), { 39, 12, 240, 126 } },
        { "Fatten", knob (P::fattenIndex), { 39, 142, 46, 68 } },
        { "Dist B", knob (P::distBIndex), { 94, 142, 46, 68 } },
        { "Dist C", knob (P::distCIndex), { 140, 142, 46, 68 } },
        { "Dist D", knob (P::distDIndex), { 186, 142, 46, 68 } },
        { "Dist E", knob (P::distEIndex), { 232, 142, 46, 68 } },
        { "spectrum", &panel->getSpectrum(), { 283, 12, 90, 126 } },
        { "Lo", knob (P::loIndex), { 283, 142, 22, 64 } },
        { "Mid", knob (P::midIndex), { 305, 142, 22, 64 } },
        { "Mid-Hi", knob (P::midHiIndex), { 327, 142, 22, 64 } },
        { "Hi", knob (P::hiIndex), { 349, 142, 22, 64 } },
        { "transferCurve", &panel->getTransferCurve(), { 377, 12, 184, 126 } },
        { "Threshold", knob (P::thresholdIndex), { 377, 142, 46, 68 } },
        { "Ratio", knob (P::ratioIndex), { 423, 142, 46, 68 } },
        { "Attack", knob (P::attackIndex), { 469, 142, 46, 68 } },
        { "Release", knob (P::releaseIndex), { 515, 142, 46, 68 } },
        { "postMeter", &panel->getPostMeter(), { 565, 0, 35, 142 } },
        { "Mix", knob (P::mixIndex), { 565, 146, 35, 60 } },
        { "Enabled", knob (P::enabledIndex), {} },
        { "Drive", knob (P::driveIndex), {} },
        { "Post Gain", knob (P::postGainIndex), {} },
    };
    for (const auto& r : rows)
        EXPECT_EQ (r.component->getBounds(), r.bounds) << r.name;

    // Nothing overlaps among the shown components.
    for (const auto& a : rows)
    {
        for (const auto& b : rows)
        {
            if (&a < &b && ! a.bounds.isEmpty() && ! b.bounds.isEmpty())
            {
                EXPECT_FALSE (a.bounds.intersects (b.bounds)) << a.name << " / " << b.name;
            }
        }
    }

    panel->setSize (900, 315);
    EXPECT_EQ (panel->getDriveMeter().getBounds(), juce::Rectangle<int> (0, 0, 35, 315));
    EXPECT_EQ (panel->getScope().getBounds(), juce::Rectangle<int> (39, 12, 360, 189));
    EXPECT_EQ (panel->getSpectrum().getBounds(), juce::Rectangle<int> (403, 12, 135, 189));
    EXPECT_EQ (panel->getTransferCurve().getBounds(), juce::Rectangle<int> (542, 12, 319, 189));
    EXPECT_EQ (panel->getPostMeter().getBounds(), juce::Rectangle<int> (865, 0, 35, 205));
}

// Knob names, knob looks and the knobs' bindings.
TEST (FervaneUI, KnobsFollowTheirParameters)
{
    FervaneProcessor processor;
    FervaneUI panel (processor);
    for (int i = 0; i < P::numParams; ++i)
        EXPECT_EQ (panel.getSlider (i)->getParameter(), processor.getParam (i)) << i;

    EXPECT_EQ (panel.getSlider (P::thresholdIndex)->getName(), "Level");
    EXPECT_EQ (panel.getSlider (P::attackIndex)->getName(), "A");
    EXPECT_EQ (panel.getSlider (P::releaseIndex)->getName(), "R");

    for (int i = 0; i < P::numParams; ++i)
    {
        const bool forced = i == P::mixIndex || (i >= P::fattenIndex && i <= P::distEIndex);
        EXPECT_EQ (panel.getSlider (i)->forceKnob, forced) << i;
        EXPECT_EQ (panel.getSlider (i)->style, 7) << i;
    }
}

// After two seconds of noise through the running processor the panel shows the scope trace, the
// spectrum area's dark background, the transfer curve's level dots and both meters (the output meter
// reads the signal on the same -80..0 dB scale as the input, though Post Gain's fader spans 0..24 dB).
TEST (FervaneUI, LivePanelAfterTwoSecondsOfNoise)
{
    FervaneProcessor processor;
    processor.getParam (P::enabledIndex)->setNormalisedValue (1.0f, false);
    processor.getParam (P::fattenIndex)->setNormalisedValue (0.5f, false);
    FervaneUI panel (processor);
    TestWindow window (panel, 600, 210);
    ASSERT_TRUE (window.hasPeer());

    const auto empty = window.snapshot();
    ProcessDriver driver (processor, 48000.0, 480, ProcessDriver::noise (0.5f, 7));
    driver.start();
    auto* curve = dynamic_cast<TransferCurve*> (&panel.getTransferCurve());
    ASSERT_NE (curve, nullptr);
    int dotsSeen = 0;
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE (driver.waitForBlocks (5, 30000));
        panel.repaint();
        window.snapshot (5);
        dotsSeen += curve->getLastDotCount();
    }
    ASSERT_TRUE (driver.stop());
    const auto live = window.snapshot();
    EXPECT_TRUE (live.savePng (snapshotFolder().getChildFile ("main-panel-noise.png")));

    EXPECT_GT (dotsSeen, 0);
    EXPECT_GT (curve->getCurrentDot().x, 0.3f);
    EXPECT_GT (live.changedPixels (empty, panel.getScope().getBounds()), 500);
    EXPECT_GT (live.changedPixels (empty, panel.getTransferCurve().getBounds().reduced (6)), 100);

    // The spectrum area keeps its dark translucent background.
    const auto spectrum = live.meanColour (panel.getSpectrum().getBounds().reduced (4));
    EXPECT_LT (spectrum.getBrightness(), 0.35f);

    const auto in = panel.getDriveMeter().readChannel (0);
    const auto out = panel.getPostMeter().readChannel (0);
    EXPECT_GT (in.rms, 0.7f);
    EXPECT_GT (out.rms, 0.7f);
    EXPECT_EQ (panel.getPostMeter().getMinDb(), -80.0f);
    EXPECT_EQ (panel.getPostMeter().getMaxDb(), 0.0f);
    EXPECT_GT (live.changedPixels (empty, panel.getPostMeter().getBounds()), 100);
}

// The editor hook sets the olive-drab scheme and wraps the panel in the shell.
TEST (FervaneUI, EditorShowsThePanelInTheShell)
{
    auto shared = MySharedData::getInstance();
    FervaneProcessor processor;
    processor.getSettingsTree().removeProperty ("UISeedColor", nullptr);
    shared->getSettings (processor.getName()).removeProperty ("UISeedColor", nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
    auto* panel = findChild<FervaneUI> (*editor);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 600);
    EXPECT_EQ (panel->getHeight(), 210);

    StyleSheet expected;
    expected.setColourScheme (juce::Colour (0xff6b8e23).withBrightness (0.1f));
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId),
               expected.findColour (StyleSheet::seedColourId));
}

// Dragging the panel's transfer curve moves the panel's Level and Ratio knobs and reaches the host as one
// gesture on each of them (the factory's processor, whose parameters the host holds).
TEST (FervaneUI, CurveDragsAreHostGesturesOnTheShownKnobs)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto& processor = dynamic_cast<FervaneProcessor&> (*owner);
    GestureLog log (processor);
    FervaneUI panel (processor);
    TestWindow window (panel, 600, 210);
    const auto curve = panel.getTransferCurve().getBounds().toFloat();

    window.drag (curve.getRelativePoint (0.5f, 0.5f), curve.getRelativePoint (0.25f, 0.25f));
    pumpMessageLoop (20);
    EXPECT_NEAR (processor.getParam (P::thresholdIndex)->getCurrentValue(), -15.0f, 0.5f);
    EXPECT_NEAR (processor.getParam (P::ratioIndex)->getValue(), 0.25f, 0.01f);
    auto events = log.take();
    events.sort (false);
    EXPECT_EQ (events.joinIntoString (", "), "begin 12, begin 13, end 12, end 13");
}

// In the plug-in's own editor a knob's caption shows a value that changed from outside and returns to the
// knob's name once the value has rested for its display time, whoever changed it: the host (on its audio
// thread or its message thread) or a restore of a saved session.
TEST (FervaneUI, CaptionReturnsToTheNameAfterAChangeFromAnySource)
{
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto& processor = dynamic_cast<FervaneProcessor&> (*owner);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    auto* panel = findChild<FervaneUI> (*editor);
    ASSERT_NE (panel, nullptr);
    auto& label = panel->getSlider (P::ratioIndex)->getLabel();
    const auto name = label.getNameText();
    auto* hosted = owner->getParameters()[P::ratioIndex];

    juce::MemoryBlock session;
    owner->getStateInformation (session);

    // A preset whose Ratio differs from every value the cases below leave.
    hosted->setValue (0.55f);
    processor.getMeta().setProperty ("name", "Caption Returns", nullptr);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! processor.isBusy(); }));
    ASSERT_TRUE (processor.savePresetFile());

    struct Case
    {
        const char* source;
        std::function<void()> change;
    };
    const Case cases[] = {
        { "host, audio thread", [&] { std::thread ([&] { hosted->setValue (0.8f); }).join(); } },
        { "host, message thread", [&] { hosted->setValue (0.3f); } },
        // The VST3 edit controller's path: the value, then the framework's listeners on the message thread.
        { "host's edit controller",
          [&]
          {
              hosted->setValue (0.65f);
              hosted->sendValueChangedMessageToListeners (0.65f);
          } },
        { "host gesture",
          [&]
          {
              hosted->beginChangeGesture();
              hosted->setValueNotifyingHost (0.2f);
              hosted->endChangeGesture();
          } },
        { "restore", [&] { owner->setStateInformation (session.getData(), (int) session.getSize()); } },
        { "preset load", [&] { processor.loadPreset ("Caption Returns", true); } },
    };

    // The value is on show for a second only, which a loaded machine's loop can miss between two looks: the
    // label's record of the value it put on show says whether it did.
    auto* knobParameter = panel->getSlider (P::ratioIndex)->getParameter();
    ASSERT_NE (knobParameter, nullptr);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return label.getText() == name; }));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        const auto before = label.getLastShownValue();
        c.change();
        // A preset loads in the background, slowly on a loaded machine.
        EXPECT_TRUE (pumpMessageLoopUntil (
            [&]
            {
                const auto shown = label.getLastShownValue();
                return shown != before && shown == knobParameter->getValue();
            }))
            << "value never shown: the label last showed " << label.getLastShownValue() << ", the knob's value is "
            << knobParameter->getValue() << ", it was " << before;
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return label.getText() == name; }))
            << "still showing " << label.getText();
    }
}

// A knob's "Mix Mods" opens its link viewer whole inside the editor, whichever knob of the panel it is: under
// the knob where it fits, above it where it does not (the bottom row with the rack closed), moved in at the
// sides (Mix, at the right edge), with the rack open or closed, the editor drawn at scale 1 or 2 (resized,
// or scaled by its window as a host scales it). Rows added with "+" widen it, and it stays whole inside.
TEST (FervaneUI, LinkViewerOpensWholeInsideTheEditorFromEveryKnob)
{
    FervaneProcessor processor;
    // Three modulators on every knob make the viewer wider than a knob's column.
    processor.replaceMod (0, AutoMod::waveGenType);
    const AutoMod::Ptr mods[] = { processor.mods[0], processor.addMod (AutoMod::adsrType), processor.addMetaMod() };
    for (int i = 0; i < P::numParams; ++i)
        for (const auto& mod : mods)
            mod->addLink (processor.getParam (i), 0.5f);
    // Linked to nothing: the viewer's "+" offers them, each a row more.
    const AutoMod::Ptr extras[] = { processor.addMod (AutoMod::waveGenType), processor.addMod (AutoMod::adsrType),
                                    processor.addMetaMod(), processor.addMetaMod() };
    for (const auto& extra : extras)
        ASSERT_NE (extra, nullptr);

    struct Scale
    {
        const char* what;
        int editorScale;
        float windowScale;
    };
    const Scale scales[] = { { "scale 1", 1, 1.0f },
                             { "editor at scale 2", 2, 1.0f },
                             { "window at scale 2", 1, 2.0f } };
    for (const auto& scale : scales)
    {
        for (const bool rackOpen : { false, true })
        {
            SCOPED_TRACE (juce::String (scale.what) + (rackOpen ? ", rack open" : ", rack closed"));
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            auto* shell = dynamic_cast<AP_Editor*> (editor.get());
            ASSERT_NE (shell, nullptr);
            auto& layout = shell->getLayout();
            if (rackOpen)
                layout.automationButton.setToggleState (true, juce::dontSendNotification);
            layout.resized();
            editor->setSize (layout.getWidth() * scale.editorScale, 100);
            ASSERT_EQ (layout.modRack != nullptr && layout.modRack->isVisible(), rackOpen);
            // The editor joins the window once it is on screen; nothing here waits for its paint.
            juce::Component holder;
            TestWindow window (holder, editor->getWidth(), editor->getHeight(), scale.windowScale);
            window.getWindow().setTopLeftPosition (0, 0);
            ASSERT_TRUE (window.hasPeer());
            holder.addAndMakeVisible (*editor);
            auto* panel = findChild<FervaneUI> (*editor);
            ASSERT_NE (panel, nullptr);
            const auto editorOnScreen = editor->getScreenBounds();

            int opened = 0;
            for (int i = 0; i < P::numParams; ++i)
            {
                auto* knob = panel->getSlider (i);
                if (! knob->isVisible() || knob->getBounds().isEmpty())
                    continue;
                SCOPED_TRACE (knob->getName());
                QM_Slider::handleMenuResult (QM_Slider::linksItemId, knob);
                auto* viewer = findOnDesktop<ModLinkViewer>();
                ASSERT_NE (viewer, nullptr);
                ++opened;
                const auto viewerOnScreen = viewer->getScreenBounds();
                EXPECT_TRUE (editorOnScreen.contains (viewerOnScreen))
                    << viewerOnScreen.toString() << " outside the editor " << editorOnScreen.toString();
                // Every knob here has room above it, so the knob stays in sight.
                const auto knobOnScreen = knob->getScreenBounds();
                EXPECT_FALSE (viewerOnScreen.intersects (knobOnScreen)) << knobOnScreen.toString();

                // "+", one modulator at a time.
                ASSERT_TRUE (pumpMessageLoopUntil ([viewer] { return viewer->isReadyToPaint(); }));
                const int rows = viewer->getNumRows();
                for (const auto& extra : extras)
                {
                    viewer->buildAddModMenu();
                    int item = 1;
                    while (viewer->getAddMenuModulator (item) != nullptr && viewer->getAddMenuModulator (item) != extra)
                        ++item;
                    ASSERT_NE (viewer->getAddMenuModulator (item), nullptr);
                    viewer->linkChosenMod (item);
                    const auto grown = viewer->getScreenBounds();
                    EXPECT_TRUE (editorOnScreen.contains (grown))
                        << grown.toString() << " outside the editor " << editorOnScreen.toString() << " with "
                        << viewer->getNumRows() << " rows";
                }
                EXPECT_EQ (viewer->getNumRows(), rows + (int) std::size (extras));
                delete viewer;
                for (const auto& extra : extras)
                    extra->clearLinks();
            }
            EXPECT_EQ (opened, 14);
        }
    }
}
