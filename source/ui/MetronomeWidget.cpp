/*
 * Shows and sets the tempo of the shared play head, which links the parts here: tap() and
 * labelTextChanged() write a tempo into it, update() reads it back into the label, and
 * MetronomeDisplay reads position and time signature from it when painting. Two separate 50 ms
 * timers drive this, one for the cells and one for the label and the expiry of a lone tap.
 */
#include "ui/MetronomeWidget.h"

#include "core/shared/MySharedData.h"
#include "ui/StyleSheet.h"

MetronomeDisplay::MetronomeDisplay() : sharedData (MySharedData::getInstance())
{
    startTimer (50);
}

MetronomeDisplay::~MetronomeDisplay()
{
    stopTimer();
}

// floor rounds towards minus infinity, where a plain cast would put -0.5 in beat 0. With four
// beats, 5.25 gives 5 % 4 = 1, while -1.5 gives -2 % 4 = -2, which the last line lifts to beat 2.
int MetronomeDisplay::getBeatIndex (double ppq, int numerator)
{
    const auto n = getNumCells (numerator);
    const auto beat = (juce::int64) std::floor (ppq) % n;
    return (int) (beat < 0 ? beat + n : beat);
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    const auto info = sharedData->playHead.getPositionInfo();
    const auto bpm = info.getBpm();

    // A reported tempo of exactly 0 leaves the cells blank; a play head that reports no tempo
    // still gets them, with position 0 and four beats standing in for missing values.
    if (bpm.hasValue() && *bpm == 0.0)
        return;

    const auto ppq = info.getPpqPosition().orFallback (0.0);
    const auto numerator = info.getTimeSignature().hasValue() ? info.getTimeSignature()->numerator : 4;
    const auto beat = getBeatIndex (ppq, numerator);
    const auto o = (float) getWidth() / (float) getNumCells (numerator);
    const auto cell = findColour (StyleSheet::accentColourId).withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
    const auto outline = getLookAndFeel().findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;

    for (int l = 0; l <= beat; ++l)
    {
        // The cell is one pixel narrower than its step, which leaves a gap: 200 pixels and four
        // beats give steps of 50 and cells of 49.
        const juce::Rectangle<float> area ((float) l * o, 0.0f, o - 1.0f, (float) getHeight());
        g.setColour (cell);
        g.fillRect (area);

        if (outline)
        {
            g.setColour (findColour (StyleSheet::accentColourId).withMultipliedBrightness (0.5f));
            g.drawRect (area, 1.0f);
        }
    }
}

//==============================================================================
MetronomeWidget::MetronomeWidget() : sharedData (MySharedData::getInstance())
{
    // A single click opens the editor, and losing the focus keeps the typed text instead of
    // discarding it.
    bpmLabel.setEditable (true, false, false);
    bpmLabel.setText ("120", juce::dontSendNotification);
    tapButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    tapButton.addListener (this);
    setTapColours (false);

    addAndMakeVisible (tapButton);
    addAndMakeVisible (display);
    addAndMakeVisible (bpmLabel);
    bpmLabel.addListener (this);
    startTimer (50);
}

MetronomeWidget::~MetronomeWidget()
{
    stopTimer();
    bpmLabel.removeListener (this);
    tapButton.removeListener (this);
}

// The colours are copied into the button at the time of the call, so a later change of the look
// reaches it only with the next call.
void MetronomeWidget::setTapColours (bool pending)
{
    tapButton.setColour (juce::TextButton::buttonOnColourId,
                         pending ? juce::Colour (0xffffd700) : findColour (StyleSheet::panelColourId));
    tapButton.setColour (juce::TextButton::textColourOffId,
                         pending ? juce::Colours::black : findColour (StyleSheet::textColourId));
}

// tapStart is the time of a waiting first tap, and 0 means none waits. The second tap ends the
// pair: 500 ms apart gives 60000 / 500 = 120 bpm, and a third tap starts a new measurement.
void MetronomeWidget::tap (double nowMs)
{
    if (tapStart != 0.0)
    {
        const auto interval = nowMs - tapStart;
        // Any interval gives a tempo: a zero or negative one reads as the fastest.
        const auto bpm = interval > 0.0 ? 60000.0 / interval : maxBpm;
        sharedData->playHead.setBpm (juce::jlimit (minBpm, maxBpm, bpm));
        tapStart = 0.0;
        setTapColours (false);
    }
    else
    {
        tapStart = nowMs;
        setTapColours (true);
    }
}

void MetronomeWidget::update (double nowMs)
{
    const auto bpm = sharedData->playHead.getPositionInfo().getBpm();

    if (bpm.hasValue())
    {
        // Label::setText closes an open editor, so the label is written only when the tempo
        // differs from the one last shown.
        if (*bpm != shownBpm)
        {
            shownBpm = *bpm;
            // Notifying would run labelTextChanged() and write the truncated number back to the
            // play head: 127.8 shows as 127 and would then become the tempo.
            bpmLabel.setText (juce::String ((int) shownBpm), juce::dontSendNotification);
        }
    }
    else
    {
        shownBpm = 120.0;
        bpmLabel.setText ("120", juce::dontSendNotification);
    }

    // Two seconds correspond to 30 bpm, so taps further apart than about that begin a new pair
    // instead of setting a tempo.
    if (tapStart != 0.0 && nowMs - tapStart > 2000.0)
    {
        tapStart = 0.0;
        setTapColours (false);
    }
}

void MetronomeWidget::timerCallback()
{
    update (juce::Time::getMillisecondCounterHiRes());
}

void MetronomeWidget::buttonClicked (juce::Button*)
{
    tap (juce::Time::getMillisecondCounterHiRes());
}

void MetronomeWidget::labelTextChanged (juce::Label*)
{
    // Text that is not a number reads as 0 and gives the slowest tempo.
    sharedData->playHead.setBpm (juce::jlimit (minBpm, maxBpm, bpmLabel.getText().getDoubleValue()));
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    g.setColour (findColour (StyleSheet::panelColourId));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeFont (11.0f, juce::Font::italic));
    g.drawText ("BPM", 3, 0, 25, getHeight(), juce::Justification::centredLeft, true);
}

void MetronomeWidget::resized()
{
    const auto h = getHeight();
    // The first 25 pixels stay free for the "BPM" text that paint() draws there.
    tapButton.setBounds (25, 2, 30, h - 4);
    bpmLabel.setBounds (tapButton.getRight(), 3, 40, h - 6);
    display.setBounds (bpmLabel.getRight(), 4, getWidth() - bpmLabel.getRight() - 3, h - 8);
}
