#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/BuiltVst3.h"
#include "support/GuiFixture.h"
#include "support/ScreenCapture.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/NameAndValueLabel.h"
#include "ui/QM_Slider.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifdef FERVANE_VST3_BUNDLE

// The built VST3's editor open in a host's window while the host changes a knob's parameter: each knob's
// caption shows the new value and returns to the parameter's name once the value has rested (1000 ms), as
// after a drag. The bundle's components are out of reach of the host (its classes are its own), so the
// caption is read as the screen shows it: the pixels of its strip under the knob, read from the display.
// The screen is watched from a thread of the test's own: the message thread serves the editor and what the
// test drives (a value per audio block, a restore), and a loaded machine can keep it away for longer than
// the second a value is on display.
namespace
{
/** Pixels of a and b (same size) whose channels differ by more than tolerance. */
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 8)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return -1;
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++n;
        }
    return n;
}

void gatherKnobs (juce::Component& parent, std::vector<QM_Slider*>& knobs)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* knob = dynamic_cast<QM_Slider*> (child))
            knobs.push_back (knob);
        gatherKnobs (*child, knobs);
    }
}

/** How long a caption may take to show a change and return to the name: it returns 1000 ms after the
    change; the bound only separates that from a caption that never returns, with room for a loaded machine. */
constexpr int captionBoundMs = 30000;

/** A host's save and restore of its session, each after what was posted to the message thread before. */
juce::MemoryBlock saveHostSession (juce::AudioPluginInstance& plugin)
{
    pumpMessageLoop (50);
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    return blob;
}

void restoreHostSession (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob)
{
    pumpMessageLoop (50);
    plugin.setStateInformation (blob.getData(), (int) blob.getSize());
}

/** A knob of the editor: the hosted parameter it shows, its caption's strip in the editor and that strip as
    it looks at rest (the parameter's name over the panel). */
struct Knob
{
    juce::AudioProcessorParameter* hosted;
    juce::String name;
    juce::Rectangle<int> caption;
    juce::Image atRest;
};

/** The captions of round knobs of an editor of this build at width x height, laid out and drawn in this
    process (the bundle lays its editor out and draws it by the same code) once each shows its name, matched
    to the hosted parameters by name. */
std::vector<Knob> captionsAt (int width, int height, juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessor> local (createPluginFilter());
    std::unique_ptr<juce::AudioProcessorEditor> editor (local->createEditorIfNeeded());
    TestWindow window (*editor, width, height);
    editor->setSize (width, height);
    pumpMessageLoop (200);

    std::vector<QM_Slider*> all;
    gatherKnobs (*editor, all);
    // A caption may show its value for a moment after the editor opens.
    EXPECT_TRUE (pumpMessageLoopUntil (
        [&]
        {
            for (auto* knob : all)
                if (knob->getLabel().getText() != knob->getLabel().getNameText())
                    return false;
            return true;
        },
        captionBoundMs))
        << "a caption of the editor in this process never showed its name";
    std::vector<Knob> knobs;
    for (auto* knob : all)
    {
        auto* p = knob->getParameter();
        if (p == nullptr || ! knob->isShowing() || knob->isTwoState() || knob->textOnly || knob->getHeight() < 35)
            continue;
        const auto& label = knob->getLabel();
        if (label.getY() <= 0 || label.getHeight() > 15)
            continue;
        for (auto* hosted : plugin.getParameters())
            if (hosted->getName (100) == p->getName (100) && p->isAutomatable())
            {
                const auto area = editor->getLocalArea (&label, label.getLocalBounds());
                knobs.push_back (
                    { hosted, hosted->getName (100), area,
                      editor->createComponentSnapshot (area, true, 1.0f).convertedToFormat (juce::Image::RGB) });
                break;
            }
    }
    return knobs;
}

/** Reads the captions' strips (screen pixels) from the screen on a thread of its own, as often as it can,
    from its construction until it is destroyed: the first read of each away from its name (more than 10
    pixels differ from atRest) and the first read at the name again after that (2 at most), in ms since the
    watch began. */
class CaptionWatch
{
public:
    struct Seen
    {
        double shownMs = -1.0;
        double backMs = -1.0;
    };

    CaptionWatch (std::vector<juce::Rectangle<int>> areasOnScreen, std::vector<juce::Image> atRest)
        : areas (std::move (areasOnScreen)), names (std::move (atRest)), seen (areas.size()),
          began (juce::Time::getMillisecondCounterHiRes())
    {
        reader = std::thread ([this] { watch(); });
    }

    ~CaptionWatch()
    {
        stop = true;
        reader.join();
    }

    std::vector<Seen> getSeen() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return seen;
    }

    bool allBack() const
    {
        for (const auto& s : getSeen())
            if (s.backMs < 0.0)
                return false;
        return true;
    }

private:
    void watch()
    {
        ScreenReader screen;
        while (! stop)
        {
            for (size_t i = 0; i < areas.size() && ! stop; ++i)
            {
                const auto changed = differingPixels (screen.read (areas[i]), names[i]);
                const auto ms = juce::Time::getMillisecondCounterHiRes() - began;
                const std::lock_guard<std::mutex> lock (mutex);
                auto& s = seen[i];
                if (changed > 10 && s.shownMs < 0.0)
                    s.shownMs = ms;
                else if (changed >= 0 && changed <= 2 && s.shownMs >= 0.0 && s.backMs < 0.0)
                    s.backMs = ms;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    const std::vector<juce::Rectangle<int>> areas;
    const std::vector<juce::Image> names;
    mutable std::mutex mutex;
    std::vector<Seen> seen;
    const double began;
    std::atomic<bool> stop { false };
    std::thread reader;
};
} // namespace

TEST (HostedCaption, ReturnsToTheNameAfterHostChanges)
{
    ScreenReader screen;
    ASSERT_TRUE (screen.read ({ 0, 0, 1, 1 }).isValid()) << "no display to read";

    juce::String error;
    auto plugin = BuiltVst3::load (FERVANE_VST3_BUNDLE, 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    std::atomic<juce::AudioProcessorParameter*> pendingParam { nullptr };
    std::atomic<float> pendingValue { 0.0f };
    TestPlayHead playHead;
    ProcessDriver driver (
        *plugin, 44100.0, 512,
        [&, sine = ProcessDriver::sine (440.0, 0.25, 44100.0)] (juce::AudioBuffer<float>& block, juce::int64 start)
        {
            // Just before a block, on the audio thread: the value goes in with the block's
            // parameter changes.
            if (auto* p = pendingParam.exchange (nullptr))
                p->setValue (pendingValue.load());
            sine (block, start);
        },
        &playHead);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (*editor, editor->getWidth(), editor->getHeight());
        ASSERT_TRUE (window.hasPeer());
        // Left where the window opens, as the editor drawn in this process for the names: the panel's light
        // leans with the window's place on the screen.
        pumpMessageLoop (500);

        const auto knobs = captionsAt (editor->getWidth(), editor->getHeight(), *plugin);
        ASSERT_GE (knobs.size(), 4u) << "Fatten, Ratio, Mix and more";
        std::vector<juce::Rectangle<int>> areas;
        std::vector<juce::Image> names;
        for (const auto& k : knobs)
        {
            areas.push_back (editor->localAreaToGlobal (k.caption));
            names.push_back (k.atRest);
        }
        auto captions = [&]
        {
            std::vector<juce::Image> strips;
            for (const auto& area : areas)
                strips.push_back (screen.read (area));
            return strips;
        };
        // Each caption as the screen shows it once the editor has drawn itself and rests: each knob's name.
        // A loaded machine may take seconds over an editor's first paint.
        const auto atRest = [&]
        {
            const auto now = captions();
            for (size_t i = 0; i < knobs.size(); ++i)
            {
                const auto changed = differingPixels (now[i], names[i]);
                if (changed < 0 || changed > 2)
                    return false;
            }
            return true;
        };
        ASSERT_TRUE (pumpMessageLoopUntil (atRest, captionBoundMs))
            << "the hosted editor's captions never read as this build draws the names";
        juce::MemoryBlock blob;

        struct Path
        {
            const char* name;
            std::function<void()> apply;
        };
        auto newValues = [&] (const std::function<void (juce::AudioProcessorParameter&, float)>& set)
        {
            for (const auto& k : knobs)
                set (*k.hosted, k.hosted->getValue() < 0.5f ? 0.8f : 0.2f);
        };
        // The value goes in with the next block's parameter changes, set on the audio thread.
        const auto inTheNextBlock = [&] (juce::AudioProcessorParameter& p, float v)
        {
            pendingValue = v;
            pendingParam = &p;
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return pendingParam.load() == nullptr; }))
                << "no block took the value";
        };
        const Path paths[] = {
            // Nothing else moves on screen meanwhile: no meter, no scope.
            { "automation through the edit controller, no audio blocks",
              [&]
              {
                  newValues ([] (juce::AudioProcessorParameter& p, float v) { p.setValue (v); });
                  // The values every later path moves away from, for the restore at the end.
                  blob = saveHostSession (*plugin);
              } },
            { "automation through the edit controller, audio running, transport stopped",
              [&]
              {
                  driver.start();
                  EXPECT_TRUE (driver.waitForBlocks (4));
                  newValues ([] (juce::AudioProcessorParameter& p, float v) { p.setValue (v); });
              } },
            { "automation in the audio blocks' parameter changes, transport stopped",
              [&] { newValues (inTheNextBlock); } },
            { "automation in the audio blocks' parameter changes, transport playing",
              [&]
              {
                  playHead.setPlaying (true);
                  EXPECT_TRUE (driver.waitForBlocks (4));
                  newValues (inTheNextBlock);
              } },
            { "a restored session", [&] { restoreHostSession (*plugin, blob); } },
        };

        for (const auto& path : paths)
        {
            SCOPED_TRACE (path.name);
            std::optional<CaptionWatch> watch;
            watch.emplace (areas, names);
            path.apply();
            const auto applied = juce::Time::getMillisecondCounterHiRes();
            auto sinceMs = [applied] { return juce::Time::getMillisecondCounterHiRes() - applied; };

            // Every caption shows its new value (its strip leaves the name), then the name again.
            pumpMessageLoopUntil ([&] { return watch->allBack(); }, captionBoundMs);
            const auto seen = watch->getSeen();
            watch.reset();
            double lastBackMs = 0.0;
            for (const auto& s : seen)
                lastBackMs = juce::jmax (lastBackMs, s.backMs);

            // More than a second after the last change, as the display shows it.
            pumpMessageLoopUntil ([&] { return sinceMs() > 1300.0; }, 2000);
            const auto now = captions();
            Snapshot { screen.read (editor->getScreenBounds()) }.savePng (snapshotFolder().getChildFile (
                "hosted_caption_" + juce::File::createLegalFileName (path.name) + ".png"));
            for (size_t i = 0; i < knobs.size(); ++i)
            {
                SCOPED_TRACE (knobs[i].name);
                EXPECT_GE (seen[i].shownMs, 0.0) << "the caption never showed the value";
                EXPECT_GE (seen[i].backMs, 0.0) << "the caption still shows the value";
                EXPECT_LE (differingPixels (now[i], names[i]), 2);
            }
            std::cerr << path.name << ": the last caption read its name again " << juce::roundToInt (lastBackMs)
                      << " ms after the change began\n";
        }
        playHead.setPlaying (false);
    }
    driver.stop();
    plugin->releaseResources();
}

#endif
