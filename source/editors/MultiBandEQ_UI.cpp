/*
 * Binds four knobs to the processor's band gains and feeds the scope from its spectrum, while a
 * timer keeps the panel repainting for as long as it exists.
 */
#include "editors/MultiBandEQ_UI.h"

#include "processors/MultiBandEQProcessor.h"

// Parameter indices of the band gains in the processor's array.
namespace
{
// These follow the order of the processor's array, so a parameter inserted ahead of them there
// must shift them too.
constexpr int lowIndex = 1, midIndex = 2, midHiIndex = 3, hiIndex = 4;
}

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor& p)
    : hiKnob (p.getParam (hiIndex)), midKnob (p.getParam (midIndex)), midHiKnob (p.getParam (midHiIndex)),
      lowKnob (p.getParam (lowIndex)), fftScope (&p.spectrumFeed)
{
    setName ("MultiBand EQ");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
#if JUCE_LINUX
    // The framework's Linux build decodes its dragging-hand image with undefined shifts: the plain hand.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
#else
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
#endif

    for (auto* child : std::initializer_list<juce::Component*> { &lowKnob, &midKnob, &midHiKnob, &hiKnob, &fftScope })
        addAndMakeVisible (child);

    startTimer (50);
    // Sizing comes last because it runs resized(), which places the children.
    setSize (defaultWidth, defaultHeight);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    stopTimer();
}

void MultiBandEQ_UI::timerCallback()
{
    repaint();
}

void MultiBandEQ_UI::resized()
{
    const auto W = getWidth();
    const auto H = (double) getHeight();

    // At the default 450 x 250 the scope is 137 px high; the knobs start at y = 141, are 108 px
    // high and 112 px wide, and leave 2 px at the right.
    fftScope.setBounds (0, 0, W, (int) (H * 0.55));

    const int y = (int) (H * 0.55 + 4.0);
    const int h = (int) (H - (H * 0.55 + 4.0));
    const int q = W / 4;
    lowKnob.setBounds (0, y, q, h);
    midKnob.setBounds (q, y, q, h);
    midHiKnob.setBounds (2 * q, y, q, h);
    hiKnob.setBounds (3 * q, y, q, h);
}
