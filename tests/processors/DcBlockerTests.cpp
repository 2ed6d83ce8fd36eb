#include <gtest/gtest.h>

#include "processors/FervaneProcessor.h"
#include "support/ProgrammeSignal.h"

// The chain's DC blocker gives, to the bit, what the framework's juce::IIRFilter with the same 5 Hz
// high-pass coefficients gave, on both channels, over a programme with a DC offset in blocks of several
// lengths, and keeps doing so across a change of coefficients (a new rate keeps the state, as the
// framework's filter does).
TEST (DcBlocker, OutputEqualsTheFrameworkFilterToTheBit)
{
    auto programme = ProgrammeSignal::make (48000.0, -14.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < programme.getNumSamples(); ++i)
            programme.setSample (ch, i, programme.getSample (ch, i) + (ch == 0 ? 0.2f : -0.35f));

    FervaneProcessor::DcBlocker blocker;
    std::array<juce::IIRFilter, 2> framework;
    int position = 0, block = 0;
    const int lengths[] = { 512, 1, 7, 300, 1024 };
    for (const double rate : { 96000.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto coefficients = juce::IIRCoefficients::makeHighPass (rate, FervaneProcessor::dcBlockerHz);
        blocker.setCoefficients (coefficients);
        for (auto& f : framework)
            f.setCoefficients (coefficients);

        for (int done = 0; done < 60000; ++block)
        {
            const int n = lengths[block % 5];
            juce::AudioBuffer<float> ours (2, n), theirs (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ours.setSample (ch, i, programme.getSample (ch, (position + i) % programme.getNumSamples()));
            theirs.makeCopyOf (ours);

            blocker.process (ours.getWritePointer (0), ours.getWritePointer (1), n);
            for (int ch = 0; ch < 2; ++ch)
                framework[(size_t) ch].processSamples (theirs.getWritePointer (ch), n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (ours.getSample (ch, i), theirs.getSample (ch, i))
                        << "channel " << ch << " at " << position + i;
            position += n;
            done += n;
        }
    }
}
