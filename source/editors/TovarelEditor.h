#pragma once

#include <memory>

#include "editors/LimiterControl.h"
#include "editors/ParaFreqGraph.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/QM_ComboBox.h"
#include "ui/QM_IconComboBox.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

class TovarelEQAP;

/** Panel of the ten-band EQ: the frequency graph on the left; a narrow right column with the EQ's "Mix"
    knob, its output meter with the "Post Gain" slider and the controls of its output limiter, widened or
    narrowed by the ">>" button with a short animation; and a floating, draggable panel with the selected
    band's controls. The band panel stays hidden until the editor first lays out with a band selected.
    Message thread; the EQ (not null) must outlive the editor. */
class TovarelEditor : public ColorShiftingComponent, public juce::ChangeListener, public juce::Timer
{
public:
    /** The hidden band picker: a numbered circle in the band's colour and a menu of the ten bands. */
    class FilterSelectorCombo : public QM_ComboBox
    {
    public:
        explicit FilterSelectorCombo (TovarelEQAP* processor);

        void paint (juce::Graphics& g) override;
        void showPopup() override;
        /** The menu showPopup shows: item b + 1 per band, ticked for the selected one. */
        juce::PopupMenu buildBandMenu() const;

    private:
        TovarelEQAP* processor;
    };

    /** The selected band's controls: four knobs, enable switch, filter model, filter mode, channels and
        "X" (remove). Coloured from the band through a StyleSheet of its own; the user drags it by its
        background. Also used on its own by other panels (its owner sets its size). */
    class FilterBandControls : public ColorShiftingComponent, public juce::ChangeListener
    {
    public:
        /** Cycles left only (0), right only (1), both (2); drawn as two overlapping circles. */
        class ChannelModeButton : public juce::TextButton
        {
        public:
            ChannelModeButton();
            void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
            int mode = 2;
        };

        explicit FilterBandControls (TovarelEQAP* processor);
        ~FilterBandControls() override;

        /** Rebinds the panel to the EQ's selected band (colours, switches, model, mode, knobs). Asked
            before the panel can paint, it runs once the panel first paints on screen. */
        void updateFromBand();
        /** Rebuilds the mode list for the band's model (three morph modes or seven plain ones), keeps the
            selected mode when the list has it and gives the band the mode shown. */
        void fillFilterModeList();

        void onEnableClicked();
        void onRemoveClicked();
        void onFilterModeChanged();
        void onTopologyChanged();
        void onChannelModeClicked();

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        /** Model type last shown (-1 none); alias shownType. */
        int getShownTopology() const noexcept { return shownTopology; }
        int getShownType() const noexcept { return shownTopology; }

        QM_Slider& getKnob (int slot) { return *knobs[(size_t) slot]; }
        StyleSheet& getStyleSheet() { return *lookAndFeel; }
        const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }

        TovarelEQAP* processor;

    private:
        /** The selected band, or -1 (also without an EQ). */
        int band() const;
        /** The point count the graph last used (the summed curve's width), for a curve refresh. */
        int curvePoints() const;

        std::unique_ptr<StyleSheet> lookAndFeel;

    public:
        std::array<std::unique_ptr<QM_Slider>, 4> knobs;
        juce::DrawableButton enableButton { "enable", juce::DrawableButton::ImageFitted };
        QM_IconComboBox modeCombo;
        QM_ComboBox topologyCombo { "topology" };
        ChannelModeButton channelButton;
        juce::TextButton removeButton { "X" };

        /** Topology items in menu order: (text, model type); item id = type + 1. */
        static const std::array<std::pair<const char*, int>, 12> topologies;

    private:
        int shownTopology = -1;
        /** A refresh was asked for before the panel was on screen: its first paint catches up. */
        bool refreshPending = false;
        juce::ComponentDragger dragger;
        juce::ComponentBoundsConstrainer constrainer;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBandControls)
    };

    //==============================================================================
    explicit TovarelEditor (TovarelEQAP* processor);
    ~TovarelEditor() override;

    /** Places the band panel the first time a band is selected, refreshes it when the selection moved,
        then lays out and repaints. Nothing until the editor is ready to paint. */
    void layoutPanels();
    void onExpandClicked();

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    int getShownBand() const noexcept { return shownBand; }
    float getColumnWidth() const noexcept { return columnWidth; }
    float getColumnTarget() const noexcept { return columnTarget; }
    /** Where the limiter's controls sit in the right column (below the meter). */
    juce::Rectangle<int> getLimiterArea() const noexcept { return limiterControl.getBounds(); }

    TovarelEQAP* processor;
    ParaFreqGraph graph;
    QM_Slider mixKnob;

private:
    int shownBand = -1;
    float columnWidth = 24.0f;
    float columnTarget = 24.0f;

public:
    FilterSelectorCombo bandSelector;
    /** On the EQ's own output limiter. */
    LimiterControl limiterControl;
    FilterBandControls bandControls;
    AudioLevelIndicator outputMeter;
    juce::TextButton expandButton { ">>" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovarelEditor)
};
