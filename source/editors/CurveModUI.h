#pragma once

#include "editors/AutoModUI.h"
#include "editors/CurveEditor.h"
#include "ui/QM_Slider.h"

class CurveMod;

/** The curve modulator's editor: a CurveEditor on the modulator's curve over "Length" (as a value field),
    "Loop Mode", "Sync" and "Range". Its timer (30 a second) marks the modulator's play position on the
    curve. It paints nothing itself. Message thread.
*/
class CurveModUI : public AutoModUI, private juce::Timer
{
public:
    explicit CurveModUI (CurveMod* modulatorToEdit);
    ~CurveModUI() override;

    void resized() override;

    CurveEditor& getCurveEditor() noexcept { return editor; }
    QM_Slider& getLengthSlider() noexcept { return length; }
    QM_Slider& getLoopModeSlider() noexcept { return loopMode; }
    QM_Slider& getSyncSlider() noexcept { return sync; }
    QM_Slider& getRangeSlider() noexcept { return range; }

    /** The timer's step: the curve's current position from the modulator, then a repaint. */
    void timerCallback() override;

private:
    CurveMod* curveMod;
    CurveEditor editor;
    QM_Slider length, loopMode, sync, range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};
