// Writes the presets that ship with the program (presets/<product>/<pack>/<name>.fx) from the readable
// descriptions below: each names the main panel's knobs, the compressor's own settings and the rack's
// modulators with their links, in the units the panel shows. The processor itself writes the file, so
// the files are what a save from the program gives. A preset may ask to have its loudness matched: its
// output is then trimmed (the compressor's "Post" gain, the last stage before Mix) until the programme
// of tests/support/ProgrammeSignal.h at the preset's intended input level comes out as loud as it went
// in. (Drive is the input strip: it moves the dry part of a Mix blend too, so blends leave it at 0 dB.)
// Run by hand after changing a description; the files are committed:
//
//     build/test/tools/fervane_make_presets presets

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/modulation/EnvFollMod.h"
#include "core/shared/MySharedData.h"
#include "core/presets/PresetFiles.h"
#include "core/modulation/WaveGenMod.h"
#include "processors/FervaneProcessor.h"
#include "standalone/UpwardHooks.h"
#include "support/ProgrammeSignal.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using Main = FervaneProcessor::Param;
using Comp = CompressorProcessor::ParamIndex;

// The list a Setting stands in decides what its index means: in the main list it picks from the
// processor's params, in the compressor list from compressor.params. The two index sets are
// separate, so a Comp index in the main list would compile and turn the wrong knob.
struct Setting
{
    int index;
    float value;
};

/** A wave generator or envelope follower in the rack, with its settings and links (main knob, depth). */
struct Modulator
{
    // Handed to replaceMod, which fills the rack slot. It must fit the setting names that follow,
    // because setModulatorValue looks at the class of the modulator it gets.
    int type;
    // The names are matched as exact, case-sensitive text in setModulatorValue.
    std::vector<std::pair<const char*, float>> settings;
    // The index is a Main one, looked up in the processor's params. Depth may be negative: Pumping
    // Glue uses -0.2 to pull the threshold down as the level rises.
    std::vector<std::pair<int, float>> links;
};

// Filled by position in descriptions(), so the order of the fields is part of the format: a new
// field needs a default value and a place at the end, or each entry has to change.
struct Description
{
    // Used as the file name too, so two presets in one pack need different names.
    const char* name;
    // Also the name of the folder the file goes into.
    const char* pack;
    const char* tags;
    const char* comments;
    /** Where the preset is meant to sit: the programme's RMS level in dBFS. */
    float inputDb;
    // Knobs not listed keep the value a newly made processor gives them.
    std::vector<Setting> main;
    // Applied after the main list. An empty list leaves these settings as the processor has them
    // by then.
    std::vector<Setting> compressor;
    // The position in this list is the rack slot.
    std::vector<Modulator> modulators;
    // Last and with a default, so an entry can leave it out. Default sets it to false, which keeps
    // its Post gain at the starting value.
    bool matchLoudness = true;
};

constexpr const char* starterPack = "Starter Pack";

/** Compressor settings that leave the signal alone (threshold at the top, 1:1). */
const std::vector<Setting> compressorOff { { Comp::thresholdIndex, 0.0f }, { Comp::ratioIndex, 1.0f } };

// Returns the whole table by value. The order here is the order in which presets are made and
// reported.
std::vector<Description> descriptions()
{
    // The main ratio knob is written as output over input, so the 0.5 in Bus Glue is the 2:1 its
    // text speaks of, and 0.1 in Parallel Smash is 10:1.
    return {
        { "Default",
          "Factory",
          "init,clean",
          "The processor as it starts: nothing added but a gentle 2:1 compressor. A clean place to begin.",
          -18.0f,
          {},
          {},
          {},
          false },

        { "Tape Warmth",
          starterPack,
          "warm,tape,subtle,mix,bus",
          "Soft rounding with a little second and third harmonic and a touch of top rolled off, like a "
          "well-aligned tape machine. For a mix bus or a stem around -18 dBFS RMS.",
          -18.0f,
          { { Main::driveIndex, -4.0f },
            { Main::fattenIndex, 6.0f },
            { Main::distBIndex, 6.0f },
            { Main::distCIndex, 3.0f },
            { Main::hiIndex, -2.0f },
            { Main::midHiIndex, -0.5f } },
          compressorOff,
          {} },

        { "Bus Glue",
          starterPack,
          "glue,bus,mix,compression,subtle",
          "Slow-attack, soft-knee 2:1 compression with a hint of saturation, to pull a mix or a drum bus together "
          "without losing the transients. Sources around -16 dBFS RMS.",
          -16.0f,
          { { Main::fattenIndex, 2.0f },
            { Main::distBIndex, 3.0f },
            { Main::thresholdIndex, -24.0f },
            { Main::ratioIndex, 0.5f },
            { Main::attackIndex, 30.0f },
            { Main::releaseIndex, 200.0f } },
          { { Comp::kneeIndex, 1.0f } },
          {} },

        { "Drum Crush",
          starterPack,
          "drums,crush,aggressive,loop",
          "Hard-driven and squashed: fat odd harmonics and fast compression that brings the room up. "
          "For drum loops and busses around -14 dBFS RMS.",
          -14.0f,
          { { Main::driveIndex, 6.0f },
            { Main::fattenIndex, 45.0f },
            { Main::distCIndex, 12.0f },
            { Main::distEIndex, 6.0f },
            { Main::loIndex, 1.5f },
            { Main::hiIndex, 1.0f },
            { Main::thresholdIndex, -30.0f },
            { Main::ratioIndex, 0.2f },
            { Main::attackIndex, 2.0f },
            { Main::releaseIndex, 80.0f } },
          {},
          {} },

        { "Parallel Smash",
          starterPack,
          "drums,parallel,compression,punch",
          "A heavily saturated, heavily compressed copy blended under the dry signal (Mix 40 %): the "
          "drums keep their attack and gain body and sustain. Drum busses around -16 dBFS RMS.",
          -16.0f,
          { { Main::mixIndex, 40.0f },
            { Main::fattenIndex, 60.0f },
            { Main::distBIndex, 10.0f },
            { Main::thresholdIndex, -40.0f },
            { Main::ratioIndex, 0.1f },
            { Main::attackIndex, 1.0f },
            { Main::releaseIndex, 60.0f } },
          {},
          {} },

        { "Bass Grit",
          starterPack,
          "bass,grit,growl,harmonics",
          "Odd harmonics high enough to be heard on small speakers while the low end stays put. For "
          "bass lines and 808s around -16 dBFS RMS.",
          -16.0f,
          { { Main::driveIndex, 3.0f },
            { Main::fattenIndex, 20.0f },
            { Main::distCIndex, 8.0f },
            { Main::distDIndex, 5.0f },
            { Main::midIndex, 1.5f },
            { Main::midHiIndex, 2.0f },
            { Main::thresholdIndex, -20.0f },
            { Main::ratioIndex, 0.4f },
            { Main::attackIndex, 10.0f },
            { Main::releaseIndex, 120.0f } },
          {},
          {} },

        { "Vocal Presence",
          starterPack,
          "vocal,presence,air,forward",
          "Light even harmonics and a lift in the upper mids bring a voice forward; moderate "
          "compression keeps it steady. Vocals around -20 dBFS RMS.",
          -20.0f,
          { { Main::fattenIndex, 4.0f },
            { Main::distBIndex, 5.0f },
            { Main::loIndex, -2.0f },
            { Main::midHiIndex, 2.5f },
            { Main::hiIndex, 1.5f },
            { Main::thresholdIndex, -26.0f },
            { Main::ratioIndex, 0.35f },
            { Main::attackIndex, 8.0f },
            { Main::releaseIndex, 150.0f } },
          {},
          {} },

        { "Lo-Fi Crunch",
          starterPack,
          "lofi,crunch,dusty,character",
          "Lows and highs thinned, the middle crunched and flattened: a dusty, band-limited colour for "
          "loops, keys and breaks around -18 dBFS RMS.",
          -18.0f,
          { { Main::driveIndex, 6.0f },
            { Main::fattenIndex, 35.0f },
            { Main::distCIndex, 10.0f },
            { Main::distDIndex, 8.0f },
            { Main::loIndex, -8.0f },
            { Main::hiIndex, -12.0f },
            { Main::thresholdIndex, -24.0f },
            { Main::ratioIndex, 0.3f } },
          {},
          {} },

        { "Warm Keys",
          starterPack,
          "keys,piano,warm,round",
          "Rounded peaks and a bed of second harmonic for electric pianos, pads and guitars around "
          "-20 dBFS RMS.",
          -20.0f,
          { { Main::fattenIndex, 10.0f },
            { Main::distBIndex, 10.0f },
            { Main::distDIndex, 2.0f },
            { Main::hiIndex, -1.5f } },
          compressorOff,
          {} },

        { "Console Drive",
          starterPack,
          "console,mix,bus,analog,subtle",
          "The sound of a channel strip pushed a little: soft odd harmonics and a fixed slow compressor "
          "that only moves on peaks. Mix busses around -16 dBFS RMS.",
          -16.0f,
          { { Main::driveIndex, 2.0f },
            { Main::fattenIndex, 8.0f },
            { Main::distCIndex, 4.0f },
            { Main::thresholdIndex, -14.0f },
            { Main::ratioIndex, 0.6f },
            { Main::attackIndex, 20.0f },
            { Main::releaseIndex, 300.0f } },
          {},
          {} },

        { "Fuzz Box",
          starterPack,
          "fuzz,guitar,aggressive,synth",
          "Square-edged fuzz: all four harmonic shapers and a hard soft-clip. For guitars, synths and "
          "anything that should bite, around -18 dBFS RMS.",
          -18.0f,
          { { Main::driveIndex, 12.0f },
            { Main::fattenIndex, 80.0f },
            { Main::distBIndex, 10.0f },
            { Main::distCIndex, 15.0f },
            { Main::distDIndex, 8.0f },
            { Main::distEIndex, 8.0f },
            { Main::loIndex, -3.0f },
            { Main::hiIndex, -4.0f },
            { Main::thresholdIndex, -20.0f },
            { Main::ratioIndex, 0.3f } },
          {},
          {} },

        { "Wobble Drive",
          starterPack,
          "modulated,lfo,movement,rhythmic",
          "A wave generator sweeps the third-harmonic shaper and the soft clip twice a second, so the "
          "grit breathes in and out. Pads, loops and basses around -18 dBFS RMS.",
          -18.0f,
          { { Main::fattenIndex, 12.0f }, { Main::distCIndex, 4.0f }, { Main::distBIndex, 4.0f } },
          compressorOff,
          { { AutoMod::waveGenType,
              { { "Freq", 2.0f }, { "Amp", 100.0f } },
              { { Main::distCIndex, 0.25f }, { Main::fattenIndex, 0.3f } } } } },

        { "Pumping Glue",
          starterPack,
          "modulated,envelope,dynamic,drums,bus",
          "An envelope follower on the input pulls the compressor's threshold down as the level rises, "
          "so loud hits are held harder and quiet passages breathe. Drum and mix busses around "
          "-16 dBFS RMS.",
          -16.0f,
          { { Main::fattenIndex, 5.0f },
            { Main::distBIndex, 4.0f },
            { Main::thresholdIndex, -16.0f },
            { Main::ratioIndex, 0.35f },
            { Main::attackIndex, 5.0f },
            { Main::releaseIndex, 120.0f } },
          {},
          { { AutoMod::envFollowerType,
              { { "Attack", 5.0f }, { "Release", 200.0f } },
              { { Main::thresholdIndex, -0.2f } } } } },
    };
}

// Finds the parameter by asking for the modulator's real class and then comparing the name. "Freq"
// works on a wave generator but not on an envelope follower.
void setModulatorValue (AutoMod& mod, const juce::String& name, float value)
{
    // Stays null for an unknown name and for a modulator of neither class; both end in the message
    // below.
    MidiParam* target = nullptr;
    if (auto* wave = dynamic_cast<WaveGenMod*> (&mod))
        target = name == "Freq" ? &wave->freqParam : name == "Amp" ? &wave->ampParam : nullptr;
    else if (auto* follower = dynamic_cast<EnvFollMod*> (&mod))
        target = name == "Attack" ? &follower->attack : name == "Release" ? &follower->release : nullptr;

    // A name that isn't found is only printed. The preset is still written and the exit code
    // doesn't change, so watch the error output after editing a description.
    if (target != nullptr)
        target->setCurrentValue (value);
    else
        std::fprintf (stderr, "no modulator setting %s\n", name.toRawUTF8());
}

/** The loudness change (dB) of the programme at the preset's level through the processor. */
double measureChange (FervaneProcessor& p, float inputDb)
{
    // With blocks of 480 samples, each block is 10 ms long at this rate.
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    // Prepared anew for each measurement, so rounds with different trims all begin the same way.
    // The matching releaseResources comes after the last pass.
    p.prepareToPlay (rate, block);
    auto input = ProgrammeSignal::make (rate, inputDb);
    juce::AudioBuffer<float> work (2, block);
    juce::MidiBuffer midi;

    // The fade-in after prepare, then the programme twice (the second pass is measured).
    for (int i = 0; i < 20; ++i)
    {
        // Processing is in place, so the buffer holds the last output by now. Clearing it each
        // time keeps the lead-in silent; twenty blocks give 200 ms.
        work.clear();
        p.processBlock (work, midi);
    }
    // The copy gives output the right channels and length, and input stays untouched for the
    // comparison at the end.
    auto output = input;
    for (int pass = 0; pass < 2; ++pass)
    {
        // Puts the plain programme back before each pass. Without this the second pass would
        // process the first one's result. Nothing is prepared again in between, so the measured
        // pass starts with the compressor and modulators already running.
        output.makeCopyOf (input);
        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            // The last block may be shorter: 1000 samples would go through as 480, 480 and 40.
            const int n = juce::jmin (block, output.getNumSamples() - start);
            // Refers to output's own samples from start on and copies nothing, so processBlock
            // writes its result straight into output. The programme needs at least two channels
            // for this.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, n);
            p.processBlock (view, midi);
        }
    }
    p.releaseResources();
    // Positive means the preset makes the programme louder: -17 out for -18 in gives +1.
    return ProgrammeSignal::loudness (output, 0) - ProgrammeSignal::loudness (input, 0);
}

// Call this after the settings and the trim are final, since the state is taken from the processor
// as it stands at that moment.
juce::ValueTree makePresetTree (FervaneProcessor& p, const Description& d)
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", d.name, nullptr);
    preset.setProperty ("preset_name", d.name, nullptr);
    preset.setProperty ("pack", d.pack, nullptr);
    preset.setProperty ("tags", d.tags, nullptr);
    preset.setProperty ("comments", d.comments, nullptr);
    preset.setProperty ("producer", "Quillmere Software", nullptr);
    preset.setProperty ("product_name", p.getName(), nullptr);
    preset.setProperty ("product_version", InternalPlugin::descriptionVersion, nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    // The processor adds its own state to the same tree, next to the descriptive properties set
    // above.
    p.writeHostState (preset);
    return preset;
}

// Makes, measures, trims and writes one preset, and returns 0 or 1 so that main can add up the
// failures. Each call makes its own processor, so no setting carries over from the preset before.
int makePreset (const Description& d, const juce::File& root)
{
    // The factory hands over ownership; p below is just a typed view of the same object and must
    // not outlive owner.
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto* p = dynamic_cast<FervaneProcessor*> (owner.get());
    if (p == nullptr)
        return 1;

    // Set before the description's own list, so an entry could still switch it off.
    p->params[Main::enabledIndex]->setCurrentValue (1.0f);
    for (const auto& s : d.main)
        p->params[s.index]->setCurrentValue (s.value);
    for (const auto& s : d.compressor)
        p->compressor.params[s.index]->setCurrentValue (s.value);

    // The rack comes after the knobs. Each slot is filled first, then given its settings, then its
    // links.
    for (size_t m = 0; m < d.modulators.size(); ++m)
    {
        const auto& description = d.modulators[m];
        p->replaceMod ((int) m, description.type);
        AutoMod::Ptr mod;
        {
            // The lock is held just long enough to fetch the pointer. The settings and links below
            // are made without it.
            const juce::ScopedLock sl (p->mods.getLock());
            mod = p->mods[(int) m];
        }
        // An empty slot ends this preset before anything is written, and main counts it as a
        // failure.
        if (mod == nullptr)
            return 1;
        for (const auto& [name, value] : description.settings)
            setModulatorValue (*mod, name, value);
        for (const auto& [index, depth] : description.links)
            mod->addLink (p->params[index], depth);
    }

    // Measured once everything is set, links included, since they all affect the loudness. This
    // first figure is kept as before for the report.
    auto change = measureChange (*p, d.inputDb);
    const auto before = change;
    if (d.matchLoudness)
    {
        // The existing gain is the starting point and each round corrects it, so the value is
        // absolute and not a sum of steps.
        auto* trim = p->compressor.params[Comp::postGainIndex];
        // At +3.3 dB from a trim of 0, (0 - 3.3) * 2 = -6.6 rounds to -7, which gives -3.5 dB.
        // About -0.2 dB is then left, and the next round lands on -3.5 again. Half-decibel steps
        // often can't get within 0.05 dB, so the count of eight is what ends the loop there.
        for (int round = 0; round < 8 && std::abs (change) > 0.05; ++round)
        {
            // Half-decibel steps: a value a person could have set.
            trim->setCurrentValue (std::round ((trim->getCurrentValue() - (float) change) * 2.0f) / 2.0f);
            // Measured after each new trim, so change belongs to the gain that gets saved and
            // printed.
            change = measureChange (*p, d.inputDb);
        }
    }

    const auto target = PresetFiles::makeChildInside (
        PresetFiles::makeChildInside (PresetFiles::makeChildInside (root, p->getName()), d.pack), d.name, ".fx");
    // Makes missing parent folders as well. If that fails, the write below fails and reports it.
    target.getParentDirectory().createDirectory();
    if (! PresetFiles::writeTreeAsXml (makePresetTree (*p, d), target))
    {
        std::fprintf (stderr, "could not write %s\n", target.getFullPathName().toRawUTF8());
        return 1;
    }
    // The trimmed figure is the Post gain itself. With the numbers above the line would show +3.3,
    // then -3.5, then -0.20.
    std::printf ("%-16s input %6.1f dBFS  change %+5.1f dB, trimmed %+5.1f dB -> %+5.2f dB\n", d.name, d.inputDb,
                 before, p->compressor.params[Comp::postGainIndex]->getCurrentValue(), change);
    return 0;
}
} // namespace

// Takes one optional argument, the output folder. A relative path counts from the working
// directory, an absolute one is used as it is.
int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the shared data and the processors that
    // rely on the framework.
    const juce::ScopedJuceInitialiser_GUI juce;
    // Before the shared data, which asks the hooks for its content library.
    installUpwardHooks();
    // Held until main returns, so the shared data isn't set up again for each preset.
    const auto shared = MySharedData::getInstance();
    const juce::File root = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "presets");

    int failures = 0;
    // A preset that fails doesn't stop the others.
    for (const auto& d : descriptions())
        failures += makePreset (d, root);

    // Lets messages that are still queued be delivered before the shared data and the framework go
    // away.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    return failures == 0 ? 0 : 1;
}
