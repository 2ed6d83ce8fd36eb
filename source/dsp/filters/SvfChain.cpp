/*
 * Runs the cascades of several bands, both channels at once, as one long chain of stages in groups
 * of four lanes. add lists the stages, load gathers their coefficients and states, the step
 * methods run them staggered in time, and storeBack returns the states to the cascades. Each stage
 * after the first takes its predecessor's output from two steps earlier, so within a step no group
 * waits for another's result. The states go back only if the whole run stayed finite.
 */
#include "dsp/filters/SvfChain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using floatlanes::Lanes;

Lanes splat (float value) noexcept
{
    return floatlanes::make (value, value, value, value);
}

/** {a0, a1, b0, b1}: a pair of values ahead of the low stage of b. */
inline Lanes lowPairs (const Lanes& a, const Lanes& b) noexcept
{
#if defined(__SSE__) && (defined(__GNUC__) || defined(__clang__))
    return (Lanes) _mm_movelh_ps ((__m128) a, (__m128) b);
#else
    return floatlanes::make (a[0], a[1], b[0], b[1]);
#endif
}

/** {a2, a3, b0, b1}: the high stage of a ahead of the low stage of b. */
inline Lanes highLowPairs (const Lanes& a, const Lanes& b) noexcept
{
#if defined(__SSE__) && (defined(__GNUC__) || defined(__clang__))
    // The shuffle mask reads from right to left: lanes 2 and 3 come from a, then lanes 0 and 1
    // from b.
    return (Lanes) _mm_shuffle_ps ((__m128) a, (__m128) b, _MM_SHUFFLE (1, 0, 3, 2));
#else
    return floatlanes::make (a[2], a[3], b[0], b[1]);
#endif
}

/** {left, right, 0, 0} from the channels' sample t. */
inline Lanes samplePair (const float* left, const float* right, int t) noexcept
{
#if defined(__SSE__) && (defined(__GNUC__) || defined(__clang__))
    // _mm_load_ss zeroes the upper lanes, which is where the two trailing zeros come from.
    return (Lanes) _mm_unpacklo_ps (_mm_load_ss (left + t), _mm_load_ss (right + t));
#else
    return floatlanes::make (left[t], right[t], 0.0f, 0.0f);
#endif
}

/** Lanes 2j and 2j + 1 of x (one stage's left and right) into the channels' sample n. */
inline void storePair (const Lanes& x, int j, float* left, float* right, int n) noexcept
{
#if defined(__SSE__) && (defined(__GNUC__) || defined(__clang__))
    const auto m = (__m128) x;
    // _mm_store_ss writes lane 0 only, so the high pair is first moved down for the second stage.
    const auto pair = j == 0 ? m : _mm_movehl_ps (m, m);
    _mm_store_ss (left + n, pair);
    _mm_store_ss (right + n, _mm_shuffle_ps (pair, pair, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    left[n] = x[2 * j];
    right[n] = x[2 * j + 1];
#endif
}

/** One step of two stages of both channels (SvfCascade::process, a stage per lane); returns the clipped output. */
struct StepResult
{
    // raw is kept beside clipped because a finite limit would turn an infinity into an ordinary
    // value and hide it from the check at the end of the run.
    Lanes hp, bp, s1, s2, raw, clipped;
};

inline StepResult stepGroup (const Lanes& y, const Lanes& s1, const Lanes& s2, const Lanes& k, const Lanes& h,
                             const Lanes& g, const Lanes& lowPassMix, const Lanes& dry, const Lanes& bandPassMix,
                             const Lanes& highPassMix, const Lanes& share, const Lanes& lo, const Lanes& hi) noexcept
{
    const auto two = splat (2.0f);
    // The same leak as in SvfCascade::process. The two have to agree, since both advance the same
    // cascade states.
    const auto leak = splat (0.999999f);

    StepResult r;
    r.hp = (y - s2 - k * s1) * h;
    r.bp = r.hp * g + s1;
    const auto lp = r.bp * g + s2;
    r.s1 = two * r.bp - s1;
    r.s2 = (two * lp - s2) * leak;
    const auto out = lowPassMix * lp + dry * y + bandPassMix * r.bp + highPassMix * r.hp;
    r.raw = y + (out - y) * share;
    r.clipped = floatlanes::clamp (r.raw, lo, hi);
    return r;
}
} // namespace

void SvfChain::clear() noexcept
{
    // Resetting the counts is enough, as stage entries are read only below numStages.
    numBands = 0;
    numStages = 0;
}

bool SvfChain::add (SvfCascade& left, SvfCascade& right, float dryLeft, float dryRight, float ceiling) noexcept
{
    const int count = left.activeStages;
    // Left and right share a lane group stage by stage, so their stage counts must match. The test
    // precedes every write, so a refused band leaves the chain as it was.
    if (count != right.activeStages || count < 1 || count > 8 || numStages + count > maxStages)
        return false;

    constexpr auto unlimited = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i)
    {
        const auto s = (size_t) (numStages + i);
        // Only pointers are kept: the cascades must stay alive and in place until process has run.
        // Coefficients are read at that time, while the stage count, dry weights and ceiling are
        // fixed here.
        sources[s].cascade[0] = &left;
        sources[s].cascade[1] = &right;
        sources[s].index = i;
        stageDry[0][s] = dryLeft;
        stageDry[1][s] = dryRight;
        // Only a band's output is clipped; within a band the stages pass their values on as they are.
        const bool last = i == count - 1;
        stageFloor[s] = last ? -ceiling : -unlimited;
        stageCeiling[s] = last ? ceiling : unlimited;
    }
    numStages += count;
    ++numBands;
    return true;
}

void SvfChain::load (int numGroups) noexcept
{
    constexpr auto unlimited = std::numeric_limits<float>::infinity();
    for (int gi = 0; gi < numGroups; ++gi)
    {
        // Lanes past the last stage pass their input on unchanged (all weights 0).
        float k[4] {}, h[4] {}, g[4] {}, lpm[4] {}, bpm[4] {}, hpm[4] {}, share[4] {}, dry[4] {};
        // Infinite limits keep the clamp from touching a lane that has no stage.
        float lo[4] = { -unlimited, -unlimited, -unlimited, -unlimited };
        float hi[4] = { unlimited, unlimited, unlimited, unlimited };
        float s1[4] {}, s2[4] {}, lhp[4] {}, lbp[4] {};
        for (int j = 0; j < 4; ++j)
        {
            // Lanes run by stage, then by channel: in group 1, lane 0 is stage 2 left and lane 3
            // is stage 3 right.
            const int s = 2 * gi + j / 2, c = j % 2;
            // With an odd stage count the last group's upper two lanes keep their defaults.
            if (s >= numStages)
                break;
            const auto& source = sources[(size_t) s];
            const auto& cascade = *source.cascade[c];
            const auto i = (size_t) source.index;
            k[j] = cascade.k[i];
            h[j] = cascade.h[i];
            g[j] = cascade.g[i];
            lpm[j] = cascade.lowPassMix[i];
            bpm[j] = cascade.bandPassMix[i];
            hpm[j] = cascade.highPassMix[i];
            share[j] = cascade.share[i];
            dry[j] = stageDry[(size_t) c][(size_t) s];
            lo[j] = stageFloor[(size_t) s];
            hi[j] = stageCeiling[(size_t) s];
            s1[j] = cascade.s1[i];
            s2[j] = cascade.s2[i];
            lhp[j] = cascade.lastHighPass[i];
            lbp[j] = cascade.lastBandPass[i];
        }
        auto& group = groups[(size_t) gi];
        group.k = floatlanes::load (k);
        group.h = floatlanes::load (h);
        group.g = floatlanes::load (g);
        group.lowPassMix = floatlanes::load (lpm);
        group.bandPassMix = floatlanes::load (bpm);
        group.highPassMix = floatlanes::load (hpm);
        group.share = floatlanes::load (share);
        group.dry = floatlanes::load (dry);
        group.floor = floatlanes::load (lo);
        group.ceiling = floatlanes::load (hi);
        group.s1 = floatlanes::load (s1);
        group.s2 = floatlanes::load (s2);
        group.lastHighPass = floatlanes::load (lhp);
        group.lastBandPass = floatlanes::load (lbp);
        // The output history lives only within one run. Each block starts with it empty and drains
        // it fully, so no sample is carried over to the next block.
        group.previous = group.beforePrevious = splat (0.0f);
    }
}

void SvfChain::storeBack (int numGroups) noexcept
{
    for (int gi = 0; gi < numGroups; ++gi)
    {
        const auto& group = groups[(size_t) gi];
        float s1[4], s2[4], lhp[4], lbp[4];
        floatlanes::store (s1, group.s1);
        floatlanes::store (s2, group.s2);
        floatlanes::store (lhp, group.lastHighPass);
        floatlanes::store (lbp, group.lastBandPass);
        for (int j = 0; j < 4; ++j)
        {
            // The same lane mapping as in load; the two must change together, or states would
            // return to the wrong stage or channel.
            const int s = 2 * gi + j / 2, c = j % 2;
            if (s >= numStages)
                break;
            const auto& source = sources[(size_t) s];
            auto& cascade = *source.cascade[c];
            const auto i = (size_t) source.index;
            cascade.s1[i] = s1[j];
            cascade.s2[i] = s2[j];
            cascade.lastHighPass[i] = lhp[j];
            cascade.lastBandPass[i] = lbp[j];
        }
    }
}

// Handles the steps at which some stages have not reached the block's first sample or have already
// passed its last. It computes all lanes, then puts back the old state and last inputs of those
// without a valid sample.
void SvfChain::edgeStep (int t, const Run& run) noexcept
{
    const int n = run.numSamples;
    // Past the block's end there is no input to read; stage 0 gets 0 and its result is discarded
    // below.
    const auto input = t < n ? samplePair (run.inputs[0], run.inputs[1], t) : splat (0.0f);
    Lanes stageBefore {}; // the group before's output two steps ago

    for (int gi = 0; gi < run.numGroups; ++gi)
    {
        auto& p = groups[(size_t) gi];
        // In group 1, stage 2 takes stage 1's output from the upper lanes of the group before, and
        // stage 3 takes stage 2's from its own lower lanes. Both are two steps old, so skew has to
        // match this delay.
        const auto y = gi == 0 ? lowPairs (input, p.beforePrevious) : highLowPairs (stageBefore, p.beforePrevious);
        // Taken before the history shifts below; afterwards the next group would see a value one
        // step too new.
        stageBefore = p.beforePrevious;

        const auto r = stepGroup (y, p.s1, p.s2, p.k, p.h, p.g, p.lowPassMix, p.dry, p.bandPassMix, p.highPassMix,
                                  p.share, p.floor, p.ceiling);

        // Stage s works on sample t - skew s: a lane outside the block keeps its state and gives 0.
        float v1[4], v2[4], vh[4], vb[4], vr[4], vc[4], o1[4], o2[4], oh[4], ob[4];
        floatlanes::store (v1, r.s1);
        floatlanes::store (v2, r.s2);
        floatlanes::store (vh, r.hp);
        floatlanes::store (vb, r.bp);
        floatlanes::store (vr, r.raw);
        floatlanes::store (vc, r.clipped);
        floatlanes::store (o1, p.s1);
        floatlanes::store (o2, p.s2);
        floatlanes::store (oh, p.lastHighPass);
        floatlanes::store (ob, p.lastBandPass);
        for (int j = 0; j < 4; ++j)
        {
            // With a skew of 2, at step 3 stage 1 works on sample 1, while stage 2 would be at
            // sample -1 and is held.
            const int s = 2 * gi + j / 2, sample = t - skew * s;
            if (s < numStages && sample >= 0 && sample < n)
                continue;
            v1[j] = o1[j];
            v2[j] = o2[j];
            vh[j] = oh[j];
            vb[j] = ob[j];
            vr[j] = 0.0f;
            vc[j] = 0.0f;
        }
        p.s1 = floatlanes::load (v1);
        p.s2 = floatlanes::load (v2);
        p.lastHighPass = floatlanes::load (vh);
        p.lastBandPass = floatlanes::load (vb);
        // A NaN or an infinity never leaves a running sum, so one test after the run covers every
        // sample.
        outputSum = outputSum + floatlanes::load (vr);
        p.beforePrevious = p.previous;
        p.previous = floatlanes::load (vc);
    }

    // With three stages and a skew of 2, sample 0 leaves the chain at step 4. previous already
    // holds this step's output here.
    const int last = run.lastStage, sample = t - skew * last;
    if (sample >= 0 && sample < n)
        storePair (groups[(size_t) (last / 2)].previous, last % 2, run.outputs[0], run.outputs[1], sample);
}

// Runs the steps from..to without masking lanes, so the caller must pass only steps at which every
// stage has a valid sample. A fixedGroups of 0 takes the count from run and sizes the arrays for
// maxGroups. States and history live in local arrays meanwhile, and the groups are stale until the
// end.
template <int fixedGroups>
void SvfChain::fullSteps (int from, int to, const Run& run) noexcept
{
    // With the group count known here the compiler keeps the states in registers across the steps.
    constexpr int capacity = fixedGroups > 0 ? fixedGroups : maxGroups;
    const int numGroups = fixedGroups > 0 ? fixedGroups : run.numGroups;
    Lanes s1[capacity], s2[capacity], previous[capacity], beforePrevious[capacity];
    for (int gi = 0; gi < numGroups; ++gi)
    {
        const auto& p = groups[(size_t) gi];
        s1[gi] = p.s1;
        s2[gi] = p.s2;
        previous[gi] = p.previous;
        beforePrevious[gi] = p.beforePrevious;
    }

    const float* const inLeft = run.inputs[0];
    const float* const inRight = run.inputs[1];
    float* const left = run.outputs[0];
    float* const right = run.outputs[1];
    // The last stage is in the last group.
    const int last = run.lastStage, outPair = last % 2;
    auto sum = outputSum;
    Lanes hp[capacity], bp[capacity];

    for (int t = from; t < to; ++t)
    {
        auto stageBefore = samplePair (inLeft, inRight, t);
        for (int gi = 0; gi < numGroups; ++gi)
        {
            const auto& p = groups[(size_t) gi];
            const auto y = gi == 0 ? lowPairs (stageBefore, beforePrevious[0])
                                   : highLowPairs (stageBefore, beforePrevious[gi]);
            stageBefore = beforePrevious[gi];

            const auto r = stepGroup (y, s1[gi], s2[gi], p.k, p.h, p.g, p.lowPassMix, p.dry, p.bandPassMix,
                                      p.highPassMix, p.share, p.floor, p.ceiling);
            s1[gi] = r.s1;
            s2[gi] = r.s2;
            hp[gi] = r.hp;
            bp[gi] = r.bp;
            // The sum serves only the finite test, so it does not matter that lanes without a
            // stage add the value they pass on.
            sum = sum + r.raw;
            beforePrevious[gi] = previous[gi];
            previous[gi] = r.clipped;
        }
        // The last stage sits in the lower pair of the last group when its index is even,
        // otherwise in the upper pair.
        storePair (previous[numGroups - 1], outPair, left, right, t - skew * last);
    }

    outputSum = sum;
    for (int gi = 0; gi < numGroups; ++gi)
    {
        auto& p = groups[(size_t) gi];
        p.s1 = s1[gi];
        p.s2 = s2[gi];
        // The history goes back along with the states because the closing edge steps carry on from
        // it.
        p.previous = previous[gi];
        p.beforePrevious = beforePrevious[gi];
        // If no step ran, hp and bp hold nothing, and the last inputs from load must stay.
        if (to > from)
        {
            p.lastHighPass = hp[gi];
            p.lastBandPass = bp[gi];
        }
    }
}

bool SvfChain::process (float* channel0, float* channel1, int numSamples) noexcept
{
    return process (channel0, channel1, channel0, channel1, numSamples);
}

// On false the cascades keep their states from before the block, but the outputs have already been
// written; when run in place, the input is gone too.
bool SvfChain::process (const float* input0, const float* input1, float* output0, float* output1,
                        int numSamples) noexcept
{
    if (numSamples > 0 && numStages == 0)
    {
        // Nothing to run: the input passes as it is.
        if (input0 != output0)
            std::copy (input0, input0 + numSamples, output0);
        if (input1 != output1)
            std::copy (input1, input1 + numSamples, output1);
    }
    if (numStages == 0 || numSamples <= 0)
        return true;

    // The group count rounds up: 5 stages need 3 groups, and the last stage is 4.
    const Run run { { input0, input1 }, { output0, output1 }, numSamples, (numStages + 1) / 2, numStages - 1 };
    load (run.numGroups);
    outputSum = splat (0.0f);

    // Stage s works on sample t - skew s in step t; the last stage finishes sample n - 1 skew (numStages - 1)
    // steps after stage 0. A sample is written only after stage 0 has read it. In the full steps every stage is
    // inside the block.
    const int steps = numSamples + skew * run.lastStage;
    // For 100 samples, 5 stages and a skew of 2 there are 108 steps: 0 to 7 are edge steps, 8 to
    // 99 full steps and 100 to 107 edge steps again.
    const int fullFrom = skew * run.lastStage, fullTo = numSamples;
    int t = 0;
    for (; t < steps && t < fullFrom; ++t)
        edgeStep (t, run);
    // A block shorter than the stagger has no full steps: with 4 samples and 5 stages t is already
    // 8 here, and the last loop finishes steps 8 to 11.
    if (t < fullTo)
    {
        switch (run.numGroups)
        {
            case 1: fullSteps<1> (t, fullTo, run); break;
            case 2: fullSteps<2> (t, fullTo, run); break;
            case 3: fullSteps<3> (t, fullTo, run); break;
            case 4: fullSteps<4> (t, fullTo, run); break;
            case 5: fullSteps<5> (t, fullTo, run); break;
            case 6: fullSteps<6> (t, fullTo, run); break;
            // More than six groups run with the count read at run time.
            default: fullSteps<0> (t, fullTo, run); break;
        }
        t = fullTo;
    }
    for (; t < steps; ++t)
        edgeStep (t, run);

    float p[4];
    floatlanes::store (p, outputSum);
    // Finite values large enough to overflow the sum fail this test as well.
    if (! (std::isfinite (p[0]) && std::isfinite (p[1]) && std::isfinite (p[2]) && std::isfinite (p[3])))
        return false;

    storeBack (run.numGroups);
    return true;
}
