/*
 * Lays out a wave generator's controls and binds each one to a parameter of the modulator it is
 * given. The graph gets the frequency as its X and the amplitude as its Y parameter, the same two
 * that the first two knobs edit, so either way of editing reaches the same values.
 */
#include "editors/WaveGenModUI.h"

#include "core/modulation/WaveGenMod.h"

// The modulator must not be null, as the initialisers already read its members.
WaveGenModUI::WaveGenModUI (WaveGenMod* m)
    : AutoModUI (AutoMod::Ptr (m)), freq (&m->freqParam), amp (&m->ampParam), skew (&m->skewParam),
      phase (&m->phaseParam), sync (&m->getSyncParam()), range (&m->getRangeParam()), graph (m->getGenerator())
{
    setName ("WaveGenModUI");

    struct Row
    {
        QM_Slider& slider;
        const char* tooltip;
    };
    for (const auto& row : { Row { freq, "Frequency\nAdjust the speed of the LFO." },
                             Row { amp, "Amplitude\nAdjust the depth of the modulation." },
                             Row { skew, "Skew\nAdjust the symmetry of the waveform." },
                             Row { phase, "Phase\nAdjust the starting point of the waveform." },
                             Row { sync, "Sync\nLock the LFO to host tempo." },
                             Row { range, "Range\nAdjust the vertical range of the modulation." } })
    {
        row.slider.setNameIfChanged ({});
        row.slider.setTooltip (row.tooltip);
        addAndMakeVisible (row.slider);
    }

    graph.setXParameter (&m->freqParam);
    graph.setYParameter (&m->ampParam);
    addAndMakeVisible (graph);
}

WaveGenModUI::~WaveGenModUI() = default;

void WaveGenModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void WaveGenModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (4, 0, w - 8, (int) (0.6 * h));

    // Four knobs and a half-width column make 4.5 units: a width of 450 gives knobs 100 wide and a
    // last column from 402 to 450.
    const float b = (float) w / 4.5f;
    if (b < 10.0f)
        return;

    const int y = graph.getBottom() + 4;
    const auto column = [] (float from, float to)
    { return std::make_pair (juce::roundToInt (from), juce::roundToInt (to)); };
    int k = 0;
    for (auto* knob : { &freq, &amp, &skew, &phase })
    {
        // Neighbours round the same edge value, so no gap or overlap appears between knobs.
        const auto [left, right] = column ((float) k * b, (float) (k + 1) * b);
        knob->setBounds (juce::Rectangle<int>::leftTopRightBottom (left, y, right, h));
        ++k;
    }

    const auto [left, right] = column (4.0f * b + 2.0f, 4.0f * b + 2.0f + b / 2.0f - 2.0f);
    // With an odd height the bottom pixel row stays unused.
    const int half = (h - y) / 2;
    sync.setBounds (juce::Rectangle<int>::leftTopRightBottom (left, y, right, y + half));
    range.setBounds (juce::Rectangle<int>::leftTopRightBottom (left, y + half, right, y + 2 * half));
}
