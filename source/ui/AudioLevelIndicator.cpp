/*
 * Draws a two-channel level meter with a parameter fader on top. paint reads the node's levels and
 * peaks through readChannel, which turns them into 0..1 positions on the dB scale, remembers what
 * was painted and moves the falling peak marker one step. hasNewPicture compares fresh readings
 * with those remembered positions without changing them, so only painting advances the marker.
 * setParameter builds the fader, which holds its parameter weakly and exchanges values with it
 * separately from the meter readings.
 */
#include "ui/AudioLevelIndicator.h"

#include <cmath>
#include <utility>

#include "core/frame/ChannelNode.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "ui/ShowingCheck.h"
#include "ui/StyleSheet.h"

namespace
{
/** The vertical fader laid over the meter: drags write the parameter inside one gesture, and it follows
    the parameter's value (host, MIDI, presets) while it is not held. */
class ParameterFader : public juce::Slider, private juce::Timer
{
public:
    explicit ParameterFader (MidiParam& p)
        : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox), parameter (&p)
    {
        setRange (0.0, 1.0);
        setDoubleClickReturnValue (true, (double) p.getDefaultValue());
        setValue ((double) p.getValue(), juce::dontSendNotification);
        setWantsKeyboardFocus (false);
        startTimerHz (30);
    }

    ~ParameterFader() override
    {
        stopTimer();
        // Deleting the fader in the middle of a drag still closes the gesture, as setParameter
        // does when it replaces the slider.
        endOpenGesture();
    }

    void startedDragging() override
    {
        if (auto* p = parameter.get())
        {
            MySharedData::getInstance()->lastTouchedParameter = p;
            p->beginGesture();
            gestureOpen = true;
        }
    }

    void stoppedDragging() override { endOpenGesture(); }

    void valueChanged() override
    {
        // Reached by user changes only: the timer and the constructor set the value without
        // notification, so following the parameter never writes back to it.
        if (auto* p = parameter.get())
            p->setNormalisedValue ((float) getValue(), true);
    }

    /** A thin rail and a small translucent handle, so the meter's bars stay readable underneath. */
    void paint (juce::Graphics& g) override
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        // The 4 px margin is half the handle's height, which keeps the handle inside the
        // component: at h = 108, value 1 gives y = 4 and value 0 gives y = 104.
        const float y = 4.0f + (1.0f - (float) valueToProportionOfLength (getValue())) * (h - 8.0f);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.2f));
        g.fillRect (w / 2.0f - 0.5f, 4.0f, 1.0f, h - 8.0f);

        const juce::Rectangle<float> handle (1.0f, y - 4.0f, w - 2.0f, 8.0f);
        g.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.8f));
        g.fillRoundedRectangle (handle, 3.0f);
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (isMouseOverOrDragging() ? 0.9f : 0.6f));
        g.drawRoundedRectangle (handle.reduced (0.5f), 3.0f, 1.0f);
    }

private:
    void endOpenGesture()
    {
        // Clearing the flag before the call ends each begun gesture at most once, whether
        // stoppedDragging or the destructor gets here first.
        if (std::exchange (gestureOpen, false))
            if (auto* p = parameter.get())
                p->endGesture();
    }

    void timerCallback() override
    {
        if (auto* p = parameter.get(); p != nullptr && ! isMouseButtonDown())
            setValue ((double) p->getValue(), juce::dontSendNotification);
    }

    juce::WeakReference<MidiParam> parameter;
    bool gestureOpen = false;
};

float toDb (float linear)
{
    return linear > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (linear)) : -100.0f;
}
} // namespace

AudioLevelIndicator::AudioLevelIndicator (ChannelNode* nodeToShow, const juce::String& name) : node (nodeToShow)
{
    // Must precede setParameter, which takes the parameter's name only while the meter has none.
    setName (name);
    setWantsKeyboardFocus (false);
    if (node != nullptr)
        setParameter (&node->volume, true);
}

AudioLevelIndicator::~AudioLevelIndicator() = default;

void AudioLevelIndicator::setParameter (MidiParam* parameter, bool takeRange)
{
    slider.reset();
    if (parameter == nullptr)
        return;

    auto fader = std::make_unique<ParameterFader> (*parameter);
    if (getName().isEmpty())
        setName (parameter->getName (10));
    if (fader->getName() != getName())
        fader->setName (getName());

    const auto range = parameter->getMaxRange();
    // An empty range would divide by zero. For -80..6 dB the default becomes 80 / 86, about 0.93.
    if (range.end > range.start)
        parameter->setDefaultValue ((0.0f - range.start) / (range.end - range.start), true);
    // The fader's constructor stored the default as it was before the change above, so the
    // double-click value is set again.
    fader->setDoubleClickReturnValue (true, (double) parameter->getDefaultValue());

    if (takeRange)
    {
        minDb = range.start;
        maxDb = juce::jmax (maxDb, minDb);
        maxDb = range.end;
        minDb = juce::jmin (minDb, maxDb);
    }

    slider = std::move (fader);
    addAndMakeVisible (*slider);
    showSlider = true;
    // Adding a child does not resize the meter, so the new fader gets its bounds and visibility
    // from this direct call.
    resized();
}

void AudioLevelIndicator::setMeterRange (float newMinDb, float newMaxDb)
{
    if (! (newMaxDb > newMinDb))
        return;
    // shownPeak holds positions, not dB, so after a change of scale a marker jumps or glides to
    // its new place over the next paints.
    minDb = newMinDb;
    maxDb = newMaxDb;
    repaint();
}

void AudioLevelIndicator::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (slider != nullptr)
    {
        slider->setBounds (0, 0, w, h);
        slider->setVisible (showSlider && w > 10 && h > 30);
    }

    const auto stop = [] (juce::uint32 argb)
    { return juce::Colour (argb).withBrightness (0.9f).withSaturation (0.9f); };
    // Runs from the bottom edge (0) to the top (1), so a meter position is also a gradient
    // position; paint uses this to colour the marker. The end points are in pixels and must be
    // rebuilt with each new height.
    barGradient = juce::ColourGradient (juce::Colour (0xff006400).withAlpha (0.0f).withSaturation (0.9f), 0.0f,
                                        (float) h, juce::Colour (0xffff0000), 0.0f, 0.0f, false);
    barGradient.addColour (0.45, stop (0xff008000));
    barGradient.addColour (0.75, stop (0xffffff00));
    barGradient.addColour (0.95, stop (0xffffa500));
}

float AudioLevelIndicator::levelToPosition (float linear, float low, float high)
{
    if (! (high > low))
        return 0.0f;
    // On a -80..6 dB scale, a level of 0.5 is about -6 dB and gives 74 / 86, about 0.86.
    return juce::jlimit (0.0f, 1.0f, (toDb (linear) - low) / (high - low));
}

AudioLevelIndicator::Reading AudioLevelIndicator::readChannel (int channel)
{
    Reading r;
    if (node == nullptr || (channel != 0 && channel != 1))
        return r;

    r.rms = levelToPosition (node->getLevel (channel), minDb, maxDb);
    r.peak = levelToPosition (node->getPeak (channel), minDb, maxDb);

    paintedRms[channel] = r.rms;
    paintedPeak[channel] = r.peak;

    auto& shown = shownPeak[channel];
    // With the peak at 0, a marker at 1.0 falls to 0.95, then 0.9025; the speed follows the paint
    // rate.
    shown = r.peak > shown ? r.peak : shown * 0.95f + r.peak * 0.05f;
    r.shownPeak = shown;

    // A peak position of 0.9875 is halfway through the warning zone and gives an alpha of 0.165.
    if (r.peak > 0.975f)
        r.warningAlpha = juce::jlimit (0.0f, 1.0f, (r.peak - 0.975f) * 0.33f / 0.025f);
    return r;
}

bool AudioLevelIndicator::hasNewPicture()
{
    if (node == nullptr)
        return false;
    for (int c = 0; c < 2; ++c)
    {
        // Exact comparison works because readChannel stores results of the same calculation. The
        // initial -1 lies outside 0..1, so the first check always reports a new picture.
        const auto peak = levelToPosition (node->getPeak (c), minDb, maxDb);
        // A marker within a ten-thousandth of the meter's height of its peak no longer moves a pixel.
        if (levelToPosition (node->getLevel (c), minDb, maxDb) != paintedRms[c] || peak != paintedPeak[c]
            || std::abs (shownPeak[c] - peak) > 1.0e-4f)
            return true;
    }
    return false;
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    shiftColours();
    // Leaves before readChannel, so markers stand still while the meter is not on screen.
    if (! isShowingOnScreen (*this))
        return;

    setAlpha (0.75f);
    const auto w = (float) getWidth(), h = (float) getHeight();

    for (int c = 0; c < 2; ++c)
    {
        // Each bar is centred in its half and 1 px narrower than it: at w = 20 the bars cover
        // 0.5..9.5 and 10.5..19.5.
        const float x = c == 0 ? w / 4.0f : 3.0f * w / 4.0f;
        const auto r = readChannel (c);
        const juce::Line<float> bar (x, h, x, (1.0f - r.rms) * h);

        g.setGradientFill (barGradient);
        g.drawLine (bar, w / 2.0f - 1.0f);

        const auto markerColour = barGradient.getColourAtPosition ((double) r.shownPeak);
        g.setColour (markerColour.withMultipliedBrightness (1.25f));
        const float top = (1.0f - r.shownPeak) * h;
        g.drawLine (x, top, x, top + 2.0f, w / 2.0f);

        if (r.warningAlpha > 0.0f)
        {
            g.setColour (juce::Colour (0xffff0000).withAlpha (r.warningAlpha));
            g.drawLine (bar, w / 2.0f - 1.0f);
        }
    }
}
