// The ten-band EQ's panel: graph, right column with its expand animation, band picker.

#include "editors/TovarelEditor.h"

#include "core/parameters/MidiParam.h"
#include "processors/TovarelEQAP.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"

//==============================================================================
TovarelEditor::FilterSelectorCombo::FilterSelectorCombo (TovarelEQAP* eq)
    : QM_ComboBox ("Filter Select"), processor (eq)
{
}

void TovarelEditor::FilterSelectorCombo::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ComboBox::backgroundColourId));

    const int b = processor != nullptr ? processor->selectedBand : -1;
    // Covers both a missing EQ and no selection, so the band lookup below has a valid index.
    if (! juce::isPositiveAndBelow (b, TovarelEQAP::numBands))
    {
        g.setColour (juce::Colour (0xff808080));
        g.setFont (makeFont (12.0f));
        g.drawText ("filter", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto colour = processor->bands[b]->colour;
    const auto circle = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (colour);
    g.drawEllipse (circle, 1.5f);
    g.setColour (colour.withAlpha (0.3f));
    g.fillEllipse (circle);
    g.setColour (colour);
    g.setFont (makeFont (12.0f));
    g.drawText (juce::String (b + 1), circle, juce::Justification::centred, true);
}

juce::PopupMenu TovarelEditor::FilterSelectorCombo::buildBandMenu() const
{
    juce::PopupMenu menu;
    if (processor == nullptr)
        return menu;

    // The icons belong to StyleSheet; under another look and feel the menu still works, with
    // entries that have no image.
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    for (int i = 0; i < TovarelEQAP::numBands; ++i)
    {
        const auto& band = *processor->bands[i];
        auto colour = band.colour;
        // Bands that are switched off stay selectable but appear almost grey, at a twentieth of
        // their saturation.
        if (! band.enabled.load())
            colour = colour.withMultipliedSaturation (0.05f);

        juce::PopupMenu::Item item (juce::String (i + 1));
        // Ids start at 1 because a menu reports 0 when it is dismissed; showPopup subtracts the 1
        // again.
        item.itemID = i + 1;
        item.colour = colour;
        item.isTicked = i == processor->selectedBand;

        const juce::DrawablePath* icon = nullptr;
        if (sheet != nullptr)
        {
            // Ordered by filter mode id, with id 1 at index 0, so mode 7 takes the peak icon. A
            // mode outside 1 to 7 leaves the entry without an icon.
            const juce::DrawablePath* modeIcons[] = { &sheet->lowPassIcon, &sheet->highPassIcon, &sheet->bandPassIcon,
                                                      &sheet->notchIcon,   &sheet->lowShelfIcon, &sheet->highShelfIcon,
                                                      &sheet->peakIcon };
            const int mode = band.getFilterMode();
            if (mode >= 1 && mode <= 7)
                icon = modeIcons[mode - 1];
        }
        if (icon != nullptr)
        {
            // Each item owns its image and tints it in the band's colour, so it gets a new
            // drawable with the path copied, and the sheet's shared icon stays unchanged.
            auto drawable = std::make_unique<juce::DrawablePath>();
            drawable->setPath (icon->getPath());
            drawable->setFill (colour);
            drawable->setStrokeFill (colour.withMultipliedAlpha (0.2f));
            drawable->setStrokeThickness (1.5f);
            item.image = std::move (drawable);
        }
        menu.addItem (std::move (item));
    }
    return menu;
}

void TovarelEditor::FilterSelectorCombo::showPopup()
{
    buildBandMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                   juce::ModalCallbackFunction::create (
                                       [combo = juce::Component::SafePointer<FilterSelectorCombo> (this)] (int result)
                                       {
                                           // The menu is asynchronous, so the box may be gone by
                                           // the time the user chooses.
                                           if (combo == nullptr)
                                               return;
                                           if (result != 0 && combo->processor != nullptr)
                                               combo->processor->selectBand (result - 1);
                                           // Needed after a dismissal too: until hidePopup is
                                           // called, the combo box regards its popup as open and
                                           // would not open it again on a click.
                                           combo->hidePopup();
                                           combo->repaint();
                                       }));
}

//==============================================================================
TovarelEditor::TovarelEditor (TovarelEQAP* eq)
    : processor (eq), graph (eq), mixKnob (eq != nullptr ? eq->getParam (0) : nullptr), bandSelector (eq),
      limiterControl (eq->limiter), bandControls (eq), outputMeter (eq != nullptr ? &eq->out : nullptr, {})
{
    setName ("Para EQ UI");
    getProperties().set ("miniview", true);
    if (processor != nullptr)
        processor->addChangeListener (this);

    setRepaintsOnMouseActivity (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (mixKnob);

    bandControls.setSize (220, 80);
    // Keeps the panel above the graph, which is added later and is brought to the front in the
    // small layout.
    bandControls.setAlwaysOnTop (true);
    bandControls.setTopLeftPosition (-1, -1); // not placed yet
    // Added hidden; layoutPanels shows it once it has a place.
    addChildComponent (bandControls);

    addAndMakeVisible (graph);

    expandButton.setClickingTogglesState (true);
    expandButton.onClick = [this] { onExpandClicked(); };
    addAndMakeVisible (expandButton);

    bandSelector.setTextWhenNothingSelected ("filter");
    addAndMakeVisible (bandSelector);

    addAndMakeVisible (outputMeter);
    if (processor != nullptr)
        outputMeter.setParameter (processor->getParam (1), false);
    addAndMakeVisible (limiterControl);

    graph.addChangeListener (this);
    // Triggers resized() at a size above the 790 by 390 limit, so the editor starts with the full
    // layout.
    setSize (800, 400);
    layoutPanels();
}

TovarelEditor::~TovarelEditor()
{
    stopTimer();
    graph.removeChangeListener (this);
    if (processor != nullptr)
        processor->removeChangeListener (this);
}

void TovarelEditor::onExpandClicked()
{
    const bool on = expandButton.getToggleState();
    // Sets just the goal; timerCallback moves the width. A second click during the animation turns
    // the column round from wherever it is.
    columnTarget = on ? 70.0f : 24.0f;
    expandButton.setButtonText (on ? ">>" : "<<");
    startTimerHz (60);
}

void TovarelEditor::timerCallback()
{
    // Each tick covers a fifth of the remaining distance, which alone would never quite arrive, so
    // the last half pixel is jumped. From 24 to 70 the gap of 46 falls below 0.5 after 21 ticks
    // and the 22nd ends the animation, about 0.37 s at 60 Hz.
    if (std::abs (columnTarget - columnWidth) < 0.5f)
    {
        columnWidth = columnTarget;
        stopTimer();
    }
    else
    {
        columnWidth += (columnTarget - columnWidth) * 0.2f;
    }
    // Also runs on the last tick, so the exact target width gets laid out.
    resized();
}

void TovarelEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // Too small for the column: the graph takes the whole area and covers the other controls,
    // which keep their old bounds beneath it.
    if (w < 790 || h < 390)
    {
        graph.setBounds (getLocalBounds());
        graph.toFront (false);
        return;
    }

    bandSelector.setBounds (0, h - 20 - 4, 20, 20);
    bandSelector.setVisible (false);

    // At 800 wide with the column at 24, the graph is 772 wide and the column's controls start at
    // 776 and are 20 wide; at 70 they start at 730 and are 66 wide.
    graph.setBounds (0, 0, (int) ((float) w - columnWidth - 4.0f), h);
    const int x = graph.getRight() + 4;
    const int cw = w - x - 4;
    const int gh = graph.getHeight();

    mixKnob.setBounds (x, graph.getY(), cw, gh / 5);
    outputMeter.setBounds (x, mixKnob.getBottom() + 4, cw, 2 * gh / 5);
    // The 20 leaves room for the expand button and the 8 for two gaps. At height 400 the knob
    // spans 0 to 80, the meter 84 to 244, the limiter 248 to 380 and the button 380 to 400.
    limiterControl.setBounds (x, outputMeter.getBottom() + 4, cw, 2 * gh / 5 - 20 - 8);
    expandButton.setBounds (x, graph.getY() + gh - 20, 20, 20);
}

void TovarelEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (processor == nullptr)
        return;

    const int b = processor->selectedBand;
    if (b == shownBand)
    {
        // A band panel that could not be placed before the editor was on screen is placed now.
        if (bandControls.getX() == -1 && b != -1)
            layoutPanels();
        return;
    }

    // Stored before the calls below, so a change message they cause finds the band already shown
    // and ends in the early return above.
    shownBand = b;
    graph.setSelectedBand (b);
    processor->selectBand (b);
    bandControls.updateFromBand();
    layoutPanels();
}

void TovarelEditor::layoutPanels()
{
    if (! isReadyToPaint() || processor == nullptr)
        return;

    // An x of -1 marks a panel not placed yet. Once it sits at the bottom left, at y = 316 in a
    // 400 high editor, later calls leave it where the user dragged it.
    if (processor->selectedBand != -1 && bandControls.getX() == -1)
    {
        bandControls.setTopLeftPosition (4, getHeight() - bandControls.getHeight() - 4);
        bandControls.setVisible (true);
    }

    // changeListenerCallback stores shownBand before it calls this method, so the refresh serves
    // calls that arrive ahead of it; shownBand is left for that callback to update.
    if (processor->selectedBand != shownBand)
    {
        bandControls.updateFromBand();
        limiterControl.refreshFromLimiter();
    }

    resized();
    repaint();
}
