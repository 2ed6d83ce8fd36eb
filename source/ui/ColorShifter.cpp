/*
 * Turns three slider positions into the seed colour of the look-and-feel while they move, and
 * takes the picker down again. A slider change or a mouse drag ends in applyColour, which rebuilds
 * the scheme and makes the window re-read its colours. Closing takes two steps: closer only sets
 * closeRequested, and the next timer tick detaches and deletes the picker. The desktop and the
 * window keep plain pointers to closer, so the destructor has to undo both registrations.
 */
#include "ui/ColorShifter.h"

#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

ColorShifter::ColorShifter (juce::Colour seed)
{
    const auto setUp = [this] (juce::Slider& slider, const juce::String& name, double low, double high, float value)
    {
        slider.setName (name);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (low, high);
        // Set without notification, so opening the picker changes no colours. A seed outside a
        // range moves to its edge: saturation 1.0 starts the slider at 0.66, and getColour then
        // differs from the seed.
        slider.setValue (juce::jlimit (low, high, (double) value), juce::dontSendNotification);
        slider.addListener (this);
        slider.addMouseListener (this, false);
        addAndMakeVisible (slider);
    };

    setUp (hueSlider, "Color", 0.0, 1.0, seed.getHue());
    setUp (saturationSlider, "Saturation", 0.1, 0.66, seed.getSaturation());
    setUp (brightnessSlider, "Brightness", 0.05, 0.95, seed.getBrightness());

    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    juce::Desktop::getInstance().addGlobalMouseListener (&closer);
    startTimer (100);
}

ColorShifter::~ColorShifter()
{
    stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (&closer);
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (&closer);

    for (auto* slider : { &hueSlider, &saturationSlider, &brightnessSlider })
    {
        slider->removeListener (this);
        slider->removeMouseListener (this);
    }
}

juce::Colour ColorShifter::getColour() const
{
    return juce::Colour::fromHSV ((float) hueSlider.getValue(), (float) saturationSlider.getValue(),
                                  (float) brightnessSlider.getValue(), 1.0f);
}

void ColorShifter::applyColour()
{
    repaint();

    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        sheet->setColourScheme (getColour());

    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

// Drags on the sliders arrive here too, since the constructor adds the picker as their mouse
// listener.
void ColorShifter::mouseDrag (const juce::MouseEvent&)
{
    applyColour();
}

void ColorShifter::sliderValueChanged (juce::Slider*)
{
    applyColour();
}

void ColorShifter::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));

    const auto w = (float) getWidth();
    // Red stands at both ends because hues 0 and 1 are the same colour; without the stops from 0.1
    // to 0.9 the strip would be plain red.
    juce::ColourGradient rainbow (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, w, 0.0f, false);
    for (int i = 1; i < 10; ++i)
        rainbow.addColour (i / 10.0, juce::Colours::red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (rainbow);
    g.fillRect (hueSlider.getX(), hueSlider.getBottom(), hueSlider.getWidth(), 4);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeFont (12.0f, juce::Font::italic));
    for (auto* slider : { &saturationSlider, &brightnessSlider, &hueSlider })
        g.drawText (slider->getName(), slider->getX(), slider->getY() - 14, slider->getWidth(), 12,
                    juce::Justification::centred, true);

    drawBevelEdge (g, *this);
}

void ColorShifter::resized()
{
    const auto w = getWidth();
    // One band per slider: at a height of 128, x is 40 and the sliders start at 24, 64 and 104,
    // with room above each for its name.
    const auto x = (float) (getHeight() - 8) / 3.0f;
    hueSlider.setBounds (10, (int) (x * 0.5f + 4.0f), w - 20, 15);
    saturationSlider.setBounds (10, (int) (x * 1.5f + 4.0f), w - 20, 15);
    brightnessSlider.setBounds (10, (int) (x * 2.5f + 4.0f), w - 20, 15);
    repaint();
}

void ColorShifter::parentHierarchyChanged()
{
    // Escape reaches the window's top component whichever of its components holds the focus, or none.
    auto* top = getParentComponent() != nullptr ? getTopLevelComponent() : nullptr;
    if (top == keyWindow.getComponent())
        return;
    // Null when the old window has been deleted meanwhile, as keyWindow is a SafePointer.
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (&closer);
    keyWindow = top;
    if (top != nullptr)
        top->addKeyListener (&closer);
}

void ColorShifter::Closer::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != &owner && ! owner.isParentOf (e.eventComponent))
        owner.closeRequested = true;
}

bool ColorShifter::Closer::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! key.isKeyCode (juce::KeyPress::escapeKey))
        return false;
    owner.closeRequested = true;
    return true;
}

void ColorShifter::timerCallback()
{
    // Closed here, outside the event that asked for it.
    if (! closeRequested)
        return;

    stopTimer();

    // Detaching first runs parentHierarchyChanged while the object is still whole, which takes
    // closer off the window's keys.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    delete this;
}
