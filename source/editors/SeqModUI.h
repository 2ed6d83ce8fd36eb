#pragma once

#include <array>
#include <memory>

#include "editors/AutoModUI.h"
#include "ui/QM_Slider.h"
#include "ui/SyncRepaintComponent.h"

class SeqMod;

/** The step sequencer's editor: the step graph, on which the steps are drawn with the mouse and the
    play position runs, a clear button ("X", top right of the graph) and the row of the sequencer's
    knobs. Message thread. */
class SeqModUI : public AutoModUI
{
public:
    /** The steps as a curve, the play position as a dot and, under the pointer, one bar per step; a
        press or drag records the value under the pointer into the step there (top +1, middle 0,
        bottom -1). Repaints every 50 ms besides the display's refresh. */
    class ModGraph : public SyncRepaintComponent, private juce::Timer
    {
    public:
        explicit ModGraph (SeqMod& modulatorToShow);
        ~ModGraph() override;

        /** Bars drawn for a "Steps" value: its nearest whole number, at least 1 (also for a value that
            is not a number) and at most the curve's largest size. */
        static int barCountFor (float steps) noexcept;
        /** The step value a press at y records in a graph h high: +1 at the top, -1 at the bottom,
            clamped beyond them. */
        static float valueForY (float y, float h) noexcept;
        /** The play position's colour: orange without a destination, red while one is bound and
            recording, orange-red while bound and not recording. */
        static juce::Colour playHeadColour (bool destinationBound, bool recording) noexcept;

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

    private:
        void timerCallback() override { repaint(); }
        void recordAt (juce::Point<float> position);
        void paintSteps (juce::Graphics& g);
        void paintPlayHead (juce::Graphics& g);

        SeqMod& modulator;
        /** The pointer is over the graph, and where (from its enter, move and exit events). */
        bool pointerInside = false;
        float pointerX = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModGraph)
    };

    explicit SeqModUI (SeqMod* modulatorToEdit);
    ~SeqModUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    ModGraph& getGraph() noexcept { return graph; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    /** The knobs in construction order: "Steps", "Shape", "Amt", "Dest", "Length", "Skew", "Sync", "Range". */
    QM_Slider& getKnob (int index) noexcept { return *knobs[(size_t) juce::jlimit (0, numKnobs - 1, index)]; }

    enum KnobIndex
    {
        stepsKnob,
        shapeKnob,
        amtKnob,
        destKnob,
        lengthKnob,
        skewKnob,
        syncKnob,
        rangeKnob,
        numKnobs
    };

    /** Space left and right of each value field ("Length", "Dest", "Shape") inside its column. */
    static constexpr int valueFieldMargin = 4;

private:
    SeqMod& sequencer;
    std::array<std::unique_ptr<QM_Slider>, numKnobs> knobs;
    juce::TextButton clearButton { "X" };
    ModGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqModUI)
};
