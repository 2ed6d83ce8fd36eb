#include "dsp/filters/FilterFactory.h"
#include "dsp/filters/SvfChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 96000.0;
constexpr float ceiling = 1000.0f;

struct BandSetting
{
    int mode;
    float cutoffHz, second, spread, slopeDb;
};

/** A left and right linear SVF cascade (model 13) as a band of the EQ runs them. */
struct Band
{
    explicit Band (const BandSetting& s)
    {
        for (int side = 0; side < 2; ++side)
        {
            auto& m = models[side];
            m = createFilterTopology (13);
            m->prepare ({ rate, 512, 2 });
            m->reset();
            m->channelSide = (float) side;
            m->setFilterMode (s.mode);
            m->forceStageUpdate();
            m->setFilter (s.cutoffHz, s.second, s.spread, s.slopeDb);
        }
    }

    SvfCascade& cascade (int side, float& dry) { return *models[side]->getSvfCascade (dry); }

    std::unique_ptr<FilterTopology> models[2];
};

/** The bands as they ran before they were chained: each band over the whole block on its own, every sample through
    SvfCascade::process, then the band's clip. */
void runOneAtATime (std::vector<Band>& bands, std::vector<float>& left, std::vector<float>& right)
{
    for (auto& band : bands)
    {
        float dryLeft = 0.0f, dryRight = 0.0f;
        auto& l = band.cascade (0, dryLeft);
        auto& r = band.cascade (1, dryRight);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = juce::jlimit (-ceiling, ceiling, l.process (left[i], dryLeft));
            right[i] = juce::jlimit (-ceiling, ceiling, r.process (right[i], dryRight));
        }
    }
}

bool runChained (SvfChain& chain, std::vector<Band>& bands, std::vector<float>& left, std::vector<float>& right)
{
    chain.clear();
    for (auto& band : bands)
    {
        float dryLeft = 0.0f, dryRight = 0.0f;
        auto& l = band.cascade (0, dryLeft);
        auto& r = band.cascade (1, dryRight);
        if (! chain.add (l, r, dryLeft, dryRight, ceiling))
            return false;
    }
    return chain.process (left.data(), right.data(), (int) left.size());
}

std::vector<float> programme (int length, unsigned seed, float level)
{
    // Noise over a low tone and a click now and then: wide band, with the steps that wake the resonances.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = level
                        * (0.4f * noise (rng) + 0.5f * std::sin (0.01f * (float) i) + (i % 997 == 0 ? 0.9f : 0.0f));
    return x;
}
} // namespace

// The chain against the bands one at a time, over band sets from one stage to the EQ's ten bands of eight stages,
// with block lengths shorter and longer than the pipeline and state carried from block to block.
TEST (SvfChain, GivesWhatTheBandsGaveOneAtATime)
{
    const std::vector<std::vector<BandSetting>> sets {
        { { FilterMode::Peak, 3000.0f, 6.0f, 0.0f, 12.0f } },
        // A musician's detector EQ: a low cut, bells, one with a stereo spread.
        { { FilterMode::HP, 100.0f, 0.707f, 0.0f, 24.0f },
          { FilterMode::Peak, 429.0f, 2.0f, 0.5f, 12.0f },
          { FilterMode::Peak, 3000.0f, 6.0f, 0.0f, 12.0f },
          { FilterMode::Peak, 4940.0f, 2.0f, 0.5f, 12.0f } },
        // Resonant and steep, a fractional order, shelves and a huge boost that the ceiling clips.
        { { FilterMode::LP, 800.0f, 8.0f, 20.0f, 30.0f },
          { FilterMode::BP, 2000.0f, 3.0f, 0.0f, 96.0f },
          { FilterMode::LS, 200.0f, 12.0f, 0.0f, 36.0f },
          { FilterMode::HS, 8000.0f, -9.0f, 0.0f, 60.0f },
          { FilterMode::Notch, 1000.0f, 0.5f, 0.0f, 18.0f },
          { FilterMode::Peak, 1500.0f, 24.0f, 0.0f, 96.0f },
          { FilterMode::LSPeakHS, 600.0f, 6.0f, 0.0f, 48.0f } },
    };
    std::vector<std::vector<BandSetting>> all = sets;
    std::vector<BandSetting> ten;
    for (int b = 0; b < SvfChain::maxBands; ++b)
        ten.push_back ({ FilterMode::Peak, 100.0f + 900.0f * (float) b, 3.0f, 0.0f, 96.0f });
    all.push_back (ten);

    for (size_t s = 0; s < all.size(); ++s)
        for (int blockLength : { 1, 3, 7, 64, 512 })
        {
            std::vector<Band> reference, chained;
            for (const auto& setting : all[s])
            {
                reference.emplace_back (setting);
                chained.emplace_back (setting);
            }
            SvfChain chain;
            const float level = s == 2 ? 40.0f : 1.0f; // the clipping set gets loud enough to clip
            const auto left = programme (4096, 1, level), right = programme (4096, 2, level);

            float largest = 0.0f;
            for (size_t start = 0; start + (size_t) blockLength <= left.size(); start += (size_t) blockLength)
            {
                std::vector<float> l1 (left.begin() + (long) start, left.begin() + (long) (start + blockLength));
                std::vector<float> r1 (right.begin() + (long) start, right.begin() + (long) (start + blockLength));
                auto l2 = l1, r2 = r1;
                runOneAtATime (reference, l1, r1);
                ASSERT_TRUE (runChained (chain, chained, l2, r2)) << "set " << s << ", blocks of " << blockLength;
                for (size_t i = 0; i < l1.size(); ++i)
                    largest = std::max ({ largest, std::abs (l1[i] - l2[i]), std::abs (r1[i] - r2[i]) });
            }
            EXPECT_LE (largest, 1.0e-5f) << "set " << s << ", blocks of " << blockLength;
            EXPECT_EQ (largest, 0.0f) << "set " << s << ", blocks of " << blockLength << " (the same arithmetic)";
        }
}

// A block that does not come out finite leaves every cascade as it was, so the band can run it again itself.
TEST (SvfChain, NonFiniteBlockLeavesTheCascadesAlone)
{
    std::vector<Band> bands;
    bands.emplace_back (BandSetting { FilterMode::HP, 100.0f, 0.707f, 0.0f, 24.0f });
    bands.emplace_back (BandSetting { FilterMode::Peak, 3000.0f, 6.0f, 0.0f, 12.0f });
    SvfChain chain;
    auto left = programme (256, 3, 1.0f), right = programme (256, 4, 1.0f);
    ASSERT_TRUE (runChained (chain, bands, left, right));

    float dry = 0.0f;
    const auto before = bands[0].cascade (1, dry);
    left = programme (256, 5, 1.0f);
    right = programme (256, 6, 1.0f);
    right[100] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (runChained (chain, bands, left, right));

    const auto& after = bands[0].cascade (1, dry);
    EXPECT_EQ (after.s1, before.s1);
    EXPECT_EQ (after.s2, before.s2);
    EXPECT_EQ (after.lastHighPass, before.lastHighPass);

    // Cascades with different stage counts on the two channels are not taken.
    Band odd ({ FilterMode::LP, 500.0f, 0.707f, 0.0f, 24.0f }), other ({ FilterMode::LP, 500.0f, 0.707f, 0.0f, 48.0f });
    float d1 = 0.0f, d2 = 0.0f;
    chain.clear();
    EXPECT_FALSE (chain.add (odd.cascade (0, d1), other.cascade (1, d2), d1, d2, ceiling));
    EXPECT_EQ (chain.getNumBands(), 0);
}

// Every pipeline length from one stage to fourteen (one to seven registers of two stages), in bands of up to eight
// stages, against the bands one at a time: blocks shorter than the pipeline, about as long as it fills and drains,
// and longer, with state carried from block to block; run in place and from input channels into others, which
// the chain leaves as they were.
TEST (SvfChain, EveryPipelineLengthGivesWhatTheBandsGaveOneAtATime)
{
    const int modes[] = { FilterMode::LP, FilterMode::HP, FilterMode::BP, FilterMode::Notch };
    for (int stages = 1; stages <= 14; ++stages)
    {
        std::vector<BandSetting> settings;
        for (int left = stages, b = 0; left > 0; ++b)
        {
            const int count = std::min (left, 8 - b % 3); // 8, 7, 6, ... stages to a band
            settings.push_back (
                { modes[b % 4], 300.0f + 700.0f * (float) b, b % 2 == 0 ? 6.0f : 2.0f, 0.0f, 12.0f * (float) count });
            left -= count;
        }

        const int pipeline = 2 * stages; // the steps the pipeline takes to fill
        for (int blockLength : { 1, 2, pipeline - 1, pipeline, pipeline + 1, 200 })
        {
            std::vector<Band> reference, inPlace, apart;
            for (const auto& setting : settings)
            {
                reference.emplace_back (setting);
                inPlace.emplace_back (setting);
                apart.emplace_back (setting);
            }
            SvfChain chainInPlace, chainApart;
            const auto left = programme (1200, 7, 1.0f), right = programme (1200, 8, 1.0f);

            for (size_t start = 0; start + (size_t) blockLength <= left.size(); start += (size_t) blockLength)
            {
                std::vector<float> l1 (left.begin() + (long) start, left.begin() + (long) (start + blockLength));
                std::vector<float> r1 (right.begin() + (long) start, right.begin() + (long) (start + blockLength));
                const auto inL = l1, inR = r1;
                auto l2 = l1, r2 = r1;
                std::vector<float> l3 ((size_t) blockLength), r3 ((size_t) blockLength);

                runOneAtATime (reference, l1, r1);
                ASSERT_TRUE (runChained (chainInPlace, inPlace, l2, r2));

                chainApart.clear();
                for (auto& band : apart)
                {
                    float dryLeft = 0.0f, dryRight = 0.0f;
                    auto& l = band.cascade (0, dryLeft);
                    auto& r = band.cascade (1, dryRight);
                    ASSERT_TRUE (chainApart.add (l, r, dryLeft, dryRight, ceiling));
                }
                ASSERT_TRUE (chainApart.process (inL.data(), inR.data(), l3.data(), r3.data(), blockLength));

                const auto context = ::testing::Message()
                                     << stages << " stages, blocks of " << blockLength << ", from sample " << start;
                ASSERT_EQ (l2, l1) << context;
                ASSERT_EQ (r2, r1) << context;
                ASSERT_EQ (l3, l1) << context;
                ASSERT_EQ (r3, r1) << context;
                ASSERT_EQ (
                    inL, std::vector<float> (left.begin() + (long) start, left.begin() + (long) (start + blockLength)));
            }
        }
    }
}

// From input channels into others, a block that does not come out finite also leaves the cascades alone.
TEST (SvfChain, NonFiniteBlockFromOtherChannelsLeavesTheCascadesAlone)
{
    std::vector<Band> bands;
    bands.emplace_back (BandSetting { FilterMode::HP, 100.0f, 0.707f, 0.0f, 24.0f });
    bands.emplace_back (BandSetting { FilterMode::Peak, 3000.0f, 6.0f, 0.0f, 12.0f });
    SvfChain chain;
    for (auto& band : bands)
    {
        float dryLeft = 0.0f, dryRight = 0.0f;
        ASSERT_TRUE (chain.add (band.cascade (0, dryLeft), band.cascade (1, dryRight), dryLeft, dryRight, ceiling));
    }
    auto left = programme (256, 3, 1.0f), right = programme (256, 4, 1.0f);
    std::vector<float> outL (left.size()), outR (right.size());
    ASSERT_TRUE (chain.process (left.data(), right.data(), outL.data(), outR.data(), 256));

    float dry = 0.0f;
    const auto before = bands[1].cascade (0, dry);
    left[255] = std::numeric_limits<float>::infinity(); // the block's last sample: the pipeline is draining
    EXPECT_FALSE (chain.process (left.data(), right.data(), outL.data(), outR.data(), 256));

    const auto& after = bands[1].cascade (0, dry);
    EXPECT_EQ (after.s1, before.s1);
    EXPECT_EQ (after.s2, before.s2);
    EXPECT_EQ (after.lastBandPass, before.lastBandPass);
}
