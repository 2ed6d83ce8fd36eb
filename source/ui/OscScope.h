#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/SyncRepaintComponent.h"

class InternalPlugin;

/** Oscilloscope of a processor's output: keeps a ring of the newest samples of the output strip's
    scope queue (channel 0), draws them oldest first as a trace scaled to the ring's largest magnitude
    (at least 0.2), coloured after that magnitude, over a one-frame afterglow, with the sheen on top.
    The ring is half the component's width (at most 1024 samples). Message thread; the audio side is
    read only through the strip's lock-free queue.
*/
class OscScope : public SyncRepaintComponent
{
public:
    /** processor: whose output is shown; not owned, may be null (then only the background is drawn). */
    explicit OscScope (InternalPlugin* processor);
    ~OscScope() override;

    void paint (juce::Graphics& g) override;
    /** From 50 x 50 px on: ring length := min (width / 2, 1024), images rescaled to the size. Smaller: kept. */
    void resized() override;

    /** Moves every ready sample of the output scope queue into the ring (oldest dropped first). paint calls it. */
    void drainQueue();

    /** max (largest sample, -smallest sample, 0.2) over the ring. */
    float getAmplitude() const;

    /** The trace colour for amplitude amp: text colour turned by 0.2 k of a turn, brightness 0.5 + 0.5 k,
        saturation 0.4 + 0.6 k, with k = clamp (amp / 2, 0.2, 1). */
    static juce::Colour traceColour (juce::Colour textColour, float amp);

    int getRingLength() const noexcept { return ringLength; }
    int getWritePosition() const noexcept { return writePosition; }
    /** The ring's samples, oldest first. */
    juce::Array<float> getSamplesOldestFirst() const;

    static constexpr int defaultRingLength = 512;
    static constexpr int maxRingLength = 1024;

private:
    juce::WeakReference<InternalPlugin> processor;
    juce::Image imageA, imageB;
    bool imageToggle = false;
    juce::Array<float> ring;
    int ringLength = defaultRingLength;
    int writePosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscScope)
};
