#include "ui/StyleSheet.h"

StyleSheet::StyleSheet()
{
    // A dark default scheme.
    setColour (backgroundColourId, juce::Colour (0xff1f2126));
    setColour (panelColourId, juce::Colour (0xff2b2e35));
    setColour (outlineColourId, juce::Colour (0xff4a4f59));
    setColour (accentColourId, juce::Colour (0xff5fa8d3));
    setColour (textColourId, juce::Colour (0xffe6e6e6));
    setColour (secondaryTextColourId, juce::Colour (0xffe6e6e6));
    setColour (widgetFillColourId, juce::Colour (0xff3d6fa8));
    setColour (seedColourId, juce::Colour (0xff3d6fa8));
    setColour (yellowColourId, juce::Colour (0xffffff00));
    setColour (lightBlueColourId, juce::Colour (0xffadd8e6));
    setColour (deepShadeColourId, juce::Colour (0xff15161a));

    buildIcons();
    buildModulatorIcons();
}

StyleSheet* StyleSheet::getInstalled()
{
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

void StyleSheet::buildIcons()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addLineSegment ({ 5.0f, 15.0f, 15.0f, 5.0f }, 1.0f);
    noEntryRedIcon.setPath (p);
    noEntryRedIcon.setFill (juce::Colour (0xffff0000));
    noEntryRedIcon.setStrokeFill (juce::Colours::transparentBlack);
    noEntryRedIcon.setStrokeThickness (3.0f);

    juce::Path power;
    power.addCentredArc (10.0f, 11.0f, 8.0f, 8.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    power.startNewSubPath (10.0f, 1.0f);
    power.lineTo (10.0f, 10.0f);
    powerOffIcon.setPath (power);
    powerOffIcon.setFill (juce::Colours::transparentBlack);
    powerOffIcon.setStrokeFill (juce::Colours::white);
    powerOffIcon.setStrokeThickness (2.0f);

    juce::Path bolt;
    bolt.startNewSubPath (12.0f, 0.0f);
    bolt.lineTo (3.0f, 11.0f);
    bolt.lineTo (9.0f, 11.0f);
    bolt.lineTo (7.0f, 20.0f);
    bolt.lineTo (17.0f, 8.0f);
    bolt.lineTo (11.0f, 8.0f);
    bolt.closeSubPath();
    boltIcon.setPath (bolt);
    boltIcon.setFill (juce::Colours::white);
    boltIcon.setStrokeFill (juce::Colours::transparentBlack);
    boltIcon.setStrokeThickness (0.0f);
}

void StyleSheet::buildModulatorIcons()
{
    const auto outline = [] (juce::DrawablePath& icon, const juce::Path& p)
    {
        icon.setPath (p);
        icon.setFill (juce::Colours::transparentBlack);
        icon.setStrokeFill (juce::Colours::white);
        icon.setStrokeThickness (1.5f);
    };

    juce::Path sync;
    sync.addCentredArc (10.0f, 10.0f, 8.0f, 8.0f, 0.0f, 0.3f, juce::MathConstants<float>::pi - 0.3f, true);
    sync.addCentredArc (10.0f, 10.0f, 8.0f, 8.0f, 0.0f, juce::MathConstants<float>::pi + 0.3f,
                        juce::MathConstants<float>::twoPi - 0.3f, true);
    sync.addTriangle (15.0f, 2.0f, 19.0f, 5.0f, 14.0f, 7.0f);
    sync.addTriangle (5.0f, 18.0f, 1.0f, 15.0f, 6.0f, 13.0f);
    outline (syncIcon, sync);

    // 0 blank: a plus in a square.
    juce::Path blank;
    blank.addRectangle (2.0f, 2.0f, 16.0f, 16.0f);
    blank.startNewSubPath (10.0f, 6.0f);
    blank.lineTo (10.0f, 14.0f);
    blank.startNewSubPath (6.0f, 10.0f);
    blank.lineTo (14.0f, 10.0f);
    outline (modTypeIcons[0], blank);

    // 1 wave generator: one sine cycle.
    juce::Path sine;
    sine.startNewSubPath (0.0f, 10.0f);
    for (int i = 1; i <= 20; ++i)
        sine.lineTo ((float) i, 10.0f - 8.0f * std::sin ((float) i / 20.0f * juce::MathConstants<float>::twoPi));
    outline (modTypeIcons[1], sine);

    // 2 envelope follower and 6 curve: a rising and falling bump.
    juce::Path bump;
    bump.startNewSubPath (0.0f, 18.0f);
    bump.quadraticTo (6.0f, 0.0f, 10.0f, 6.0f);
    bump.quadraticTo (14.0f, 12.0f, 20.0f, 18.0f);
    outline (modTypeIcons[2], bump);
    outline (modTypeIcons[6], bump);

    // 3 envelope: attack, decay, sustain, release.
    juce::Path adsr;
    adsr.startNewSubPath (0.0f, 18.0f);
    adsr.lineTo (4.0f, 2.0f);
    adsr.lineTo (8.0f, 9.0f);
    adsr.lineTo (14.0f, 9.0f);
    adsr.lineTo (20.0f, 18.0f);
    outline (modTypeIcons[3], adsr);

    // 4 step sequencer: stairs.
    juce::Path steps;
    steps.startNewSubPath (0.0f, 18.0f);
    steps.lineTo (0.0f, 12.0f);
    steps.lineTo (5.0f, 12.0f);
    steps.lineTo (5.0f, 4.0f);
    steps.lineTo (10.0f, 4.0f);
    steps.lineTo (10.0f, 14.0f);
    steps.lineTo (15.0f, 14.0f);
    steps.lineTo (15.0f, 8.0f);
    steps.lineTo (20.0f, 8.0f);
    outline (modTypeIcons[4], steps);

    // 5 macro knob: a knob with its pointer.
    juce::Path knob;
    knob.addEllipse (2.0f, 2.0f, 16.0f, 16.0f);
    knob.startNewSubPath (10.0f, 10.0f);
    knob.lineTo (10.0f, 3.0f);
    outline (modTypeIcons[5], knob);

    // 7 MIDI: a five-pin socket.
    juce::Path midi;
    midi.addEllipse (1.0f, 1.0f, 18.0f, 18.0f);
    for (const auto& pin : { juce::Point<float> (5.0f, 10.0f), { 15.0f, 10.0f }, { 7.0f, 6.0f }, { 13.0f, 6.0f },
                             { 10.0f, 5.0f } })
        midi.addEllipse (pin.x - 1.0f, pin.y - 1.0f, 2.0f, 2.0f);
    outline (modTypeIcons[7], midi);

    // 8 audio input: a waveform burst.
    juce::Path audio;
    audio.startNewSubPath (0.0f, 10.0f);
    const float heights[] = { 2.0f, 6.0f, 9.0f, 4.0f, 8.0f, 3.0f, 1.0f };
    for (int i = 0; i < 7; ++i)
    {
        const float x = 2.5f + (float) i * 2.5f;
        audio.lineTo (x, 10.0f - heights[i]);
        audio.lineTo (x + 1.25f, 10.0f + heights[i]);
    }
    audio.lineTo (20.0f, 10.0f);
    outline (modTypeIcons[8], audio);
}
