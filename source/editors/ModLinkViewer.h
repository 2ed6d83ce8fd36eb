#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/PopupPlacement.h"

class InternalPlugin;
class MidiParam;
class ModSlider;
class QM_Slider;

/*  The link viewer: a small floating window listing modulation links with a depth slider each
    (ModSlider, -100..100 % for depths -1..1), and an "add" button whose menu adds links.

    - Parameter-centric (opened from a knob): the modulators that drive one parameter, each with its
      type icon; "add" offers the processor's modulators (audio ones only to parameters that take
      audio-rate modulation), ticking those already linked.
    - Modulator-centric (opened from a rack container): the parameters one modulator drives, each as a
      knob beside its depth slider; "add" offers the processor's parameters (for an audio modulator
      only those that take audio-rate modulation), ticking those already linked.
    A row writes its depth into the link that reaches its own parameter (found by value store each
    time, so links removed elsewhere never redirect it), adding that link when it is gone. Links change
    only through AutoMod's link operations and toggleModLink.

    It owns itself once on the desktop. It deletes itself (always through a posted call) when it loses
    the keyboard focus to a component outside it, when its processor or the editor that was open when
    it came goes (it holds them weakly, is bound to the processor through FloatingWindows, and checks
    every 100 ms), and fades out and goes about 3.2 s after the pointer last left it (counted once the
    pointer has entered, and not while one of its menus is open). Rows are built at construction and
    after each menu choice. While one of its menus is open the focus leaving it does not close it (the
    menu's window takes the focus on a press); once the menu closes the viewer takes the focus back.
    It is drawn at the scale of the component it was opened from (ScaledFloatingWindow), its menus at
    its own. Message thread only.
*/
class ModLinkViewer : public ColorShiftingComponent,
                      public juce::Timer,
                      public juce::DeletedAtShutdown,
                      public ScaledFloatingWindow
{
public:
    /** Parameter-centric: the links that reach parameter (through its master). */
    ModLinkViewer (InternalPlugin* processor, MidiParam* parameter);
    /** Modulator-centric: the links of modulator. */
    ModLinkViewer (InternalPlugin* processor, juce::ReferenceCountedObjectPtr<AutoMod> modulator);
    ~ModLinkViewer() override;

    /** Installs the openers of the knobs (QM_Slider's ctrl-click and menu) and of the rack's containers. */
    static void installFactories();

    /** Builds the rows again for the subject (nothing while not ready to paint). */
    void rebuild();

    /** The parameter-centric "add" menu: item n (from 1) is getAddMenuModulator (n); shown by "add". */
    juce::PopupMenu buildAddModMenu();
    AutoMod* getAddMenuModulator (int itemId) const;
    /** Links (toggleModLink) the modulator listed under itemId to the parameter, then rebuilds; 0 or
        less (dismissed) does nothing. */
    void linkChosenMod (int itemId);

    /** The modulator-centric "add" menu: item n (from 1) is getAddMenuParameter (n); shown by "add". */
    juce::PopupMenu buildAddParamMenu();
    MidiParam* getAddMenuParameter (int itemId) const;
    /** Links (toggleModLink) the parameter listed under itemId to the modulator, then rebuilds. */
    void linkChosenParam (int itemId);

    bool isParameterCentric() const noexcept { return parameterCentric; }
    int getNumRows() const { return depthSliders.size(); }
    ModSlider* getDepthSlider (int row) const { return depthSliders[row]; }
    juce::DrawableButton* getRowIcon (int row) const { return icons[row]; }
    QM_Slider* getRowKnob (int row) const { return knobs[row]; }
    juce::DrawableButton& getAddButton() noexcept { return addButton; }
    juce::Label& getTitle() noexcept { return label; }
    /** The fade-out has begun (the viewer goes 350 ms after it began). */
    bool isClosing() const noexcept { return closing; }
    /** Ticks of 100 ms that the pointer has spent away since it last was over the viewer. */
    int getTicksAway() const noexcept { return tickCounter; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void focusLost (juce::Component::FocusChangeType cause) override;
    float getDesktopScaleFactor() const override { return getDesktopScaleForWindow(); }
    /** One of its menus is open (it keeps open while the menu has the focus). */
    bool isMenuOpen() const noexcept { return menuOpen; }
    void focusOfChildComponentChanged (juce::Component::FocusChangeType cause) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int tickMs = 100;
    static constexpr int ticksBeforeFade = 30;
    static constexpr int fadeMs = 333;
    static constexpr int deleteAfterMs = 350;

private:
    void setUp();
    void buildParamCentric();
    void buildModCentric();
    void showAddModMenu();
    void showAddParamMenu();
    void showMenu (juce::PopupMenu menu, void (ModLinkViewer::*handler) (int));
    /** The parameter the links of a parameter-centric viewer reach (its master, else itself). */
    MidiParam* getTarget() const;
    /** Removes the viewer from the desktop and deletes it through a posted call (once). */
    void closeSoon();
    /** A pointer is over the viewer or one of its rows. */
    bool isPointerOver() const;
    /** The processor, or null once it (or the editor that was open when the viewer came) has gone. */
    InternalPlugin* getLiveProcessor() const;

    const bool parameterCentric;
    bool closing = false;
    int tickCounter = 0;
    bool counting = false; ///< the pointer has entered since the last menu opened
    bool deletionPosted = false;
    bool menuOpen = false;

    juce::WeakReference<InternalPlugin> processor;
    juce::Component::SafePointer<juce::Component> editor;
    bool hadEditor = false;
    juce::WeakReference<MidiParam> parameter;
    juce::ReferenceCountedObjectPtr<AutoMod> modulator;

    juce::OwnedArray<ModSlider> depthSliders;
    juce::OwnedArray<juce::DrawableButton> icons;
    juce::OwnedArray<QM_Slider> knobs;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::Label label;
    juce::ComponentDragger dragger;

    juce::ReferenceCountedArray<AutoMod> addMenuModulators;
    juce::Array<juce::WeakReference<MidiParam>> addMenuParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModLinkViewer)
};
