#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/parameters/MidiParam.h"
#include "processors/FervaneProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/NameAndValueLabel.h"
#include "ui/QM_Slider.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// The plug-in's editor open in a window while a host changes parameters by each of its paths, as the
// VST3 wrapper passes them on (setValue with the framework's listeners told, on the message thread or
// on the audio thread between blocks; setValueNotifyingHost from any thread), and while the state
// changes under the editor (a preset load, a restore, a learned MIDI controller). Every knob on screen
// follows: its last paint drew the new value and its label shows the new value text.
namespace
{
/** How long a knob may take to follow a change (a restore's or a preset load's included). It follows
    within a few message-loop rounds of the change (well under 100 ms on an idle machine); the bound only
    has to separate that from a knob that never follows (it stayed on the old value until hovered), so it
    leaves room for a loaded machine: with eight copies of this test beside a build, the window's next paint
    came up to 9 s after a change whose value and label were long in place. */
constexpr int followBoundMs = 30000;

void collectKnobs (juce::Component& parent, std::vector<QM_Slider*>& knobs)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* knob = dynamic_cast<QM_Slider*> (child))
            knobs.push_back (knob);
        collectKnobs (*child, knobs);
    }
}

struct KnobFixture
{
    KnobFixture()
        : owner (createPluginFilter()), processor (dynamic_cast<FervaneProcessor*> (owner.get())),
          driver (*owner, 44100.0, 512,
                  [this, sine = ProcessDriver::sine (440.0, 0.25, 44100.0)] (juce::AudioBuffer<float>& block,
                                                                             juce::int64 start)
                  {
                      // Between two blocks, on the audio thread: a host's automation as the wrapper applies it.
                      // Taken off only once set, so the message thread that waits for it reads the new value.
                      if (auto* p = pendingParam.load())
                      {
                          p->setValue (pendingValue.load());
                          pendingParam = nullptr;
                      }
                      sine (block, start);
                  })
    {
        editor.reset (owner->createEditorIfNeeded());
        window = std::make_unique<TestWindow> (*editor, editor->getWidth(), editor->getHeight());
        driver.start();
        pumpMessageLoop (200);

        // The host's parameters that a knob (not a switch) on screen shows.
        std::vector<QM_Slider*> all;
        collectKnobs (*editor, all);
        for (auto* param : owner->getParameters())
        {
            auto* hosted = dynamic_cast<MidiParam*> (param);
            for (auto* knob : all)
            {
                auto* shown = knob->getParameter();
                if (hosted != nullptr && shown != nullptr && shown->getValueObject() == hosted->getValueObject()
                    && knob->isShowing() && ! knob->isTwoState() && ! knob->textOnly && knob->getWidth() >= 5
                    && knob->getHeight() >= 5)
                {
                    shownKnobs.push_back ({ hosted, knob });
                    break;
                }
            }
        }
    }

    ~KnobFixture()
    {
        driver.stop();
        window.reset();
        editor.reset();
    }

    /** Waits until each knob's parameter has left its value before (when given), the knob's last paint drew
        the new value and its label has put the new value's text on display (a label shows it for a second
        after each change, then the name again; a loaded machine may take longer than that to look). */
    static bool follow (const std::vector<QM_Slider*>& knobs, const std::vector<float>& before = {})
    {
        return pumpMessageLoopUntil (
            [&]
            {
                for (size_t i = 0; i < knobs.size(); ++i)
                {
                    auto* shown = knobs[i]->getParameter();
                    if (shown == nullptr || (! before.empty() && shown->getValue() == before[i]))
                        return false;
                    const float v = shown->getValue();
                    if (knobs[i]->getPaintedValue() != v || knobs[i]->getLabel().getLastShownValue() != v)
                        return false;
                }
                return true;
            },
            followBoundMs);
    }

    struct Shown
    {
        MidiParam* hosted;
        QM_Slider* knob;
    };

    std::atomic<MidiParam*> pendingParam { nullptr };
    std::atomic<float> pendingValue { 0.0f };
    std::unique_ptr<juce::AudioProcessor> owner;
    FervaneProcessor* processor;
    ProcessDriver driver;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    std::vector<Shown> shownKnobs;
};

/** The value a path sets: away from where the parameter stands, on a step of a stepped parameter. */
float newValueFor (const MidiParam& param, int round)
{
    const float target = param.getValue() < 0.5f ? 0.7f + 0.05f * (float) (round % 3)
                                                 : 0.2f + 0.05f * (float) (round % 3);
    return param.convertTo0to1 (param.convertFrom0to1 (target));
}
} // namespace

TEST (KnobFollowsHost, EveryHostPathMovesTheKnobOnScreen)
{
    KnobFixture f;
    ASSERT_NE (f.processor, nullptr);
    ASSERT_TRUE (f.window->hasPeer());
    ASSERT_GE (f.shownKnobs.size(), 4u) << "Fatten, Level, Ratio and Mix at least";

    struct Path
    {
        const char* name;
        std::function<void (MidiParam&, float)> apply;
    };
    const Path paths[] = {
        { "gesture on the message thread",
          [] (MidiParam& p, float v)
          {
              p.beginChangeGesture();
              p.setValueNotifyingHost (v);
              p.endChangeGesture();
          } },
        { "setValue as the wrapper does on the message thread",
          [] (MidiParam& p, float v)
          {
              p.setValue (v);
              p.sendValueChangedMessageToListeners (v);
          } },
        { "setValueNotifyingHost from another thread",
          [] (MidiParam& p, float v) { std::thread ([&p, v] { p.setValueNotifyingHost (v); }).join(); } },
        { "a learned MIDI controller on another thread",
          [] (MidiParam& p, float v) { std::thread ([&p, v] { p.setValueFromMidi (v); }).join(); } },
        { "setValue between two audio blocks",
          [&f] (MidiParam& p, float v)
          {
              f.pendingValue = v;
              f.pendingParam = &p;
              EXPECT_TRUE (pumpMessageLoopUntil ([&f] { return f.pendingParam.load() == nullptr; }))
                  << "no block took the value";
          } },
    };

    int round = 0;
    for (const auto& path : paths)
    {
        for (const auto& shown : f.shownKnobs)
        {
            SCOPED_TRACE (juce::String (path.name) + ": " + shown.hosted->getName (100));
            const float v = newValueFor (*shown.hosted, round++);
            path.apply (*shown.hosted, v);
            EXPECT_NEAR (shown.hosted->getValue(), v, 1.0e-6f) << "the value did not go in";
            EXPECT_TRUE (KnobFixture::follow ({ shown.knob }))
                << "painted " << shown.knob->getPaintedValue() << " at " << shown.knob->getWidth() << " x "
                << shown.knob->getHeight() << ", label showed " << shown.knob->getLabel().getLastShownValue()
                << ", value " << shown.hosted->getValue();
            // Nothing the change set off on the message thread (a notification, the state tree's refresh, a
            // step report) puts an older value back.
            EXPECT_NEAR (shown.hosted->getValue(), v, 1.0e-6f) << "an older value came back";
        }
    }
}

// A restored session and a loaded preset move every knob on screen to the value they bring.
TEST (KnobFollowsHost, RestoreAndPresetLoadMoveTheKnobsOnScreen)
{
    KnobFixture f;
    ASSERT_NE (f.processor, nullptr);
    ASSERT_TRUE (f.window->hasPeer());
    ASSERT_FALSE (f.shownKnobs.empty());

    // A second instance holds other values on every shown parameter.
    std::unique_ptr<juce::AudioProcessor> sourceOwner (createPluginFilter());
    auto* source = dynamic_cast<FervaneProcessor*> (sourceOwner.get());
    ASSERT_NE (source, nullptr);
    auto setAll = [&] (int round)
    {
        for (const auto& shown : f.shownKnobs)
            for (auto* param : source->params)
                if (param->getLearnerId() == shown.hosted->getLearnerId())
                    param->setNormalisedValue (newValueFor (*shown.hosted, round), false);
    };
    std::vector<QM_Slider*> knobs;
    for (const auto& shown : f.shownKnobs)
        knobs.push_back (shown.knob);
    auto values = [&]
    {
        std::vector<float> v;
        for (const auto& shown : f.shownKnobs)
            v.push_back (shown.hosted->getValue());
        return v;
    };

    {
        SCOPED_TRACE ("state restore");
        setAll (0);
        juce::MemoryBlock blob;
        source->getStateInformation (blob);
        const auto before = values();
        f.owner->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_TRUE (KnobFixture::follow (knobs, before));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! f.processor->isRestorePending(); }));
    }
    {
        SCOPED_TRACE ("preset load");
        setAll (1);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! source->isBusy() && ! f.processor->isBusy(); }));
        source->getMeta().setProperty ("name", "Knob Follows", nullptr);
        ASSERT_TRUE (source->savePresetFile());
        const auto before = values();
        f.processor->loadPreset ("Knob Follows", true);
        EXPECT_TRUE (KnobFixture::follow (knobs, before));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! f.processor->isBusy(); }));
    }
}
