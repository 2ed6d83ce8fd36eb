/*
 * Puts a curve editor above four sliders bound to the modulator's parameters. While the component
 * lives, a 30 Hz timer copies the modulator's play position into the curve's lastPosition and
 * repaints the editor, which draws its marker from that field. The constructor starts the timer
 * once the children are set up.
 */
#include "editors/CurveModUI.h"

#include "core/modulation/CurveMod.h"

CurveModUI::CurveModUI (CurveMod* m)
    : AutoModUI (AutoMod::Ptr (m)), curveMod (m), editor (m->getCurve()), length (&m->lengthParam),
      loopMode (&m->getLoopModeParam()), sync (&m->getSyncParam()), range (&m->getRangeParam())
{
    setName ("CurveModUI");
    addAndMakeVisible (editor);

    struct Row
    {
        QM_Slider& slider;
        const char* tooltip;
    };
    for (const auto& row : { Row { length, "Length: Adjust the duration of the curve sweep (bars/beats)." },
                             Row { loopMode, "Loop: repeat the curve continuously, or play once (one-shot)." },
                             Row { sync, "Sync: Lock the curve to host tempo." },
                             Row { range, "Mode: +/- for bipolar output, + for unipolar output." } })
    {
        row.slider.setTooltip (row.tooltip);
        addAndMakeVisible (row.slider);
    }

    for (auto* s : { &sync, &range, &loopMode })
        s->setNameIfChanged ({});
    length.textOnly = true;

    startTimerHz (30);
}

CurveModUI::~CurveModUI()
{
    stopTimer();
}

void CurveModUI::timerCallback()
{
    curveMod->getCurve().lastPosition = (float) curveMod->getCurrentPosition();
    editor.repaint();
}

void CurveModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    editor.setBounds (4, 0, w - 8, (int) (0.6 * h));
    // Below 40 px wide, just the curve follows the new size and the sliders keep their earlier
    // bounds.
    if (w < 40)
        return;

    // At height 200 the editor takes 120, so y is 124 and s is 76; sync and range share the last
    // square, 38 px each.
    const int y = editor.getBottom() + 4;
    const int s = h - y;
    length.setBounds (0, y, s, s);
    loopMode.setBounds (w - 2 * s, y, s, s);
    sync.setBounds (w - s, y, s, s / 2);
    range.setBounds (w - s, y + s / 2, s, s / 2);
}
