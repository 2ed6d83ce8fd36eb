#pragma once

#include "ui/SyncRepaintComponent.h"

class ADSRMod;

/** The envelope editor's graph: the envelope's shape (attack, decay, a sustain plateau a fifth of the
    width, release; times to scale), where the envelope is now, and the slopes and the sustain level
    dragged vertically on their segments. Reads the stage lengths and the running stage only from what
    the modulator publishes (atomics); writes parameters only through their setters. Message thread. */
class ADSR_GenGraph : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    /** Shares of the width: attack, decay and release split 0.8 by their lengths, sustain 0.2. */
    struct Fractions
    {
        float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
        /** False when the lengths give no shape (total not above 0, or not finite): nothing is drawn. */
        bool valid = false;
    };

    /** Segments under the pointer. */
    enum Segment
    {
        noSegment = 0,
        attackSegment = 1,
        decaySegment = 2,
        sustainSegment = 3,
        releaseSegment = 4
    };

    explicit ADSR_GenGraph (ADSRMod& modulatorToShow);
    ~ADSR_GenGraph() override;

    /** The width shares for stage lengths in ms; all 0 and invalid when the total is not above 0. */
    static Fractions computeFractions (float attackMs, float decayMs, float releaseMs) noexcept;
    /** How far through a stage of lengthMs a time is, 0..1; a stage of no length counts as done. */
    static float stageProgress (float timeMs, float lengthMs) noexcept;

    /** The shares as the last path rebuild computed them. */
    Fractions getFractions() const noexcept { return fractions; }
    int getHoveredSegment() const noexcept { return hovered; }
    /** The segment under x for a graph w wide; keeps current when x is past the last one. */
    static int segmentAt (float x, float w, const Fractions& f, int current) noexcept;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void rebuildPath();
    /** The point at progress t of a stage's curve (path coordinates); invalid stages give (0, H). */
    juce::Point<float> pointOnStage (int stage, float t) const;
    void paintPosition (juce::Graphics& g);

    ADSRMod& modulator;
    Fractions fractions;
    float attackMs = 0.0f, decayMs = 0.0f, releaseMs = 0.0f;
    float sustainY = 0.0f;
    float attackSlope = 0.5f, decaySlope = 0.5f, releaseSlope = 0.5f;
    juce::Path envelope, fitted;
    juce::AffineTransform fit;
    bool pathOutOfDate = true;
    /** The pointer is over the graph (from its enter and exit events). */
    bool pointerInside = false;
    int hovered = noSegment;
    int lastPaintedHover = noSegment;
    float pressAttackSlope = 0.0f, pressDecaySlope = 0.0f, pressSustain = 0.0f, pressReleaseSlope = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};
