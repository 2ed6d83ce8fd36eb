#pragma once

#include <array>

#include "ui/SyncRepaintComponent.h"

class CompressorProcessor;
class MidiParam;

/** The compressor's static input/output curve with fading dots of the recent levels, two level-density
    bars and the threshold line. Input levels run from -60 dB at the left to 0 dB at the right, output
    levels from 0 dB at the top to -60 dB at the bottom, both on a power-1.5 axis. A press sets the
    threshold from the pointer's height and the ratio from its x; a drag then moves both (each press is
    one host gesture on "Threshold" and "Ratio"). Message thread; the level queues are read here only.
*/
class TransferCurve : public SyncRepaintComponent
{
public:
    /** processor: the compressor shown; must outlive the view. */
    explicit TransferCurve (CompressorProcessor& processor);
    ~TransferCurve() override;

    void paint (juce::Graphics& g) override;
    /** From 30 x 30 px on: trail images at the new size and the density gradients rebuilt. Smaller: kept. */
    void resized() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Level in dB of a fraction of the height from the top: clamp (f, 0, 1)^1.5 x -60. */
    static float positionToLevel (float fraction) noexcept;
    /** Normalised position 0 (0 dB and above) .. 1 (-60 dB and below) of a level: the inverse. */
    static float levelToPosition (float db) noexcept;
    /** The height of a level in this view: levelToPosition x height. */
    float levelToY (float db) const noexcept;

    /** Position of the newest level dot as fractions (input x, output height from the bottom). */
    juce::Point<float> getCurrentDot() const noexcept { return { currentInputX, currentOutputY }; }
    /** Dots drawn by the last paint. */
    int getLastDotCount() const noexcept { return lastDotCount; }

    static constexpr float levelRange = -60.0f;
    static constexpr float curvePower = 1.5f;
    static constexpr int ringSize = 512;
    static constexpr int densitySize = 60;

private:
    void rebuildCurve();
    void drawTrails (juce::Graphics& g, float physicalScale);
    void drawDots (juce::Graphics& g);
    void drawDensityBars (juce::Graphics& g);
    void endGestures();

    CompressorProcessor& processor;
    std::array<juce::Image, 2> trails;
    bool whichTrail = false;
    float trailScale = 1.0f; ///< pixels of the trail images per component unit
    juce::Array<float> inputRing, outputRing;
    int ringPosition = 0;
    std::array<float, densitySize> inputDensity {}, outputDensity {};
    juce::ColourGradient inputDensityColours, outputDensityColours;
    float currentInputX = 0.0f, currentOutputY = 0.0f;
    int lastDotCount = 0;
    juce::Path curvePath;

    // The parameters whose gestures the current press began.
    juce::WeakReference<MidiParam> thresholdGesture, ratioGesture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferCurve)
};
