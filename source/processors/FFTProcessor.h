#pragma once

#include <atomic>
#include <complex>
#include <memory>

#include <juce_dsp/juce_dsp.h>

#include "core/InternalPlugin.h"
#include "dsp/analysis/RingBufferWriter.h"
#include "dsp/queues/QueueReader.h"
#include "dsp/queues/ZeroedFloats.h"

/*  Audio side of a spectrum view. The owner runs it inside its own block: on the audio thread it mixes
    each block to mono and queues it (the signal queue), or, given a block pair, queues the owner's input
    (the reference queue) and output (the signal queue). The view's render thread pulls the newest N
    samples, applies a Hann window, runs a real FFT of size N and maps the bins onto display points along
    the shared Mel frequency axis.

    Threads and locks. The message thread changes N (setFFTSize, setFFTLengthMs), which resizes the
    queues and drops the transform; the render thread makes the transform, its arrays and the window at
    its first query for the new N, so a processor nobody looks at never builds them:
    - the audio thread only try-locks sizeLock and skips a push that meets a size change, so it never
      waits and never writes into a queue being resized;
    - the render thread holds renderLock for a whole query, so a size change waits for it to finish
      instead of swapping the arrays under it. The audio and render sides share no lock, so a running
      query never makes the audio thread drop a block.
    setFFTSize takes renderLock, then sizeLock.
*/
class FFTProcessor : public InternalPlugin
{
public:
    /** Stereo "In" and "Out", type 12, N = 2048, no preset load after prepare. Message thread. */
    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }

    /** Sizes the mono buffer for the block size and sets N to sampleRate / 10 rounded up to a power of two
        (8192 at 44.1 and 48 kHz). Called by the frame's prepareToPlay. */
    void prepare (double sampleRate, int blockSize) override;
    /** Queues the block's newest min(length, N - 1) samples, mixed to mono, while "intPlugEnabled" is on.
        Only reads the buffer; mixes only what the queue has room for, so nothing while no view reads it.
        Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Queues input (mono mix) as the reference and output as the signal, for the difference spectrum.
        Any block length. Audio thread. */
    void pushInputAndOutput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output);

    /** Sets N to n rounded up to a power of two (clamped to minFFTSize..maxFFTSize); a new size empties both
        queues, drops the transform and window (the next query makes them for the new N), zeroes the result
        and sends a change message. The flag has no effect. Message thread. */
    void setFFTSize (int n, bool flag = true);
    /** setFFTSize with ms / 1000 x the processor's sample rate (44100 before prepare). Message thread. */
    void setFFTLengthMs (float ms, bool flag = true);

    /** Samples ready in the signal queue. Render thread. */
    int getNumQueuedSamples();

    /** Fills and returns at least `points` display values: linear magnitudes, or their log10 (floored at
        1e-10) with `log`. Returns the previous values while N / 8 or fewer new samples wait. The values
        are valid until the next query; the pointer stays valid across size changes. Render thread. */
    const float* getMagnitudeSpectrum (int points, bool log);
    /** 20 x (signal log level - reference log level) per display point, in dB; a reference with too few
        new samples counts as 0. Render thread. */
    const float* getDifferenceSpectrum (int points);
    /** getMagnitudeSpectrum's values copied into destination (points values) before the query ends, so a
        size change on the message thread cannot rewrite them during the copy. Render thread. */
    void copyMagnitudeSpectrum (float* destination, int points, bool log);
    /** getDifferenceSpectrum's values copied into destination the same way. Render thread. */
    void copyDifferenceSpectrum (float* destination, int points);

    static constexpr int typeId = 12;
    static constexpr int minFFTSize = 16;
    static constexpr int maxFFTSize = 1 << 17;

private:
    void mixToMonoAndWrite (const juce::AudioBuffer<float>& block, int start, int length,
                            LockFreeQueue& queue) noexcept;
    /** Makes the transform, its arrays and the window for the current N when they are missing or of
        another size (allocates). Render thread, under renderLock. */
    void prepareTransform();
    /** Transforms the first N samples of scratch channel 0 into fftBins. */
    void transformScratch();
    /** Maps fftBins onto `points` display values written to destination. */
    void computeDisplayBins (float* destination, int points, bool log) const;
    /** Pulls the newest N samples of a queue through the transform into destination when more than N / 8
        are ready; returns whether it did. */
    bool analyseQueue (QueueReader& reader, float* destination, int points, bool log);
    void ensureQueryBuffers (int points);

public:
    /** The transform of size N; null until the first query at this size. */
    std::unique_ptr<juce::dsp::FFT> fft;
    juce::Array<float> fftData;
    juce::Array<std::complex<float>> fftBins;
    /** Guards the queues against a size change while the audio thread pushes (try-locked there). */
    juce::CriticalSection sizeLock;
    /** The returned values: N of them (or the points asked for, when more), in storage zeroed up front for
        the largest N, so a size change never moves it and only the points ever written become resident. */
    ZeroedFloats spectrum;
    juce::Array<float> window;
    juce::AudioBuffer<float> monoBuffer;
    juce::AudioBuffer<float> scratch;
    QueueReader signalReader;
    juce::Array<float> signalSpectrum;
    QueueReader referenceReader;
    /** N, a power of two; read directly by the spectrum view. */
    std::atomic<int> fftSize { 0 };
    /** juce::Time::getMillisecondCounter at the last push into the signal queue; 0 until then. */
    std::atomic<juce::uint32> lastPushTime { 0 };

private:
    /** Held by a whole spectrum query and by a size change. */
    juce::CriticalSection renderLock;
    /** How many leading spectrum values a query may have written since they were last zeroed; the rest
        are still zero. Under renderLock. */
    int spectrumWritten = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
