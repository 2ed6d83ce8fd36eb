// Gallery pages of the envelope, envelope-follower, step-sequencer and audio modulator editors, each at
// the size a wide rack container gives its editor, with running values published as a block would.

#include "GalleryPage.h"

#include <cmath>

#include "core/modulation/ADSRMod.h"
#include "core/modulation/AudioMod.h"
#include "core/modulation/EnvFollMod.h"
#include "core/modulation/SeqMod.h"
#include "editors/ADSRModUI.h"
#include "editors/AudioModUI.h"
#include "editors/EnvFollModUI.h"
#include "editors/SeqModUI.h"
#include "support/GuiFixture.h"
#include "ui/StyleSheet.h"

namespace
{
// Shows four modulator editors in the gallery with their meters and graphs filled. Each make
// function creates a modulator and passes it to an EditorPage, which holds it together with the
// editor built from it. The envelope and sequencer pages publish their display values as soon as
// the page exists, the audio modulator processes a block before that, and the follower gets its
// values afterwards in runFollower. The registrations pair a make function with a size, a scale
// and, except for the audio pages, an action that casts the component back to EditorPage to reach
// the editor.
constexpr int editorWidth = 242, editorHeight = 126;

/** A modulator and its editor on the container's background; the modulator outlives the editor. */
struct EditorPage : juce::Component
{
    // mod takes the modulator before makeEditor runs, so the raw pointer captured by the callback
    // is still valid when the editor is built from it.
    EditorPage (AutoMod::Ptr m, std::function<juce::Component*()> makeEditor) : mod (std::move (m))
    {
        editor.reset (makeEditor());
        addAndMakeVisible (*editor);
        // Must come after the editor is set, because setSize calls resized(), which dereferences
        // it.
        setSize (editorWidth + 8, editorHeight + 8);
    }

    // Drops the editor while mod still holds the modulator it shows.
    ~EditorPage() override { editor.reset(); }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::panelColourId)); }
    // The 4 px border undoes the 8 px added in the constructor: a 250 x 134 page leaves the editor
    // exactly 242 x 126.
    void resized() override { editor->setBounds (getLocalBounds().reduced (4)); }

    /** Writes display values into the current state and publishes them, as a block's end does. */
    void publish (const std::function<void (AutoMod::ModState&)>& fill)
    {
        // Without a current state, fill is not called and nothing is published.
        if (auto state = mod->getCurrentState())
        {
            fill (*state);
            // Publishing comes after fill, so it works on the values just written.
            state->publishDisplayValues();
        }
    }

    // Declared before editor, so member destruction too would release the modulator last.
    AutoMod::Ptr mod;
    std::unique_ptr<juce::Component> editor;
};

std::unique_ptr<juce::Component> makeEnvelopePage()
{
    // The raw pointer stays usable in the lambda because the page's mod holds the object.
    auto* envelope = new ADSRMod();
    envelope->setTriggerLevel (0.1f);
    auto page = std::make_unique<EditorPage> (AutoMod::Ptr (envelope), [envelope] { return envelope->createEditor(); });
    page->publish (
        [] (AutoMod::ModState& s)
        {
            // A frozen moment: 150 ms into the decay, with a single output value at index 0 and
            // numSamples set to match it.
            s.stage = ADSRMod::decayStage;
            s.stageTimeMs = 150.0f;
            s.outputBuffer.set (0, 0.7f);
            s.numSamples = 1;
        });
    return page;
}

void hoverEnvelopeSustain (TestWindow& window, juce::Component& page)
{
    // Expects a page from makeEnvelopePage; another kind of editor would make this cast null.
    auto* editor = dynamic_cast<ADSRModUI*> (dynamic_cast<EditorPage&> (page).editor.get());
    auto& graph = editor->getGraph();
    // The point is in the graph's coordinates and is converted to the page's, so it follows the
    // graph if the editor's layout changes. A 200 px wide graph would be hovered at x = 104.
    window.mouseMove (page.getLocalPoint (&graph, juce::Point<float> ((float) graph.getWidth() * 0.52f, 30.0f)));
}

std::unique_ptr<juce::Component> makeFollowerPage()
{
    auto* follower = new EnvFollMod();
    // Set before the editor is created, so it is built with the range already in place.
    follower->envRange_min = -42.0f;
    follower->envRange_max = -6.0f;
    return std::make_unique<EditorPage> (AutoMod::Ptr (follower), [follower] { return follower->createEditor(); });
}

/** Scrolls a history in: one published block per repaint. */
void runFollower (TestWindow& window, juce::Component& page)
{
    auto& p = dynamic_cast<EditorPage&> (page);
    auto* editor = dynamic_cast<EnvFollModUI*> (p.editor.get());
    // The 110 passes take x from 0 to 19.62 radians, a little over three periods of the plain
    // sine.
    for (int i = 0; i < 110; ++i)
    {
        p.publish (
            [i] (AutoMod::ModState& s)
            {
                const float x = (float) i * 0.18f;
                // The peak stays within 0.05 to 0.85 and the level within 0.1 to 0.7, so the
                // limits do not clip these curves; they matter only if the factors are raised.
                s.followerPeak = juce::jlimit (0.0f, 1.0f, 0.45f + 0.4f * std::sin (x) * std::sin (x * 0.37f));
                s.followerLevel = juce::jlimit (0.0f, 1.0f, 0.4f + 0.3f * std::sin (x - 0.5f));
                s.inputLevel = 0.2f;
            });
        // repaint only marks the graph as needing a draw, and several marks can merge into one, so
        // each pass takes a snapshot before the next values are published.
        editor->getHistoryGraph().repaint();
        window.snapshot (1);
    }
}

const GalleryPageRegistration envelopePage ({ "mod-editor-adsr",
                                              "ADSR envelope editor: trigger meter, envelope in its decay "
                                              "(sustain plateau hovered), A D S R knobs",
                                              editorWidth + 8, editorHeight + 8, 1.0f, makeEnvelopePage,
                                              hoverEnvelopeSustain });

// Shares both functions with the page above; makeEnvelopePage builds a new modulator on each call,
// so the two pages share no state.
const GalleryPageRegistration envelopePage2 ({ "mod-editor-adsr_x2", "ADSR envelope editor at scale 2", editorWidth + 8,
                                               editorHeight + 8, 2.0f, makeEnvelopePage, hoverEnvelopeSustain });

const GalleryPageRegistration followerPage ({ "mod-editor-envfoll",
                                              "Envelope follower editor: range meter (-42..-6 dB), scrolled "
                                              "history, attack, release, hold and slope knobs",
                                              editorWidth + 8, editorHeight + 8, 1.0f, makeFollowerPage, runFollower });

std::unique_ptr<juce::Component> makeSequencerPage()
{
    auto* sequencer = new SeqMod();
    // Positions are the centres of sixteenths, from 0.03125 to 0.96875, which keeps each one clear
    // of a step's edge. The values swing both ways within 0.8 of zero; i = 4 gives about -0.35.
    for (int i = 0; i < 16; ++i)
        sequencer->recordStep (((float) i + 0.5f) / 16.0f, 0.8f * std::sin ((float) i * 0.9f));
    auto page = std::make_unique<EditorPage> (AutoMod::Ptr (sequencer),
                                              [sequencer] { return sequencer->createEditor(); });
    page->publish ([] (AutoMod::ModState& s) { s.sampleCounter = 30000; });
    return page;
}

/** The pointer over a step, so its bars show. */
void hoverSequencerStep (TestWindow& window, juce::Component& page)
{
    auto* editor = dynamic_cast<SeqModUI*> (dynamic_cast<EditorPage&> (page).editor.get());
    auto& graph = editor->getGraph();
    window.mouseMove (page.getLocalPoint (&graph, juce::Point<float> ((float) graph.getWidth() * 0.6f, 20.0f)));
}

std::unique_ptr<juce::Component> makeAudioPage()
{
    auto* audio = new AudioMod();
    // Both parameters are set before the block runs, so it is processed with them.
    audio->shape.setCurrentValue (40.0f);
    audio->getRangeParam().setCurrentValue (1.0f);
    // One block of its own processing fills the meters.
    juce::AudioBuffer<float> block (2, 512);
    // The same sine goes to both channels: 0.05 radians per sample is about 351 Hz at 44100 Hz, so
    // 512 samples hold roughly four periods.
    for (int i = 0; i < block.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, 0.4f * std::sin ((float) i * 0.05f));
    // Runs before the editor exists, so the editor opens on a modulator that has already processed
    // a signal, and no publish call is needed.
    audio->processAudio (block, 44100.0, 120.0);
    return std::make_unique<EditorPage> (AutoMod::Ptr (audio), [audio] { return audio->createEditor(); });
}

const GalleryPageRegistration sequencerPage ({ "mod-editor-seq",
                                               "Step sequencer editor: drawn steps, play position, bars under the "
                                               "pointer, clear button, knob row with value fields",
                                               editorWidth + 8, editorHeight + 8, 1.0f, makeSequencerPage,
                                               hoverSequencerStep });

const GalleryPageRegistration sequencerPage2 ({ "mod-editor-seq_x2", "Step sequencer editor at scale 2",
                                                editorWidth + 8, editorHeight + 8, 2.0f, makeSequencerPage,
                                                hoverSequencerStep });

const GalleryPageRegistration audioPage ({ "mod-editor-audio",
                                           "Audio modulator editor: source chooser, input meter, skew, log mode, "
                                           "shape control (Bloom side), time, depth, hold, output range",
                                           editorWidth + 8, editorHeight + 8, 1.0f, makeAudioPage });

const GalleryPageRegistration audioPage2 ({ "mod-editor-audio_x2", "Audio modulator editor at scale 2", editorWidth + 8,
                                            editorHeight + 8, 2.0f, makeAudioPage });
} // namespace
