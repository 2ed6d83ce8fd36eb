#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/SyncRepaintComponent.h"

class InternalPlugin;
class MetaModPanel;
class MidiModPanel;
class StyleSheet;

/*  The modulation rack of an editor: the processor's modulators as a horizontal chain of containers
    (one per modulator, each hosting the modulator's editor under its header buttons), a "+" button
    after the last one that adds a blank modulator, the macro panel at the left edge and the MIDI panel
    at the right. Expanded containers (the link source's, and pinned ones) are 250 px wide, collapsed
    ones 100 px; the chain is centred while it fits and scrolls sideways when it does not, and
    containers glide to new places.

    The rack follows the processor: it rebuilds on the processor's modulator-list message, on the
    shared data's messages (a new link source among them) and when a 100 ms check finds it out of
    step. A press anywhere inside a container makes its modulator the shared link source.

    Message thread only. The processor's lists are read under their own locks (the timer only tries
    them), with references copied out before any modulator is touched. The processor outlives the rack.
*/
class ModRow : public ColorShiftingComponent, public juce::ChangeListener, public juce::Timer
{
public:
    class ModContainer;

    explicit ModRow (InternalPlugin* processor);
    ~ModRow() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    /** Brings the containers in step with the processor's modulator list (re-targeting, adding and
        removing containers), recolours them, gives a processor without macros its first two, and
        lays the rack out. */
    void rebuildContainers();
    /** Recolours every container from its modulator; nothing until the rack is ready to paint. */
    void updateContainerColours();
    /** The "+" button: appends a blank modulator. */
    void addModulator();

    InternalPlugin* getProcessor() const noexcept { return processor; }
    int getNumContainers() const;
    ModContainer* getContainer (int index) const;
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getChain() noexcept { return content; }
    MetaModPanel& getMetaPanel() noexcept { return *metaPanel; }
    MidiModPanel& getMidiPanel() noexcept { return *midiPanel; }
    /** Where the layout puts a container: its end position while it glides, else its bounds. */
    static juce::Rectangle<int> getTargetBounds (juce::Component& container);

    static constexpr int expandedWidth = 250;
    static constexpr int collapsedWidth = 100;
    static constexpr int containerGap = 2;
    static constexpr int addButtonWidth = 20;
    static constexpr int metaPanelWidth = 120;
    static constexpr int midiPanelWidth = 180;
    static constexpr int collapsedPanelWidth = 20;
    static constexpr int glideMs = 333;

    /** Makes the editor shell (AP_Layout) create a rack for the processor it shows, and the knobs and
        containers open the link viewer. */
    static void installInEditorShell();

private:
    /** Whether the 100 ms check finds the rack out of step with the processor. */
    bool needsRebuild();
    juce::Array<AutoMod::Ptr> copyModulators() const;
    void layoutChain();

    InternalPlugin* processor;
    juce::TextButton addButton { "+" };
    juce::OwnedArray<ModContainer> containers;
    juce::CriticalSection containerLock;
    int newModIndex = 0;
    juce::Viewport viewport;
    juce::Component content;
    std::unique_ptr<MetaModPanel> metaPanel;
    std::unique_ptr<MidiModPanel> midiPanel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};

//==============================================================================
/*  One modulator in the rack: its editor under five header buttons ("IO" enable, "pin", "showLinks",
    and "link" or "clearButton" in the top-right slot), drawn with a StyleSheet of its own seeded with
    the modulator's colour. Collapsed, it shows the modulator's name and a trace of its recent output
    instead of the editor.

    It listens to every mouse event of the program (a desktop-wide listener): moves update the header,
    and while link mode is on with its modulator as the source, a press on a knob (QM_Slider) links the
    knob's parameter to the modulator (toggleModLink); a press that another listener already linked
    with, or a knob of another plug-in instance, links nothing. Message thread.
*/
class ModRow::ModContainer : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    explicit ModContainer (AutoMod::Ptr modulator);
    ~ModContainer() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void focusLost (juce::Component::FocusChangeType cause) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Shows another modulator: its editor replaces the old one; the pin state stays. */
    void setMod (AutoMod::Ptr newModulator);
    bool isPinned() const { return pinButton.getToggleState(); }
    /** Seeds the container's look with colour and redraws the header icons in its shades. */
    void applyModColour (juce::Colour colour);
    /** Header buttons' visibility and fades from where the mouse is, the selection and the pin. */
    void updateHeaderButtons();

    AutoMod* getModulator() const noexcept { return modulator.get(); }
    juce::Component* getEditor() const noexcept { return editor.get(); }
    /** The modulator is the link source (inside a rack) or the container is pinned. */
    bool isExpanded() const;
    /** Inside a rack and its modulator is the link source. */
    bool isSelected() const;
    /** Enabled and not blank. */
    bool isModActive() const;
    /** A pointer is over the container or one of its children. */
    bool isPointerOver() const;

    void onEnableClicked();
    void onClearClicked();
    void onLinkClicked();
    void onPinClicked();
    void onShowLinksClicked();

    /** Opens the link list of a modulator of a processor; set by the link viewer. The returned
        component owns itself. Unset: "showLinks" opens nothing. */
    using LinkViewerFactory = std::function<juce::Component*(InternalPlugin& processor, AutoMod& modulator)>;
    static LinkViewerFactory& linkViewerFactory();

    juce::DrawableButton enableButton { "IO", juce::DrawableButton::ImageFitted };
    juce::DrawableButton clearButton { "clearButton", juce::DrawableButton::ImageFitted };
    juce::DrawableButton linkButton { "link", juce::DrawableButton::ImageFitted };
    juce::DrawableButton showLinksButton { "showLinks", juce::DrawableButton::ImageFitted };
    juce::DrawableButton pinButton { "pin", juce::DrawableButton::ImageFitted };

private:
    /** The link gesture of a press anywhere in the program. */
    void handleLinkPress (const juce::MouseEvent& e);
    ModRow* getRack() const { return findParentComponentOfClass<ModRow>(); }

    AutoMod::Ptr modulator;
    std::unique_ptr<StyleSheet> look;
    std::unique_ptr<juce::Component> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModContainer)
};
