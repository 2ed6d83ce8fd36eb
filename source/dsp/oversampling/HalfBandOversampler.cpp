/*
 * Doubles a block's sample rate once per stage and halves it again on the way back, each half-band
 * filter being split into two all-pass paths that are interleaved going up and averaged going
 * down. Coefficients are taken from the framework's designs, laid out four lanes wide and matched
 * to a kernel templated on the section counts; these tables are built once and shared, while each
 * instance owns its buffers and filter states. initProcessing sizes both, so it comes first.
 * processSamplesUp returns a view of the last stage's buffer and processSamplesDown reads that
 * same buffer, so work between the two calls happens in place.
 */
#include "dsp/oversampling/HalfBandOversampler.h"

#include <array>

#include "dsp/FloatLanes.h"
#include "dsp/TargetBuilds.h"

// On x86-64 the kernels are also built for AVX2 (three-operand instructions, fewer register copies; see
// TargetBuilds.h). Without FMA both builds do the same float operations in the same order, so their samples
// are the same.

namespace
{
// Four lanes: channel A and B of the direct path, then A and B of the delayed path.
using floatlanes::Lanes;
using floatlanes::load;
using floatlanes::store;

Lanes makeLanes (float a, float b, float c, float d) noexcept
{
    return floatlanes::make (a, b, c, d);
}

/** The stage pairs of all-pass sections: pair k holds the direct path's section k and the delayed
    path's section k; when the direct path has one more, it runs last on the direct lanes only. Every
    lane computes exactly what the framework's scalar loop computes for it. */
template <int Direct, int Delayed>
struct Cascade
{
    static_assert (Direct == Delayed || Direct == Delayed + 1, "the direct path has as many sections or one more");

    // Lanes 0 and 1 carry the direct path's coefficient, lanes 2 and 3 the delayed path's.
    // Channels A and B share coefficients but never state.
    Lanes alpha[Direct];
    Lanes state[Direct];

    // Both arrays must hold 4 * Direct floats, section after section in lane order, also when the
    // delayed path has one section fewer.
    Cascade (const float* alphas, const float* states) noexcept
    {
        for (int k = 0; k < Direct; ++k)
        {
            alpha[k] = load (alphas + 4 * k);
            state[k] = load (states + 4 * k);
        }
    }

    // run advances only the member copy of the state, so a kernel has to call this after its last
    // sample or the next block starts from old history.
    void save (float* states) const noexcept
    {
        for (int k = 0; k < Direct; ++k)
            store (states + 4 * k, state[k]);
    }

    // Advances every section by one sample, so it must be called exactly once per input, in time
    // order.
    Lanes run (Lanes x) noexcept
    {
        for (int k = 0; k < Delayed; ++k)
        {
            // First-order all-pass with one state per lane. With alpha 0.5 and state 0, an input
            // of 1 gives out 0.5 and leaves state 1 - 0.5 * 0.5 = 0.75; a following 0 then gives
            // 0.75.
            const Lanes out = alpha[k] * x + state[k];
            state[k] = x - alpha[k] * out;
            x = out;
        }
        if constexpr (Direct > Delayed)
        {
            const Lanes out = alpha[Delayed] * x + state[Delayed];
            state[Delayed] = x - alpha[Delayed] * out;
            // Lanes 2 and 3 bypass this section. Their alpha is 0 here, which would make the
            // section a plain one-sample delay, so taking them from out would shift the delayed
            // path by a sample.
            x = makeLanes (out[0], out[1], x[2], x[3]);
        }
        return x;
    }
};

// Writes 2 * numSamples per channel: the direct path's output at even positions, the delayed
// path's at odd ones. Both paths see the same input sample and pass a constant at gain 1, so no
// make-up gain is needed after the interleaving.
template <int Direct, int Delayed>
FERVANE_KERNEL_BODY void upPair (const float* inA, const float* inB, float* outA, float* outB, size_t numSamples,
                                 const float* alphas, float* states) noexcept
{
    Cascade<Direct, Delayed> cascade (alphas, states);
    for (size_t i = 0; i < numSamples; ++i)
    {
        const Lanes y = cascade.run (makeLanes (inA[i], inB[i], inA[i], inB[i]));
        outA[2 * i] = y[0];
        outB[2 * i] = y[1];
        outA[2 * i + 1] = y[2];
        outB[2 * i + 1] = y[3];
    }
    cascade.save (states);
}

// Reads 2 * numSamples per channel and writes numSamples. Even input samples go through the direct
// path and odd ones through the delayed path; delays holds channel A's and B's last delayed-path
// output between blocks.
template <int Direct, int Delayed>
FERVANE_KERNEL_BODY void downPair (const float* inA, const float* inB, float* outA, float* outB, size_t numSamples,
                                   const float* alphas, float* states, float* delays) noexcept
{
    Cascade<Direct, Delayed> cascade (alphas, states);
    float delayA = delays[0], delayB = delays[1];
    for (size_t i = 0; i < numSamples; ++i)
    {
        const Lanes y = cascade.run (makeLanes (inA[2 * i], inB[2 * i], inA[2 * i + 1], inB[2 * i + 1]));
        // The delayed path's value comes from the previous pair of inputs, the direct path's from
        // this one. Pairing both from the same pass would break the half-band response. The half
        // keeps unity gain: a constant 1 settles at (1 + 1) * 0.5 = 1.
        const float a = (delayA + y[0]) * 0.5f;
        const float b = (delayB + y[1]) * 0.5f;
        delayA = y[2];
        delayB = y[3];
        outA[i] = a;
        outB[i] = b;
    }
    delays[0] = delayA;
    delays[1] = delayB;
    cascade.save (states);
}

/** Lanes picked from a and b by index (0..3 from a, 4..7 from b): a move of values, no arithmetic, so every
    form gives the same samples. */
#if defined(__clang__)
template <int I0, int I1, int I2, int I3>
Lanes pick4 (Lanes a, Lanes b) noexcept
{
    return __builtin_shufflevector (a, b, I0, I1, I2, I3);
}
#elif defined(__GNUC__)
template <int I0, int I1, int I2, int I3>
Lanes pick4 (Lanes a, Lanes b) noexcept
{
    using Index = int __attribute__ ((vector_size (16)));
    return __builtin_shuffle (a, b, Index { I0, I1, I2, I3 });
}
#else
template <int I0, int I1, int I2, int I3>
Lanes pick4 (Lanes a, Lanes b) noexcept
{
    // For example, pick4<0, 4, 1, 5> gives { a[0], b[0], a[1], b[1] }.
    const auto at = [&] (int i) { return i < 4 ? a[i] : b[i - 4]; };
    return makeLanes (at (I0), at (I1), at (I2), at (I3));
}
#endif

/** Both down-sampling stages of a 4x pair in one pass: per output sample the second stage's cascade for
    the two samples it gives at twice the rate, then the first stage's. The same operations on the same
    values as downPair run stage by stage. */
template <int Direct0, int Delayed0, int Direct1, int Delayed1>
FERVANE_KERNEL_BODY void downTwoStages (const float* inA, const float* inB, float* outA, float* outB, size_t numSamples,
                                        const float* alphas0, float* states0, float* delays0, const float* alphas1,
                                        float* states1, float* delays1) noexcept
{
    Cascade<Direct0, Delayed0> first (alphas0, states0);
    Cascade<Direct1, Delayed1> second (alphas1, states1);
    const Lanes half = makeLanes (0.5f, 0.5f, 0.5f, 0.5f);
    // The second stage's last delayed-path outputs, in lanes 2 and 3.
    Lanes previous = makeLanes (0.0f, 0.0f, delays1[0], delays1[1]);
    float delayA = delays0[0], delayB = delays0[1];
    for (size_t i = 0; i < numSamples; ++i)
    {
        // Four consecutive samples of each channel at four times the output rate, so inA and inB
        // must hold 4 * numSamples.
        const Lanes a = load (inA + 4 * i), b = load (inB + 4 * i);
        // Regroups to { A0, B0, A1, B1 }, the lane order downPair feeds its cascade; the next line
        // does the same for samples 2 and 3. The two runs must stay in this order because each one
        // advances the second stage's state.
        const Lanes y = second.run (pick4<0, 4, 1, 5> (a, b));
        const Lanes z = second.run (pick4<2, 6, 3, 7> (a, b));
        // {A, B} of the second stage's two outputs, each (delayed-path before + direct path now) / 2
        const Lanes mid = (pick4<2, 3, 6, 7> (previous, y) + pick4<0, 1, 4, 5> (y, z)) * half;
        // Only lanes 2 and 3 are read later: the delayed-path outputs of the newest pair, which
        // the next pass and the saved delays1 need.
        previous = z;

        // mid is { A, B } of the earlier sample, then { A, B } of the later one, which is already
        // the even and odd layout the first stage expects, so the stage between needs no buffer.
        const Lanes w = first.run (mid);
        outA[i] = (delayA + w[0]) * 0.5f;
        outB[i] = (delayB + w[1]) * 0.5f;
        delayA = w[2];
        delayB = w[3];
    }
    delays0[0] = delayA;
    delays0[1] = delayB;
    delays1[0] = previous[2];
    delays1[1] = previous[3];
    first.save (states0);
    second.save (states1);
}

/** The entry points the kernel tables hold: each runs the build of its kernel for the chosen level. */
template <int Direct, int Delayed>
void upPairEntry (const float* inA, const float* inB, float* outA, float* outB, size_t numSamples, const float* alphas,
                  float* states) noexcept
{
    targetbuilds::run<targetbuilds::Level::avx2> (
        [&]() FERVANE_KERNEL_LAMBDA { upPair<Direct, Delayed> (inA, inB, outA, outB, numSamples, alphas, states); });
}

template <int Direct, int Delayed>
void downPairEntry (const float* inA, const float* inB, float* outA, float* outB, size_t numSamples,
                    const float* alphas, float* states, float* delays) noexcept
{
    targetbuilds::run<targetbuilds::Level::avx2> (
        [&]() FERVANE_KERNEL_LAMBDA
        { downPair<Direct, Delayed> (inA, inB, outA, outB, numSamples, alphas, states, delays); });
}

template <int Direct0, int Delayed0, int Direct1, int Delayed1>
void downTwoStagesEntry (const float* inA, const float* inB, float* outA, float* outB, size_t numSamples,
                         const float* alphas0, float* states0, float* delays0, const float* alphas1, float* states1,
                         float* delays1) noexcept
{
    targetbuilds::run<targetbuilds::Level::avx2> (
        [&]() FERVANE_KERNEL_LAMBDA
        {
            downTwoStages<Direct0, Delayed0, Direct1, Delayed1> (inA, inB, outA, outB, numSamples, alphas0, states0,
                                                                 delays0, alphas1, states1, delays1);
        });
}

using UpKernel = void (*) (const float*, const float*, float*, float*, size_t, const float*, float*) noexcept;
using DownKernel = void (*) (const float*, const float*, float*, float*, size_t, const float*, float*, float*) noexcept;
using DownTwoKernel = void (*) (const float*, const float*, float*, float*, size_t, const float*, float*, float*,
                                const float*, float*, float*) noexcept;

/** Lane-interleaved coefficients of one direction, and its kernels. */
struct Direction
{
    // Four floats per section k: the direct coefficient twice, then the delayed one twice, as
    // Cascade loads them.
    std::vector<float> alphas;
    // pairs equals the direct path's section count and also sets the state size, 4 * pairs floats
    // per channel pair.
    int pairs = 0, delayedSections = 0;
    UpKernel up = nullptr;
    DownKernel down = nullptr;
};

// Sets both kernels whichever direction the coefficients were designed for; the stage loops use up
// from the up design and down from the down design.
template <int Direct, int Delayed>
void pick (Direction& d)
{
    d.up = &upPairEntry<Direct, Delayed>;
    d.down = &downPairEntry<Direct, Delayed>;
}

// Expects the direct path's coefficients first, then the delayed path's, as getDesign collects
// them.
Direction makeDirection (const std::vector<float>& coefficients)
{
    const int total = (int) coefficients.size();
    // An odd total gives the extra section to the direct path: 5 coefficients become 3 direct and
    // 2 delayed, 6 become 3 and 3.
    const int delayed = total / 2, direct = total - delayed;

    Direction d;
    d.pairs = direct;
    d.delayedSections = delayed;
    // The zero fill matters for an odd total, where the last section's delayed lanes get no
    // coefficient.
    d.alphas.assign ((size_t) (4 * direct), 0.0f);
    for (int k = 0; k < direct; ++k)
    {
        d.alphas[(size_t) (4 * k)] = d.alphas[(size_t) (4 * k + 1)] = coefficients[(size_t) k];
        if (k < delayed)
            d.alphas[(size_t) (4 * k + 2)] = d.alphas[(size_t) (4 * k + 3)] = coefficients[(size_t) (direct + k)];
    }

    // The key is twice the direct count, plus one when the direct path is longer: 3 and 2 sections
    // give 7, 3 and 3 give 6. The cases cover one to ten coefficients; a design with more needs a
    // new case.
    switch (direct * 2 + (direct - delayed))
    {
        case 3: pick<1, 0> (d); break;
        case 2: pick<1, 1> (d); break;
        case 5: pick<2, 1> (d); break;
        case 4: pick<2, 2> (d); break;
        case 7: pick<3, 2> (d); break;
        case 6: pick<3, 3> (d); break;
        case 9: pick<4, 3> (d); break;
        case 8: pick<4, 4> (d); break;
        case 11: pick<5, 4> (d); break;
        case 10: pick<5, 5> (d); break;
        default: jassertfalse; break;
    }
    return d;
}

/** Both directions of each stage, made once. */
struct StageKernels
{
    Direction up, down;
};

/** The kernel that runs the two stages of 4x down in one pass, for the section counts of the framework's designs
    (nullptr for other counts: the stages then run one by one). Up-sampling gains nothing from the same fusion
    (measured), so it always runs stage by stage. */
struct TwoStageKernels
{
    DownTwoKernel down = nullptr;
};

// Both counts must match exactly, because a kernel's template arguments fix how many floats it
// reads from the coefficients and states.
bool hasSections (const Direction& d, int direct, int delayed)
{
    return d.pairs == direct && d.delayedSections == delayed;
}

struct Kernels
{
    std::array<StageKernels, HalfBandOversampler::maxStages> stages;
    TwoStageKernels firstTwo;
};

const Kernels& getKernels()
{
    // Built on the first call, which allocates and designs filters. initProcessing makes that
    // call, so the processing methods find the tables ready.
    static const auto kernels = []
    {
        Kernels k;
        for (int s = 0; s < HalfBandOversampler::maxStages; ++s)
        {
            const auto& design = HalfBandOversampler::getDesign (s);
            k.stages[(size_t) s].up = makeDirection (design.up);
            k.stages[(size_t) s].down = makeDirection (design.down);
        }
        const auto& first = k.stages[0];
        const auto& second = k.stages[1];
        if (hasSections (first.down, 3, 3) && hasSections (second.down, 2, 2))
            k.firstTwo.down = &downTwoStagesEntry<3, 3, 2, 2>;
        return k;
    }();
    return kernels;
}

/** The framework's latency figure for numStages stages, taken once from the framework's own class. */
float getLatencyFor (int numStages)
{
    static const auto latencies = []
    {
        // Entry 0 stays 0, the latency without any stage. The last constructor argument leaves
        // integer latency off, so the figures can be fractional.
        std::array<float, HalfBandOversampler::maxStages + 1> l {};
        for (int s = 1; s <= HalfBandOversampler::maxStages; ++s)
            l[(size_t) s] = juce::dsp::Oversampling<float> (
                                1, (size_t) s, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
                                .getLatencyInSamples();
        return l;
    }();
    return latencies[(size_t) juce::jlimit (0, HalfBandOversampler::maxStages, numStages)];
}

// Clears values that have decayed to almost nothing, since a recursive filter fed with silence can
// otherwise drift into slow denormal numbers.
void snapToZero (std::vector<float>& values) noexcept
{
    for (auto& v : values)
        juce::dsp::util::snapToZero (v);
}
} // namespace

//==============================================================================
const HalfBandOversampler::Design& HalfBandOversampler::getDesign (int stage)
{
    // The framework's maximum-quality settings per stage: tighter transition bands at the first.
    static const auto designs = []
    {
        std::array<Design, maxStages> d;
        for (int n = 0; n < maxStages; ++n)
        {
            // The first stage's transition band is half as wide: 0.05 up and 0.06 down, against
            // 0.10 and 0.12 for later stages.
            const float twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
            const float twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
            auto collect = [] (float tw, float db)
            {
                auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (tw,
                                                                                                                 db);
                std::vector<float> c;
                for (int i = 0; i < structure.directPath.size(); ++i)
                    c.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
                // Starts at 1 because the delayed path's first entry is the pure delay, not an
                // all-pass section. The kernels supply it themselves, by interleaving going up and
                // through the kept delays going down.
                for (int i = 1; i < structure.delayedPath.size(); ++i)
                    c.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
                return c;
            };
            // Each further stage relaxes the stopband by 10 dB: -90 then -80 going up, -75 then
            // -65 going down.
            d[(size_t) n].up = collect (twUp, -90.0f + 10.0f * (float) n);
            d[(size_t) n].down = collect (twDown, -75.0f + 10.0f * (float) n);
        }
        return d;
    }();
    return designs[(size_t) juce::jlimit (0, maxStages - 1, stage)];
}

HalfBandOversampler::HalfBandOversampler (int channels, int numStages) : numChannels (juce::jmax (1, channels))
{
    const int count = juce::jlimit (1, maxStages, numStages);
    stages.resize ((size_t) count);
    for (int s = 0; s < count; ++s)
        stages[(size_t) s].design = &getDesign (s);
    latency = getLatencyFor (count);
}

HalfBandOversampler::~HalfBandOversampler() = default;

// Allocates, so it belongs outside the audio callback. maxInputSamples is counted at the base rate
// and bounds every later block.
void HalfBandOversampler::initProcessing (size_t maxInputSamples)
{
    const auto& kernels = getKernels().stages;
    // Rounded up so that an odd last channel gets a full pair: 3 channels give 2 pairs.
    const int pairs = (numChannels + 1) / 2;
    size_t length = juce::jmax ((size_t) 1, maxInputSamples);
    for (size_t s = 0; s < stages.size(); ++s)
    {
        // Each stage's buffer holds its own up-sampled output: 64 input samples with two stages
        // need 128, then 256.
        length *= 2;
        auto& stage = stages[s];
        stage.buffer.setSize (numChannels, (int) length, false, false, true);
        // With 2 pairs and 3 sections this is 2 * 4 * 3 = 24 floats; the second pair's state
        // starts at float 12.
        stage.stateUp.assign ((size_t) (pairs * 4 * kernels[s].up.pairs), 0.0f);
        stage.stateDown.assign ((size_t) (pairs * 4 * kernels[s].down.pairs), 0.0f);
        stage.delayDown.assign ((size_t) (pairs * 2), 0.0f);
    }
    // setSize is told not to keep or clear the contents, so the buffers are undefined until this
    // call.
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        stage.buffer.clear();
        std::fill (stage.stateUp.begin(), stage.stateUp.end(), 0.0f);
        std::fill (stage.stateDown.begin(), stage.stateDown.end(), 0.0f);
        std::fill (stage.delayDown.begin(), stage.delayDown.end(), 0.0f);
    }
}

// The returned block points into the last stage's buffer and stays valid until the next call that
// writes or resizes it. Its length is the input's times two per stage; channels beyond numChannels
// are ignored.
juce::dsp::AudioBlock<float>
HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const auto& all = getKernels();
    const auto& kernels = all.stages;
    const int channels = juce::jmin ((int) input.getNumChannels(), numChannels);
    size_t n = input.getNumSamples();
    jassert (stages.front().buffer.getNumSamples() > 0 && n * 2 <= (size_t) stages.front().buffer.getNumSamples());

    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const auto& kernel = kernels[s].up;
        for (int a = 0; a < channels; a += 2)
        {
            // An odd last channel runs in both halves of its pair; both give the same values.
            const int b = a + 1 < channels ? a + 1 : a;
            const float* inA = s == 0 ? input.getChannelPointer ((size_t) a) : stages[s - 1].buffer.getReadPointer (a);
            const float* inB = s == 0 ? input.getChannelPointer ((size_t) b) : stages[s - 1].buffer.getReadPointer (b);
            // n is the stage's input length; the kernel writes twice that. a / 2 is the pair's
            // index, which selects its slice of the state.
            kernel.up (inA, inB, stage.buffer.getWritePointer (a), stage.buffer.getWritePointer (b), n,
                       kernel.alphas.data(), stage.stateUp.data() + (size_t) (a / 2 * 4 * kernel.pairs));
        }
        snapToZero (stage.stateUp);
        n *= 2;
    }

    return juce::dsp::AudioBlock<float> (stages.back().buffer)
        .getSubsetChannelBlock (0, (size_t) juce::jmax (1, channels))
        .getSubBlock (0, n);
}

// Takes its input from the last stage's buffer, so it must follow processSamplesUp for a block of
// the same length. The output's length decides how much is read.
void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto& all = getKernels();
    const auto& kernels = all.stages;
    const int channels = juce::jmin ((int) output.getNumChannels(), numChannels);
    // The length at the highest rate: 64 output samples with three stages read 512.
    size_t n = output.getNumSamples() << stages.size();
    jassert (n <= (size_t) stages.back().buffer.getNumSamples());

    // Uses the same states and delays in the same layout as the loop below, so either path can
    // continue from the other. The first stage's buffer is left unwritten here.
    if (stages.size() == 2 && all.firstTwo.down != nullptr)
    {
        auto& first = stages[0];
        auto& second = stages[1];
        for (int a = 0; a < channels; a += 2)
        {
            const int b = a + 1 < channels ? a + 1 : a;
            all.firstTwo.down (second.buffer.getReadPointer (a), second.buffer.getReadPointer (b),
                               output.getChannelPointer ((size_t) a), output.getChannelPointer ((size_t) b),
                               output.getNumSamples(), kernels[0].down.alphas.data(),
                               first.stateDown.data() + (size_t) (a / 2 * 4 * kernels[0].down.pairs),
                               first.delayDown.data() + (size_t) a, kernels[1].down.alphas.data(),
                               second.stateDown.data() + (size_t) (a / 2 * 4 * kernels[1].down.pairs),
                               second.delayDown.data() + (size_t) a);
        }
        snapToZero (second.stateDown);
        snapToZero (first.stateDown);
        return;
    }

    // Runs from the highest rate down, since each stage reads what the one above it has just
    // written.
    for (size_t s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        const auto& kernel = kernels[s].down;
        // Halved before the kernel runs because downPair counts output samples, not input samples.
        n /= 2;
        for (int a = 0; a < channels; a += 2)
        {
            const int b = a + 1 < channels ? a + 1 : a;
            // Intermediate results overwrite the lower stage's buffer, replacing the up-sampled
            // signal left there; only stage 0 writes to the caller's block.
            float* outA = s == 0 ? output.getChannelPointer ((size_t) a) : stages[s - 1].buffer.getWritePointer (a);
            float* outB = s == 0 ? output.getChannelPointer ((size_t) b) : stages[s - 1].buffer.getWritePointer (b);
            kernel.down (stage.buffer.getReadPointer (a), stage.buffer.getReadPointer (b), outA, outB, n,
                         kernel.alphas.data(), stage.stateDown.data() + (size_t) (a / 2 * 4 * kernel.pairs),
                         stage.delayDown.data() + (size_t) a);
        }
        snapToZero (stage.stateDown);
    }
}
