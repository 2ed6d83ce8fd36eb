#include "dsp/filters/SvfChain.h"

#include <limits>

namespace
{
using floatlanes::Lanes;

Lanes splat (float value) noexcept
{
    return floatlanes::make (value, value, value, value);
}

/** Lane j of x, and x with lane j replaced. */
float lane (const Lanes& x, int j) noexcept
{
    float v[4];
    floatlanes::store (v, x);
    return v[j];
}

void setLane (Lanes& x, int j, float value) noexcept
{
    float v[4];
    floatlanes::store (v, x);
    v[j] = value;
    x = floatlanes::load (v);
}
} // namespace

void SvfChain::clear() noexcept
{
    numBands = 0;
    numStages = 0;
}

bool SvfChain::add (SvfCascade& left, SvfCascade& right, float dryLeft, float dryRight, float ceiling) noexcept
{
    const int count = left.activeStages;
    if (count != right.activeStages || count < 1 || count > 8 || numStages + count > maxStages)
        return false;

    constexpr auto unlimited = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i)
    {
        const auto s = (size_t) (numStages + i);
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
    for (int c = 0; c < 2; ++c)
        for (int gi = 0; gi < numGroups; ++gi)
        {
            // Lanes past the last stage pass their input on unchanged (all weights 0) and are never read.
            float k[4] {}, h[4] {}, g[4] {}, lpm[4] {}, bpm[4] {}, hpm[4] {}, share[4] {}, dry[4] {};
            float lo[4] = { -unlimited, -unlimited, -unlimited, -unlimited };
            float hi[4] = { unlimited, unlimited, unlimited, unlimited };
            float s1[4] {}, s2[4] {}, lhp[4] {}, lbp[4] {};
            for (int j = 0; j < 4; ++j)
            {
                const int s = 4 * gi + j;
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
            auto& group = groups[(size_t) c][(size_t) gi];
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
            group.input = splat (0.0f);
        }
}

void SvfChain::storeBack (int numGroups) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int gi = 0; gi < numGroups; ++gi)
        {
            const auto& group = groups[(size_t) c][(size_t) gi];
            for (int j = 0; j < 4; ++j)
            {
                const int s = 4 * gi + j;
                if (s >= numStages)
                    break;
                const auto& source = sources[(size_t) s];
                auto& cascade = *source.cascade[c];
                const auto i = (size_t) source.index;
                cascade.s1[i] = lane (group.s1, j);
                cascade.s2[i] = lane (group.s2, j);
                cascade.lastHighPass[i] = lane (group.lastHighPass, j);
                cascade.lastBandPass[i] = lane (group.lastBandPass, j);
            }
        }
}

template <bool edge>
void SvfChain::step (int t, const float* const* channels, float* const* outputs, int numSamples, int numGroups) noexcept
{
    const auto two = splat (2.0f);
    const auto leak = splat (0.999999f);
    const auto zero = splat (0.0f);
    const int last = numStages - 1;

    for (int c = 0; c < 2; ++c)
    {
        auto* channelGroups = groups[(size_t) c].data();
        float carry = t + 1 < numSamples ? channels[c][t + 1] : 0.0f;

        for (int gi = 0; gi < numGroups; ++gi)
        {
            auto& p = channelGroups[gi];
            const auto y = p.input;

            // SvfCascade::process, one stage per lane.
            const auto hp = (y - p.s2 - p.k * p.s1) * p.h;
            const auto bp = hp * p.g + p.s1;
            const auto lp = bp * p.g + p.s2;
            const auto s1 = two * bp - p.s1;
            const auto s2 = (two * lp - p.s2) * leak;
            const auto out = p.lowPassMix * lp + p.dry * y + p.bandPassMix * bp + p.highPassMix * hp;
            const auto raw = y + (out - y) * p.share;

            if constexpr (edge)
            {
                // Stage s works on sample t - s: a lane outside the block keeps its state.
                float v1[4], v2[4], vh[4], vb[4], vr[4];
                floatlanes::store (v1, s1);
                floatlanes::store (v2, s2);
                floatlanes::store (vh, hp);
                floatlanes::store (vb, bp);
                floatlanes::store (vr, raw);
                for (int j = 0; j < 4; ++j)
                {
                    const int s = 4 * gi + j;
                    if (s < numStages && t - s >= 0 && t - s < numSamples)
                        continue;
                    v1[j] = lane (p.s1, j);
                    v2[j] = lane (p.s2, j);
                    vh[j] = lane (p.lastHighPass, j);
                    vb[j] = lane (p.lastBandPass, j);
                    vr[j] = 0.0f;
                }
                p.s1 = floatlanes::load (v1);
                p.s2 = floatlanes::load (v2);
                p.lastHighPass = floatlanes::load (vh);
                p.lastBandPass = floatlanes::load (vb);
                poison = poison + floatlanes::load (vr) * zero;
            }
            else
            {
                p.s1 = s1;
                p.s2 = s2;
                p.lastHighPass = hp;
                p.lastBandPass = bp;
                poison = poison + raw * zero;
            }

            const auto clipped = floatlanes::clamp (raw, p.floor, p.ceiling);
            // The next step's inputs: each stage takes what the stage before it gave now.
            p.input = floatlanes::shiftIn (clipped, carry);
            carry = lane (clipped, 3);

            if (gi == last / 4)
            {
                const int n = t - last;
                if (! edge || (n >= 0 && n < numSamples))
                    outputs[c][n] = lane (clipped, last % 4);
            }
        }
    }
}

bool SvfChain::process (float* channel0, float* channel1, int numSamples) noexcept
{
    if (numStages == 0 || numSamples <= 0)
        return true;

    const int numGroups = (numStages + 3) / 4;
    load (numGroups);
    poison = splat (0.0f);

    float* const channels[2] = { channel0, channel1 };
    // Stage 0 starts on sample 0; the last stage finishes sample n - 1 numStages - 1 steps later. A sample is
    // written only after every stage has read it (the writes trail the reads by numStages steps).
    for (int c = 0; c < 2; ++c)
        setLane (groups[(size_t) c][0].input, 0, channels[c][0]);

    const int steps = numSamples + numStages - 1;
    const int fullFrom = numStages - 1, fullTo = numSamples; // every lane inside the block
    int t = 0;
    for (; t < steps && t < fullFrom; ++t)
        step<true> (t, channels, channels, numSamples, numGroups);
    for (; t < fullTo; ++t)
        step<false> (t, channels, channels, numSamples, numGroups);
    for (; t < steps; ++t)
        step<true> (t, channels, channels, numSamples, numGroups);

    float p[4];
    floatlanes::store (p, poison);
    if (! (p[0] == p[0] && p[1] == p[1] && p[2] == p[2] && p[3] == p[3]))
        return false;

    storeBack (numGroups);
    return true;
}
