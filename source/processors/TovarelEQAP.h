#pragma once

#include <array>
#include <limits>

#include "core/InternalPlugin.h"
#include "core/frame/SimpleLimiter.h"
#include "processors/FFTProcessor.h"
#include "dsp/filters/CreativeFilter.h"

/*  Ten-band filter EQ ("Tovarel EQ"). Each band is a CreativeFilter that can run any of the nineteen
    filter models and switch between them without a click. Around the bands: spectrum feeds of the input,
    the output and their difference, an output gain ramped per block, an output limiter of its own, and
    the response curves that the editors draw (one per band and their product), computed on request.

    Threads: process runs on the audio thread (inside the compressor's detector path). Everything else
    runs on the message thread (state loading also on the load/save thread); the editors also write the
    band switches (inUse, enabled, useLeft, useRight) directly. The only hand-over of objects is a band's
    model switch, which the band itself synchronises.

    Parameters (index order): 0 "Mix" (proxy of the built-in Mix), 1 "Post Gain" (-12..12 dB), then per
    band i = 0..9 the four controls 2 + 4i "Freq n", 3 + 4i "Res n", 4 + 4i "Drive n", 5 + 4i "Slope n"
    (n = i + 1). A band's model and mode give those four their display names, units and ranges.
*/
class TovarelEQAP : public InternalPlugin
{
public:
    /** Bands 1-4 in use at about 94, 429, 1452 and 4940 Hz, all bands Peak mode on model 13. Message thread. */
    TovarelEQAP();
    ~TovarelEQAP() override;

    const juce::String getName() const override { return "Tovarel EQ"; }
    /** Stores the play head and forwards it to the three spectrum feeds. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    /** Prepares the feeds, the bands and the dry copy for the rate (Hz) and block size (samples). */
    void prepare (double sampleRate, int blockSize) override;
    /** Runs the bands, the feeds, the post gain and the limiter on the buffer in place. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Writes the band keys ("enabled0", "set0", "filterType0", "topology0", "use_L0", "use_R0", ... band 9)
        and the limiter's keys. Message or load/save thread. */
    void saveExtraState (juce::ValueTree tree) override;
    /** Reads the band keys (missing keys give an unused, disabled band in mode 7 on model 13 on both
        channels; modes and model types are clamped to their known sets) and the limiter's keys. Message or
        load/save thread. */
    void loadExtraState (juce::ValueTree tree) override;

    /** Shows band n (0..9) in the editors, putting an unused band into use at 1000 Hz; -1 selects none.
        Sends a change message. Message thread. */
    void selectBand (int n);
    /** Sets a band's filter mode (clamped to 1..11, 8 read as 7) and refreshes its parameters. Bands outside
        0..9 are ignored. Message thread. */
    void setFilterMode (int band, int mode);
    /** Switches a band to a model type: applies the model's parameter descriptions, with resetValues moves
        the four controls to the model's defaults, prepares the new models and raises the band's switch flag.
        Bands outside 0..9 are ignored. Message thread. */
    void setBandTopology (int band, FilterModelType type, bool resetValues);
    /** setBandTopology for a type number (the model menu's), clamped to 0..18. Message thread. */
    void setBandTopology (int band, int type, bool resetValues)
    {
        setBandTopology (band, clampModelType (type), resetValues);
    }
    /** Gives the band's four parameters its model's names, units, ranges and defaults, pushes their values
        into the band and sends a change message. Message thread. */
    void refreshBandParameters (int band);
    /** Recomputes the response curves of the bands marked dirty, at 250..1000 points, and the summed curve.
        Message thread. */
    void refreshResponseCurve (int requestedPoints);
    /** A copy of band i's curve, or of the summed curve for -1 (an empty path for other indices). */
    juce::Path getBandPath (int index) const;

    /** The band's parameter slot k (0 Freq, 1 Res, 2 Drive, 3 Slope). */
    MidiParam* getBandParameter (int band, int slot) const { return params[2 + 4 * band + slot]; }

    static constexpr int typeId = 6;
    static constexpr int numBands = 10;
    static constexpr int numParameters = 2 + 4 * numBands;
    static constexpr int minResponsePoints = 250;
    static constexpr int maxResponsePoints = 1000;

    /** Filter modes a band accepts (1..11; 8 is read as Peak). */
    static int clampFilterMode (int mode) noexcept;
    /** Model types a band accepts (0..18). */
    static FilterModelType clampModelType (int type) noexcept { return clampedFilterModelType (type); }

    /** The EQ's own output limiter (the base's limiter stays unused here). */
    SimpleLimiter limiter;
    /** Linear output gain reached at the end of the previous block; 0 at first, so the first block fades in. */
    float lastPostGain = 0.0f;
    FFTProcessor inputAnalyser, outputAnalyser, differenceAnalyser;
    /** The block as it entered the bands; grown only for a longer block. */
    juce::AudioBuffer<float> dryBuffer;
    juce::OwnedArray<CreativeFilter> bands;
    juce::Array<double> responseFrequencies;
    juce::Array<double> summedMagnitudes;
    juce::Path summedPath;
    int selectedBand = 0;
    juce::dsp::ProcessSpec processSpec { 44100.0, 512, 2 };

private:
    /** Runs the bands gathered in chain (those of chained, in order) over the block; a block that did not come out
        finite runs again band by band. Empties the chain. */
    void runChain (juce::AudioBuffer<float>& buffer, std::array<CreativeFilter*, numBands>& chained, int& numChained);
    void pushValuesAndSnap (int band);
    void applyParameterInfo (MidiParam& param, const FilterParameterInfo& info);
    void rebuildPaths (int points);

    MidiParam postGain { "Post Gain", juce::NormalisableRange<float> (-12.0f, 12.0f) };
    /** The band controls the curves were last computed for (NaN: none yet). */
    std::array<std::array<float, 4>, numBands> drawnControls = makeUndrawnControls();
    static std::array<std::array<float, 4>, numBands> makeUndrawnControls()
    {
        std::array<std::array<float, 4>, numBands> controls;
        for (auto& band : controls)
            band.fill (std::numeric_limits<float>::quiet_NaN());
        return controls;
    }
    /** The band parameters until the host holds proxies of them (the stores stay shared). */
    juce::OwnedArray<MidiParam> bandParameterSources;

    /** The settled stereo bands of a block, run together; the block as it entered them, for a second run. */
    SvfChain chain;
    juce::AudioBuffer<float> chainInput;
    /** The buffer still holds the block as it entered the bands (what dryBuffer holds). Audio thread. */
    bool bufferIsDry = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovarelEQAP)
};
