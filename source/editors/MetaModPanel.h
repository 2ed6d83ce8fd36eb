#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/modulation/MetaMod.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;
class QM_Slider;

/*  The rack's left side panel for the processor's macro knobs, titled "META": one knob per macro in
    two columns, a link button for the selected knob, and a "<<" button that collapses it to a 20 px
    strip (a press anywhere else in the program expands it again).

    It sees every mouse press of the program (a desktop-wide listener) and carries the link gesture
    with the rack's containers: a press on one of its knobs selects that macro (and makes it the link
    source outside link mode); in link mode a press on any knob of this processor links the knob's
    parameter to the link source (toggleModLink), once per press whatever else listens, and ends link
    mode unless shift, ctrl or alt is held. An audio modulator links only to parameters that take
    audio-rate modulation.

    Message thread. The macro list is read entry by entry under its lock, references copied out first.
    The processor outlives the panel (the rack's owner).
*/
class MetaModPanel : public ColorShiftingComponent
{
public:
    explicit MetaModPanel (InternalPlugin* processor);
    ~MetaModPanel() override;

    /** Rebuilds the knobs when the number of macros changed, then lays the panel out. */
    void rebuild();
    bool isCollapsed() const noexcept { return collapsed; }
    /** Number of macro knobs shown (the rack compares it with the processor's macro count). */
    int getNumKnobs() const noexcept { return knobs.size(); }
    QM_Slider* getKnob (int index) const noexcept { return knobs[index]; }
    /** The selected knob, -1 for none. */
    int getSelectedIndex() const noexcept { return selectedIndex; }
    /** Shows or hides the link button and sets its state from the selection and link mode. */
    void updateLinkButton();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A side panel's collapse button: toggles on click, transparent body, its arrows in grey while off
        and white while on (lighter under the pointer). */
    class CollapseButton : public juce::TextButton
    {
    public:
        explicit CollapseButton (const juce::String& expandedText);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    CollapseButton collapseButton { "<<" };
    juce::DrawableButton linkButton { "linkMeta", juce::DrawableButton::ImageFitted };

    // Shared with the MIDI panel.
    /** title turned a quarter anticlockwise about the panel's centre, as a collapsed strip shows it. */
    static void drawRotatedTitle (juce::Graphics& g, juce::Component& panel, const juce::String& title,
                                  juce::Colour colour);
    /** Lays panel out, then the rack that holds it. */
    static void relayoutRack (juce::Component& panel);
    /** The side panels' title font: 12 px italic. */
    static juce::Font titleFont();
    /** A collapsed panel expands on any press but one on its own collapse button; returns whether it
        was collapsed (the press then does nothing else). */
    static bool expandOnPress (juce::Component& panel, juce::TextButton& collapseButton, bool& collapsed,
                               const juce::MouseEvent& e);
    /** The link gesture of a press (in link mode, on a knob of processor's): links the knob's
        parameter to the link source and ends link mode unless a modifier is held. */
    static void linkPressedKnob (InternalPlugin* processor, const juce::MouseEvent& e);

private:
    void onCollapseClicked();
    void onLinkClicked();
    int indexOfKnob (const juce::Component* pressed) const;

    InternalPlugin* processor;
    bool collapsed = false;
    int selectedIndex = -1;
    juce::OwnedArray<QM_Slider> knobs;
    juce::ReferenceCountedArray<MetaMod> macros; ///< parallel to knobs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModPanel)
};
