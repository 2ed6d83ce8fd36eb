/*
 * Ties a limiter to its controls in both directions. A user's edit goes straight into the limiter
 * through the controls' callbacks; a change message, a layout or the first paint copies the
 * settings back without notification, so the two paths don't feed each other. Times are
 * milliseconds on screen and samples in the limiter, converted at the current rate each way.
 * Painting reads the limiter's gain and draws the reduction as a bar behind the see-through
 * ceiling slider.
 */
#include "editors/LimiterControl.h"

#include <cmath>

#include "core/shared/MySharedData.h"
#include "core/frame/SimpleLimiter.h"
#include "ui/StyleSheet.h"

LimiterControl::LimiterControl (SimpleLimiter& l) : limiter (&l)
{
    addAndMakeVisible (ceilingSlider);
    addAndMakeVisible (attackSlider);
    addAndMakeVisible (releaseSlider);
    addAndMakeVisible (enableButton);

    ceilingSlider.setSliderStyle (juce::Slider::LinearBarVertical);
    ceilingSlider.setRange (-12.0, -3.0, 0.0);
    ceilingSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    ceilingSlider.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    // The reduction bar is painted behind the slider: its groove must let it through.
    ceilingSlider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    ceilingSlider.onValueChange = [this] { limiter->setThreshold ((float) ceilingSlider.getValue()); };

    for (auto* knob : { &attackSlider, &releaseSlider })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setTextValueSuffix ("ms");
        knob->setNumDecimalPlacesToDisplay (0);
    }
    attackSlider.setRange (0.1, 20.0);
    releaseSlider.setRange (5.0, 2500.0);
    // Milliseconds to samples: 10 ms at 44100 Hz is stored as 441. The rate is asked for at each
    // edit, so the same 441 samples show as about 9.2 ms once the rate is 48000.
    attackSlider.onValueChange = [this]
    { limiter->setAttack ((float) (attackSlider.getValue() * getRate() / 1000.0)); };
    releaseSlider.onValueChange = [this]
    { limiter->setRelease ((float) (releaseSlider.getValue() * getRate() / 1000.0)); };

    // The button flips its state before onClick runs, so the callback below reads the new state.
    enableButton.setClickingTogglesState (true);
    setButtonImages();
    enableButton.onClick = [this] { limiter->setEnabled (enableButton.getToggleState()); };
    enableButton.setToggleState (limiter->isEnabled(), juce::dontSendNotification);

    limiter->addChangeListener (this);
}

LimiterControl::~LimiterControl()
{
    // The limiter outlives the strip and would otherwise keep a pointer to a destroyed listener.
    limiter->removeChangeListener (this);
}

double LimiterControl::getRate() const
{
    const auto rate = (double) sharedData->getSampleRate();
    return rate > 0.0 ? rate : 44100.0;
}

void LimiterControl::setButtonImages()
{
    // The look in force may be of another class; then the installed style sheet supplies the
    // icons, and with neither the button keeps the images it has.
    auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    if (style == nullptr)
        style = StyleSheet::getInstalled();
    if (style == nullptr)
        return;
    enableButton.setImages (&style->powerOffIcon, nullptr, nullptr, nullptr, &style->powerOnIcon);
}

void LimiterControl::lookAndFeelChanged()
{
    setButtonImages();
}

void LimiterControl::refreshFromLimiter()
{
    if (! isReadyToPaint())
        return;

    // Shown only: a value outside a control's range must not come back clamped into the limiter.
    refreshedOnScreen = true;
    const auto rate = getRate();
    enableButton.setToggleState (limiter->isEnabled(), juce::dontSendNotification);
    ceilingSlider.setValue (limiter->getThreshold(), juce::dontSendNotification);
    // The reverse of the edit callbacks' conversion. A release of 132300 samples at 44100 Hz is
    // 3000 ms; the knob stops at 2500 while the limiter keeps its 132300.
    attackSlider.setValue (limiter->getAttack() * 1000.0 / rate, juce::dontSendNotification);
    releaseSlider.setValue (limiter->getRelease() * 1000.0 / rate, juce::dontSendNotification);
}

void LimiterControl::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshFromLimiter();
}

//==============================================================================
float LimiterControl::reductionFraction (float gain) noexcept
{
    // A gain of 0 has no logarithm, so it counts as -100 dB. A gain of 0.5 is about -6 dB and
    // gives 1 - 18 / 24 = 0.25; a gain above 1 would give a negative share and is limited to 0.
    const float db = gain > 0.0f ? juce::jmax (20.0f * std::log10 (gain), -100.0f) : -100.0f;
    return juce::jlimit (0.0f, 1.0f, 1.0f - (db + 24.0f) / 24.0f);
}

juce::Rectangle<int> LimiterControl::reductionBarBounds (juce::Rectangle<int> ceiling, float d) noexcept
{
    // The share is taken of the full height and then capped to leave 2 px free at the bottom: for
    // a height of 100, d = 0.5 gives 50 and d = 1 gives 96. The lower limits of 0 keep a tiny
    // slider from giving a negative size.
    const int height = juce::jmin (juce::jmax (ceiling.getHeight() - 4, 0), (int) ((float) ceiling.getHeight() * d));
    return { ceiling.getX() + 2, ceiling.getY() + 2, juce::jmax (ceiling.getWidth() - 4, 0), height };
}

juce::Colour LimiterControl::reductionColour (float d) noexcept
{
    // Brightness runs from 0.3 to 0.9, and the hue turns by up to 0.07 of a circle, about 25
    // degrees.
    return juce::Colour (0xffffd700).withBrightness (0.3f + 0.6f * d).withRotatedHue (0.07f * d);
}

void LimiterControl::paint (juce::Graphics& g)
{
    shiftColours();
    // The flag is set in the refresh itself, so if the strip isn't ready yet, the next paint tries
    // again.
    if (! refreshedOnScreen)
        refreshFromLimiter(); // the first paint on screen shows the limiter's settings

    g.fillAll (findColour (StyleSheet::panelColourId).withAlpha (0.66f));

    if (limiter->isEnabled())
    {
        const float d = reductionFraction (limiter->getGain());
        g.setColour (reductionColour (d));
        g.fillRect (reductionBarBounds (ceilingSlider.getBounds(), d));
    }

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.drawText ("A", attackSlider.getX(), attackSlider.getY() - 20, attackSlider.getWidth(), 17,
                juce::Justification::centred, true);
    g.drawText ("R", releaseSlider.getX(), releaseSlider.getY() - 20, releaseSlider.getWidth(), 17,
                juce::Justification::centred, true);

    // The quarter turn about (10, 53) puts the 38 x 20 text box at x 0 to 20, y 25 to 63, between
    // the button and the ceiling slider, reading upwards. Anything drawn after this in paint()
    // would be turned too.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 10.0f, 53.0f));
    g.drawText (juce::String ("Limiter").toUpperCase(), 0, 43, 38, 20, juce::Justification::centredLeft, true);
}

void LimiterControl::resized()
{
    const int W = getWidth(), H = getHeight();
    enableButton.setBounds (0, 0, 20, 20);
    ceilingSlider.setBounds (0, 70, 20, H - 70 - 4);

    if (W > 50)
    {
        const int x = (int) ((float) W - 4.0f - 33.0f);
        attackSlider.setBounds (x, (int) ((float) (H / 3) - 16.5f), 33, 33);
        releaseSlider.setBounds (x, (int) ((float) (2 * H / 3) - 16.5f + 10.0f), 33, 33);
    }

    refreshFromLimiter();
}
