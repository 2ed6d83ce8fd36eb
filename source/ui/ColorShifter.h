#pragma once

#include "ui/ColorShiftingComponent.h"

/** The colour picker of the settings menu: hue, saturation and brightness sliders for the seed colour.
    Every change rebuilds the palette of the look-and-feel it uses and makes its window re-read its
    colours. It stays until the musician presses the mouse anywhere else in the program or presses Escape,
    then removes and deletes itself at its next tick; the keyboard focus alone does not hold it, since a
    closing menu and the window system move the focus about (a menu hands it back to its button).
    Owned by itself (created with new, added to a parent and given the focus). Message thread. */
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     private juce::Timer,
                     private juce::DeletedAtShutdown
{
public:
    /** The sliders start at seed's hue, saturation and brightness, each limited to its range. */
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    /** The colour the sliders give (alpha 1). */
    juce::Colour getColour() const;
    /** Applies getColour to the look-and-feel and tells the window. */
    void applyColour();

    juce::Slider hueSlider, saturationSlider, brightnessSlider;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

private:
    void timerCallback() override;
    void parentHierarchyChanged() override;

    /** Asks the picker to go at a press outside it (anywhere in the program) or at Escape (in its window). */
    struct Closer : juce::MouseListener, juce::KeyListener
    {
        explicit Closer (ColorShifter& o) : owner (o) {}
        void mouseDown (const juce::MouseEvent& e) override;
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        ColorShifter& owner;
    };

    Closer closer { *this };
    /** The window whose keys reach the closer. */
    juce::Component::SafePointer<juce::Component> keyWindow;
    bool closeRequested = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
