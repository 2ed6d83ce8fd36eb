/*
 * Draws a stretch of a generator's waveform and keeps a wave chooser in step with it. The
 * chooser's pick goes to the generator through comboBoxChanged(), and the generator's change
 * messages come back through changeListenerCallback(), with the busy flag and comparisons of the
 * wave type keeping the two from answering each other. resized() sets the number of display
 * samples, which drawGraph() then refills, turns into a path and paints into the base class's back
 * image.
 */
#include "editors/WaveGeneratorGraph.h"

#include <cmath>

#include "core/parameters/MidiParam.h"
#include "core/modulation/WaveGenerator.h"
#include "ui/StyleSheet.h"
#include "ui/WaveShapePainter.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// fmod keeps the sign of its input, so a negative phase needs one more turn: -1 becomes about
// 5.28. An infinite or NaN phase ends up as 0.
float wrapPhase (float phase) noexcept
{
    phase = std::fmod (phase, twoPi);
    if (phase < 0.0f)
        phase += twoPi;
    return std::isfinite (phase) ? phase : 0.0f;
}
} // namespace

//==============================================================================
void WaveGeneratorGraph::ChooserWatcher::mouseExit (const juce::MouseEvent& e)
{
    graph.fadeOutUnlessOver (e.getEventRelativeTo (&graph).getPosition());
}

//==============================================================================
WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generatorToShow)
    : XY_Graph (nullptr, -1, -1), generator (std::move (generatorToShow))
{
    addAndMakeVisible (waveCombo);
    if (generator != nullptr)
    {
        generator->addChangeListener (this);
        // Item ids are the wave type plus one, since a ComboBox uses id 0 for no selection.
        waveCombo.setSelectedId (generator->waveType.load() + 1, juce::dontSendNotification);
        waveCombo.setWavetable (generator);
    }
    waveCombo.addListener (this);
    // The flag includes the chooser's child components, whose mouse events would otherwise be
    // missed.
    waveCombo.addMouseListener (&chooserWatcher, true);

    // Shown only while the mouse is over the graph.
    waveCombo.setVisible (false);
    setMouseCursor (getDragCursor());
}

// The generator is shared and can outlive the graph, so the graph must take itself off its
// listener list.
WaveGeneratorGraph::~WaveGeneratorGraph()
{
    animator.cancelAllAnimations (false);
    waveCombo.removeMouseListener (&chooserWatcher);
    waveCombo.removeListener (this);
    if (generator != nullptr)
        generator->removeChangeListener (this);
}

//==============================================================================
void WaveGeneratorGraph::comboBoxChanged (juce::ComboBox*)
{
    if (busy || generator == nullptr)
        return;

    const int chosen = waveCombo.getSelectedId() - 1;
    // With nothing selected the id 0 gives -1, which is ignored.
    if (chosen >= 0 && chosen != generator->waveType.load())
        generator->setWaveType (chosen);
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (busy || generator == nullptr)
        return;

    // Restores the flag on leaving the scope, however that happens.
    const juce::ScopedValueSetter<bool> answering (busy, true);
    const int type = generator->waveType.load();
    if (waveCombo.getSelectedId() - 1 != type)
        waveCombo.setSelectedId (type + 1, juce::dontSendNotification);
    repaint();
}

//==============================================================================
void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent&)
{
    animator.fadeIn (&waveCombo, fadeInMs);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent& e)
{
    fadeOutUnlessOver (e.getEventRelativeTo (this).getPosition());
}

void WaveGeneratorGraph::fadeOutUnlessOver (juce::Point<int> position)
{
    // Leaving the graph onto its chooser keeps the chooser.
    if (getLocalBounds().contains (position) || ! waveCombo.isVisible())
        return;

    // JUCE hides the component at once and fades a snapshot of it, so the visibility test above
    // also stops a second exit from restarting the fade.
    animator.fadeOut (&waveCombo, fadeOutMs);
}

void WaveGeneratorGraph::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 10 || h <= 10)
        return;

    XY_Graph::resized();
    samples.clearQuick();
    samples.insertMultiple (0, 0.0f, w);
    waveCombo.setBounds (w - 32, 2, 30, 17);
}

void WaveGeneratorGraph::drawGraph()
{
    if (! isReadyToPaint())
        return;

    shiftColours();
    const int n = samples.size();
    if (generator == nullptr || n < 2)
        return;

    // A window of the phase that passes in 100 x n samples, centred on the phase last reached.
    const float span = generator->phaseIncrement.load() * 100.0f * (float) n;
    // Half the window lies before the phase last reached, so start may be negative and every phase
    // is wrapped before the look-up.
    const float start = generator->displayPhase.load() - span / 2.0f;
    // The division by n - 1 relies on the check above that there are at least two samples.
    for (int i = 0; i < n; ++i)
        samples.setUnchecked (
            i, -generator->getDisplaySample (wrapPhase (start + span * (float) i / (float) (n - 1)), 1.0f));

    auto* y = getYParameter();
    const float amount = y != nullptr ? y->getCurrentValueNormalised() : 1.0f;
    const auto w = (float) getWidth(), h = (float) getHeight();

    wavePath.clear();
    for (int i = 0; i < n; ++i)
    {
        // Maps -1.2..1.2 onto the height less 8 px at each edge. At h = 116 a sample of 0 lands at
        // 58, the middle, and a full-scale -1 at about 16.3.
        const juce::Point<float> p ((float) i, (samples.getUnchecked (i) * amount + 1.2f) / 2.4f * (h - 16.0f) + 8.0f);
        if (i == 0)
            wavePath.startNewSubPath (p);
        else
            wavePath.lineTo (p);
    }
    // Keeps the bounds from ever being empty (a flat wave still draws).
    wavePath.startNewSubPath (0.0f, 1.0f);
    wavePath.startNewSubPath (0.0f, -1.0f);

    auto& image = getBackImage();
    image.clear (image.getBounds());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / w, (float) image.getHeight() / h));

    paintWaveShape (g, *this, wavePath, (float) (getHeight() / 2));

    juce::ColourGradient stroke (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f,
                                 false);
    // Two stops almost at the same place make a sharp change at the centre: the line brightens
    // from the left edge up to it, then continues dimmer and fades out to the right.
    stroke.addColour (0.5, findColour (StyleSheet::accentColourId));
    stroke.addColour (0.501, findColour (StyleSheet::deepShadeColourId).withAlpha (0.75f));
    g.setGradientFill (stroke);
    g.strokePath (wavePath, juce::PathStrokeType (1.75f));
}
