#pragma once

#include <functional>
#include <memory>

#include "ui/ColorShiftingComponent.h"

class MidiParam;

/** The on/off button of one MidiParam: a toggle (each press flips 0 and 1) or, for a parameter in
    momentary MIDI mode, a switch that is 1 while held. Shows the parameter's icon (its on icon while
    on) or its name on a translucent body coloured after the parameter, glows while the parameter is
    armed for MIDI learn (orange with mappings, else green) or modulated, and opens the learn pop-up on
    a right click. Every press writes inside one gesture that its release ends. Message thread.
*/
class QM_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener
{
public:
    /** Binds the button to parameter (required). */
    explicit QM_Button (MidiParam* parameter);
    ~QM_Button() override;

    /** The bound parameter. An unbound button (or one whose parameter is gone) first makes a
        stand-alone 0..1 parameter named "button", owned by the button, and binds to it: never null. */
    MidiParam* getParameter();

    /** Square body (any value but 0) or rounded (0); the compressor panel uses 3. */
    void setSquare (int style);
    int getSquareStyle() const noexcept { return squareStyle; }

    /** The body of every button of the program, for any component: a translucent gradient in the
        component's button colour (its on colour when on or when it has the property "alwaysOn"),
        brighter when highlighted or down, dimmed when disabled, square when the property "square" is
        true. Nothing below 10 x 10 px. */
    static void drawButtonShape (juce::Graphics& g, juce::Component& component, bool highlighted, bool down, bool on);

    /** The font of the name of a button without an icon, for the button's current height. */
    juce::Font getNameFont() const;
    /** The name a button without an icon shows: the parameter's display name, or its short name when
        only that fits the button's width. */
    juce::String getShownName();

    /** Called after every accepted press. */
    std::function<void()> onClick;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    /** Glow and body colours from the parameter; runs only while the button is ready to paint. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }
    // The component's own key callbacks stay callable beside the listener's.
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

private:
    void bind (MidiParam* newParameter);
    /** The bound parameter when it is alive and has a value store, else nullptr. */
    MidiParam* getLiveParameter() const;

    juce::GlowEffect glow;
    juce::WeakReference<MidiParam> parameter;
    std::unique_ptr<MidiParam> ownParameter;
    int squareStyle = 12;
    /** The press began a gesture that the release has not ended yet. */
    bool gestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_Button)
};
