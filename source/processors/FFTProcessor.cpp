/*
 * Turns audio blocks into display points in two halves that meet at the sample queues. A push
 * averages up to two channels in monoBuffer and writes the result to a queue. A query checks that
 * enough new samples wait, takes the newest N into scratch, windows and transforms them, and
 * gathers the bins into points with triangular weights. Both kinds of query leave their result in
 * the one spectrum array, so each replaces what the other returned. A size change takes renderLock
 * and then sizeLock, and leaves the transform to be rebuilt by the next query.
 */
#include "processors/FFTProcessor.h"

#include <cmath>

#include "dsp/analysis/SpectrumRange.h"

namespace
{
float displayCentreHz (int point, int points) noexcept
{
    // The clamp lets computeDisplayBins ask for neighbours past the ends: with a single point it
    // asks for point -1, which gets position 0. Four points sit at 0, 0.25, 0.5 and 0.75, so the
    // last one stays a step short of the top.
    const float position = juce::jlimit (0.0f, 1.0f, (float) point / (float) points);
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, position);
}
} // namespace

//==============================================================================
FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    processorTypeId = typeId;
    loadDefaultPresetOnPrepare = false;

    enabledParam.setMaxRange (0.0f, 1.0f);
    enabledParam.setNormalisedValue (1.0f, false);

    // The view reads the returned spectrum after the query, outside the lock: the storage is made for the
    // largest size once, so a size change on the message thread never moves it. It comes zeroed from the
    // system, so only the values queries write ever become resident.
    spectrum.allocateZeroed (0, maxFFTSize);

    // The queues must exist before setFFTSize, which resizes both. fftSize starts at 0, so this
    // first call gets past the equal-size return.
    signalReader.queue = new LockFreeQueue();
    referenceReader.queue = new LockFreeQueue();
    setFFTSize (2048, true);

    registerParameters();
}

FFTProcessor::~FFTProcessor()
{
    // No reply, rescan or restore may call into it once its own part starts to go.
    stopBackgroundWork();
}

//==============================================================================
void FFTProcessor::prepare (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    const int monoLength = 2 * juce::jmax (1, blockSize);
    if (monoBuffer.getNumChannels() != 2 || monoBuffer.getNumSamples() != monoLength)
    {
        // Keeps a push from mixing into the buffer while it is reallocated. The lock ends with
        // this block, before setFFTSize takes renderLock; holding it longer would reverse the lock
        // order and could deadlock against another size change.
        const juce::ScopedLock sl (sizeLock);
        monoBuffer.setSize (2, monoLength);
    }

    setFFTSize ((int) (getSampleRate() / 10.0), true);
}

void FFTProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabledParam.getCurrentValue() == 0.0f)
        return;

    const juce::ScopedTryLock stl (sizeLock);
    if (! stl.isLocked())
        return; // a size change is running: this block is not analysed

    lastPushTime.store (juce::Time::getMillisecondCounter());

    const int length = buffer.getNumSamples();
    // A block of N or more samples is cut to its last N - 1: with N = 2048, a block of 4096 is
    // read from sample 2049 on.
    const int n = length < fftSize.load() ? length : fftSize.load() - 1;
    if (n > 0)
        mixToMonoAndWrite (buffer, length - n, n, *signalReader.queue);
}

void FFTProcessor::pushInputAndOutput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    // One lock spans both writes, so a size change drops the block from both queues or from
    // neither. Unlike process, this path does not look at the enabled parameter.
    const juce::ScopedTryLock stl (sizeLock);
    if (! stl.isLocked())
        return;

    mixToMonoAndWrite (input, 0, input.getNumSamples(), *referenceReader.queue);
    mixToMonoAndWrite (output, 0, output.getNumSamples(), *signalReader.queue);
    lastPushTime.store (juce::Time::getMillisecondCounter());
}

void FFTProcessor::mixToMonoAndWrite (const juce::AudioBuffer<float>& block, int start, int length,
                                      LockFreeQueue& queue) noexcept
{
    // monoBuffer holds twice the prepared block; anything longer goes through it in slices.
    const int slice = monoBuffer.getNumSamples();
    if (block.getNumChannels() == 0 || slice == 0)
        return;

    auto* mono = monoBuffer.getWritePointer (0);
    const bool stereo = block.getNumChannels() >= 2;
    const int limit = queue.getTotalSize() - 1;

    for (int done = 0; done < length; done += slice)
    {
        int first = start + done;
        int count = juce::jmin (slice, length - done);
        // What the write would store of the slice: its newest values that the queue can ever hold, of
        // those only as many as are free now. A view that stopped reading leaves a full queue, and then
        // nothing is mixed at all.
        if (count > limit)
        {
            // Skips the oldest part of the slice. With a slice of 1024 and a limit of 31, reading
            // starts 993 samples later.
            first += count - limit;
            count = limit;
        }
        // When free space is what limits the count, the end of the slice is dropped instead,
        // because first stays where it is.
        count = juce::jmin (count, queue.getFreeSpace());
        if (count <= 0)
            continue;

        juce::FloatVectorOperations::copy (mono, block.getReadPointer (0, first), count);
        if (stereo)
        {
            juce::FloatVectorOperations::add (mono, block.getReadPointer (1, first), count);
            // Halving the sum keeps a signal that is equal in both channels at its own level.
            juce::FloatVectorOperations::multiply (mono, 0.5f, count);
        }
        queue.writeSamples (mono, count);
    }
}

//==============================================================================
void FFTProcessor::setFFTSize (int n, bool)
{
    // Both limits are powers of two, so rounding up after the clamp cannot leave the range.
    n = juce::nextPowerOfTwo (juce::jlimit (minFFTSize, maxFFTSize, n));

    const juce::ScopedLock rl (renderLock);
    {
        const juce::ScopedLock sl (sizeLock);

        // An unchanged size keeps the queued samples and the transform, and sends no message.
        if (n == fftSize.load())
            return;

        fftSize.store (n);
        // The transform and its window are made by the first query at this size: a processor whose
        // spectrum nobody looks at never builds them.
        fft.reset();
        signalReader.queue->setSize (2 * n);
        referenceReader.queue->setSize (2 * n);

        // Zero what queries wrote; the rest is still zero.
        spectrum.zeroFirst (spectrumWritten);
        spectrumWritten = 0;
        spectrum.setSize (n);
    }

    sendChangeMessage();
}

void FFTProcessor::setFFTLengthMs (float ms, bool flag)
{
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // For example, 50 ms at 48 kHz is 2400 samples, which setFFTSize rounds up to 4096.
    setFFTSize ((int) (ms / 1000.0 * rate), flag);
}

int FFTProcessor::getNumQueuedSamples()
{
    const juce::ScopedLock rl (renderLock);
    return signalReader.queue != nullptr ? signalReader.queue->getNumReady() : 0;
}

//==============================================================================
void FFTProcessor::ensureQueryBuffers (int points)
{
    prepareTransform();
    const int n = fftSize.load();
    // scratch only grows; after a change to a smaller N the transform reads just its first N
    // samples.
    if (scratch.getNumSamples() < n || scratch.getNumChannels() < 2)
        scratch.setSize (2, n);
    if (spectrum.size() < points)
        spectrum.setSize (points); // the values beyond spectrumWritten are zero
    // Raised before the values are written, so that the next size change zeroes everything this
    // query may touch.
    spectrumWritten = juce::jmax (spectrumWritten, points);
}

void FFTProcessor::prepareTransform()
{
    const int n = fftSize.load();
    if (fft != nullptr && fft->getSize() == n)
        return;

    // The constructor takes the order, not the size: N = 8192 gives 13.
    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (n)));
    fftData.clearQuick();
    // The real transform works in place and needs room for 2N floats: N samples go in, interleaved
    // real and imaginary parts come out.
    fftData.insertMultiple (0, 0.0f, 2 * n);
    fftBins.clearQuick();
    fftBins.insertMultiple (0, std::complex<float>(), n);

    window.clearQuick();
    window.ensureStorageAllocated (n);
    // Dividing by n rather than n - 1 makes the window periodic: it is 0 at i = 0 and 1 at i = n /
    // 2.
    for (int i = 0; i < n; ++i)
        window.add ((1.0f - std::cos (6.2831855f * (float) i / (float) n)) * 0.5f);
}

void FFTProcessor::transformScratch()
{
    const int n = fftSize.load();
    auto* data = fftData.getRawDataPointer();
    juce::FloatVectorOperations::copy (data, scratch.getReadPointer (0), n);
    juce::FloatVectorOperations::multiply (data, window.getRawDataPointer(), n);
    // With true, only the non-negative frequencies are sure to be worked out. computeDisplayBins
    // stops at bin N / 2 - 1, so it stays within them.
    fft->performRealOnlyForwardTransform (data, true);

    for (int k = 0; k < n; ++k)
        fftBins.getReference (k) = { data[2 * k], data[2 * k + 1] };
}

void FFTProcessor::computeDisplayBins (float* destination, int points, bool log) const
{
    auto rate = (double) sharedData->getSampleRate();
    if (! (rate > 0.0))
        rate = 44100.0;

    const double nyquist = rate / 2.0;
    const int halfN = fftSize.load() / 2;
    const double binHz = nyquist / halfN;

    for (int j = 0; j < points; ++j)
    {
        const double centre = displayCentreHz (j, points);
        // Each point's triangle reaches to its neighbours' centres. An end point has one neighbour
        // missing and mirrors the distance to the other.
        const double lower = j > 0 ? (double) displayCentreHz (j - 1, points)
                                   : 2.0 * centre - displayCentreHz (1, points);
        const double upper = j < points - 1 ? (double) displayCentreHz (j + 1, points)
                                            : centre + (centre - displayCentreHz (j - 1, points));

        // Bins inside the triangle, edges included. At 48 kHz with N = 2048 a bin is 23.4375 Hz
        // wide, so a triangle from 200 to 400 Hz takes bins 9 to 17.
        const int first = juce::jmax (0, (int) std::ceil (lower / nyquist * halfN));
        const int last = juce::jmin (halfN - 1, (int) std::floor (upper / nyquist * halfN));

        float value = 0.0f;
        if (first > last)
        {
            // No bin in this point's range: repeat the previous point (low points at a small N).
            value = j > 0 ? destination[j - 1] : 0.0f;
        }
        else
        {
            double sum = 0.0;
            for (int k = first; k <= last; ++k)
            {
                const double b = k * binHz;
                double weight = 0.0;
                if (b <= centre)
                {
                    if (centre - lower <= 0.0)
                        continue;
                    // The weight rises from 0 at lower to 1 at centre: for 200 and 300 Hz, bin 10
                    // at 234.375 Hz gets about 0.34. The sum is not divided by the total weight,
                    // so a wider triangle gathers more.
                    weight = 1.0 - (centre - b) / (centre - lower);
                }
                else if (upper - centre > 0.0)
                {
                    weight = 1.0 - (b - centre) / (upper - centre);
                }

                if (weight > 0.0)
                {
                    const auto& bin = fftBins.getReference (k);
                    sum += weight * std::hypot (bin.real(), bin.imag());
                }
            }

            value = (float) sum;
            // Must come before the logarithm, since jmax would let a NaN through.
            if (std::isnan (value))
                value = 0.0f;
            if (log)
                value = std::log10 (juce::jmax (value, 1.0e-10f));
        }

        destination[j] = value;
    }
}

bool FFTProcessor::analyseQueue (QueueReader& reader, float* destination, int points, bool log)
{
    const int n = fftSize.load();
    // At N = 8192 this takes at least 1025 waiting samples. On false the destination is untouched,
    // which is how callers keep their earlier values.
    if (reader.queue == nullptr || reader.queue->getNumReady() <= n / 8)
        return false;

    reader.copyLatest (scratch.getWritePointer (0), n);
    transformScratch();
    computeDisplayBins (destination, points, log);
    return true;
}

const float* FFTProcessor::getMagnitudeSpectrum (int points, bool log)
{
    const juce::ScopedLock rl (renderLock);
    points = juce::jmax (0, points);
    ensureQueryBuffers (points);
    analyseQueue (signalReader, spectrum.getRawDataPointer(), points, log);
    return spectrum.getRawDataPointer();
}

const float* FFTProcessor::getDifferenceSpectrum (int points)
{
    const juce::ScopedLock rl (renderLock);
    points = juce::jmax (0, points);
    ensureQueryBuffers (points);
    if (signalSpectrum.size() < points)
        signalSpectrum.insertMultiple (-1, 0.0f, points - signalSpectrum.size());

    analyseQueue (signalReader, signalSpectrum.getRawDataPointer(), points, true);
    // spectrum serves here as the reference and still holds the last query's result, so without
    // the clear old values would be subtracted as if they were a reference.
    if (! analyseQueue (referenceReader, spectrum.getRawDataPointer(), points, true))
        juce::FloatVectorOperations::clear (spectrum.getRawDataPointer(), points);

    for (int i = 0; i < points; ++i)
        spectrum.getReference (i) = (signalSpectrum[i] - spectrum[i]) * 20.0f;

    return spectrum.getRawDataPointer();
}

void FFTProcessor::copyMagnitudeSpectrum (float* destination, int points, bool log)
{
    // The query takes renderLock again, which works because a CriticalSection is re-entrant. With
    // no points, no query runs and destination is not touched.
    const juce::ScopedLock rl (renderLock);
    if (points > 0)
        juce::FloatVectorOperations::copy (destination, getMagnitudeSpectrum (points, log), points);
}

void FFTProcessor::copyDifferenceSpectrum (float* destination, int points)
{
    const juce::ScopedLock rl (renderLock);
    if (points > 0)
        juce::FloatVectorOperations::copy (destination, getDifferenceSpectrum (points), points);
}
