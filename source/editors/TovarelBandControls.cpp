// The floating controls of the ten-band EQ's selected band.

#include "editors/TovarelEditor.h"

#include "core/parameters/MidiParam.h"
#include "processors/TovarelEQAP.h"
#include "ui/QM_Button.h"

namespace
{
// The icon is a pointer to member, so the tables can be constant while each panel takes the
// drawable from its own StyleSheet.
struct ModeItem
{
    const char* text;
    int id;
    juce::DrawablePath StyleSheet::*icon;
};

// This is the order in which fillFilterModeList adds the items. The constructor looks up ids 1 to
// 7 here and dereferences what it finds, so an entry for each of them has to stay.
constexpr ModeItem plainModes[] = {
    { "LP", FilterMode::LP, &StyleSheet::lowPassIcon },   { "HP", FilterMode::HP, &StyleSheet::highPassIcon },
    { "BP", FilterMode::BP, &StyleSheet::bandPassIcon },  { "Notch", FilterMode::Notch, &StyleSheet::notchIcon },
    { "Peak", FilterMode::Peak, &StyleSheet::peakIcon },  { "LS", FilterMode::LS, &StyleSheet::lowShelfIcon },
    { "HS", FilterMode::HS, &StyleSheet::highShelfIcon },
};

constexpr ModeItem morphModes[] = {
    { "LP-BP-HP", FilterMode::LPBPHP, &StyleSheet::lpBpHpIcon },
    { "LP-Notch-HP", FilterMode::LPNotchHP, &StyleSheet::lpNotchHpIcon },
    { "LS-Peak-HS", FilterMode::LSPeakHS, &StyleSheet::lsPeakHsIcon },
};

/** The model types whose bands offer the morph modes while a switch to them is pending. */
bool isMorphType (FilterModelType type)
{
    return type == FilterModelType::MetamorphFilter || type == FilterModelType::MorphFilter;
}
} // namespace

const std::array<std::pair<const char*, int>, 12> TovarelEditor::FilterBandControls::topologies { {
    { "Modern", 13 },
    { "Analog", 1 },
    { "Warm", 2 },
    { "Dark", 7 },
    { "Vintage Ladder", 11 },
    { "Modern Ladder", 12 },
    { "Formant", 15 },
    { "Comb", 9 },
    { "Robot", 10 },
    { "Chord", 8 },
    { "Metamorph", 14 },
    { "Mirror", 16 },
} };

//==============================================================================
TovarelEditor::FilterBandControls::ChannelModeButton::ChannelModeButton() : juce::TextButton ("channelMode")
{
    // A click must not flip the button's two-state toggle; onChannelModeClicked advances the
    // three-state mode instead.
    setClickingTogglesState (false);
}

void TovarelEditor::FilterBandControls::ChannelModeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 6.0f || h < 6.0f)
        return;

    QM_Button::drawButtonShape (g, *this, highlighted, down, getToggleState());

    const auto t = findColour (StyleSheet::textColourId);
    const auto u = t.withBrightness (t.getBrightness() * 1.1f);
    // The circles are 0.6 h wide and start 0.3 h apart, so they overlap by half and the pair is
    // centred. In a 20 by 20 button they span 1 to 13 and 7 to 19.
    const float d = 0.6f * h, top = h / 2.0f - 0.3f * h;
    const auto drawCircle = [&] (float x, float strength)
    {
        const juce::Rectangle<float> circle (x, top, d, d);
        g.setColour (u.withAlpha (0.2f * strength));
        g.fillEllipse (circle);
        g.setColour (u.brighter (0.5f).withAlpha (0.6f * strength));
        g.drawEllipse (circle, 1.0f);
    };
    // A channel that is off keeps its circle at a quarter of the strength, a fill alpha of 0.05
    // instead of 0.2, so both outlines stay visible.
    drawCircle (w / 2.0f - 0.45f * h, mode == 0 || mode == 2 ? 1.0f : 0.25f);
    drawCircle (w / 2.0f - 0.15f * h, mode == 1 || mode == 2 ? 1.0f : 0.25f);
}

//==============================================================================
TovarelEditor::FilterBandControls::FilterBandControls (TovarelEQAP* eq)
    : processor (eq), lookAndFeel (std::make_unique<StyleSheet>())
{
    // The band parameters follow the EQ's first two, so the knobs start on those of band 0,
    // indices 2 to 5, until updateFromBand binds them to the selected band.
    for (int k = 0; k < 4; ++k)
        knobs[(size_t) k] = std::make_unique<QM_Slider> (eq != nullptr ? eq->getParam (2 + k) : nullptr);

    setLookAndFeel (lookAndFeel.get());
    setRepaintsOnMouseActivity (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    const char* names[] = { "Freq", "Res", "Drive", "Slope" };
    for (int k = 0; k < 4; ++k)
    {
        auto& knob = *knobs[(size_t) k];
        knob.setNameIfChanged (names[k]);
        knob.forceKnob = true;
        addAndMakeVisible (knob);
    }

    enableButton.setImages (&lookAndFeel->powerOffIcon, nullptr, nullptr, nullptr, &lookAndFeel->powerOnIcon);
    enableButton.setClickingTogglesState (true);
    enableButton.onClick = [this] { onEnableClicked(); };
    addAndMakeVisible (enableButton);

    removeButton.onClick = [this] { onRemoveClicked(); };
    addAndMakeVisible (removeButton);

    for (int id = 1; id <= 7; ++id)
    {
        // These first items go in by ascending id and without text; fillFilterModeList later
        // replaces them with the list that suits the band's model.
        const auto& item = *std::find_if (std::begin (plainModes), std::end (plainModes),
                                          [id] (const ModeItem& m) { return m.id == id; });
        modeCombo.addItem (lookAndFeel.get()->*(item.icon), id, {});
    }
    modeCombo.onChange = [this] { onFilterModeChanged(); };
    addAndMakeVisible (modeCombo);

    for (const auto& [text, type] : topologies)
        topologyCombo.addItem (text, type + 1);
    topologyCombo.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    topologyCombo.onChange = [this] { onTopologyChanged(); };
    addAndMakeVisible (topologyCombo);

    channelButton.onClick = [this] { onChannelModeClicked(); };
    addAndMakeVisible (channelButton);

    updateFromBand();
    if (processor != nullptr)
        processor->addChangeListener (this);
}

TovarelEditor::FilterBandControls::~FilterBandControls()
{
    // The panel has to let go of the style sheet before the member that owns it is destroyed.
    setLookAndFeel (nullptr);
    if (processor != nullptr)
        processor->removeChangeListener (this);
}

// The handlers and paint index the EQ's bands with this result once it is not -1, so the null
// check and the range check both belong here.
int TovarelEditor::FilterBandControls::band() const
{
    if (processor == nullptr || ! juce::isPositiveAndBelow (processor->selectedBand, TovarelEQAP::numBands))
        return -1;
    return processor->selectedBand;
}

int TovarelEditor::FilterBandControls::curvePoints() const
{
    // The right edge is cut to a whole number, so a curve ending at x = 639.5 gives 639 points;
    // without an EQ the count is 0.
    return processor != nullptr ? (int) processor->getBandPath (-1).getBounds().getRight() : 0;
}

void TovarelEditor::FilterBandControls::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateFromBand();
}

//==============================================================================
void TovarelEditor::FilterBandControls::updateFromBand()
{
    // One test both sets and clears the flag: repeated requests before the first paint collapse
    // into one, and a refresh that gets through cancels the pending one.
    refreshPending = ! isReadyToPaint();
    if (refreshPending)
        return;

    if (const int b = band(); b != -1)
    {
        auto& filter = *processor->bands[b];
        const auto colour = filter.colour;

        // The scheme must be in place before the change is announced to the child controls, and
        // before the topology box copies its colours further down.
        lookAndFeel->setColourScheme (colour);
        sendLookAndFeelChange();

        enableButton.setColour (juce::TextButton::buttonColourId, colour.withMultipliedBrightness (0.5f));
        enableButton.setColour (juce::TextButton::buttonOnColourId, colour);
        enableButton.setColour (juce::TextButton::textColourOnId, colour.withMultipliedBrightness (2.5f));
        enableButton.setColour (juce::TextButton::textColourOffId, colour);
        // Set silently, because the band is the source here and a notification would come back as
        // if the user had clicked.
        enableButton.setToggleState (filter.enabled.load(), juce::dontSendNotification);

        const bool left = filter.useLeft.load(), right = filter.useRight.load();
        // Both channels give 2 and the left alone gives 0; whenever the left is off the button
        // shows 1.
        channelButton.mode = left && right ? 2 : (left ? 0 : 1);
        channelButton.repaint();

        const int type = toInt (filter.getEffectiveType());
        const int mode = filter.getFilterMode();
        // When the shown model and mode already match the band, both boxes are left alone and the
        // list is not rebuilt.
        if (type != shownTopology || modeCombo.getSelectedId() != mode)
        {
            shownTopology = type;
            // Selecting without notification keeps onTopologyChanged from setting the band's model
            // again. Type 13, "Modern", selects item 14.
            topologyCombo.setSelectedId (type + 1, juce::dontSendNotification);
            // This has to come before the rebuild, since fillFilterModeList takes the box's
            // current selection as the mode to keep.
            if (modeCombo.getSelectedId() != mode)
                modeCombo.setSelectedId (mode);
            fillFilterModeList();
        }

        for (int k = 0; k < 4; ++k)
        {
            auto* p = processor->getBandParameter (b, k);
            // The name is updated before the knob is bound, so the binding meets the parameter
            // under its current name.
            p->setName (filter.getParameterName (k), false);
            knobs[(size_t) k]->bindParameter (p, true);
        }

        // Colours set on this panel itself are handed on; for an id without one, the box keeps the
        // colour it has.
        for (const int id : { (int) juce::ComboBox::textColourId, (int) juce::ComboBox::arrowColourId,
                              (int) juce::ComboBox::outlineColourId })
            if (isColourSpecified (id))
                topologyCombo.setColour (id, findColour (id));
        topologyCombo.repaint();
    }

    // Runs without a selected band too, so the panel is still laid out and then drawn in its
    // neutral grey.
    resized();
    repaint();
}

void TovarelEditor::FilterBandControls::fillFilterModeList()
{
    const int b = band();
    if (b == -1)
        return;

    auto& filter = *processor->bands[b];
    // Read before clear(), which drops the selection along with the items.
    const int previous = modeCombo.getSelectedId();
    modeCombo.clear();

    // While a model change is pending, the list follows the model to come; otherwise the filter's
    // present state decides.
    const bool morphing = filter.typeChangePending.load() ? isMorphType (filter.getPendingType()) : filter.isMorphing();
    const auto add = [this] (const ModeItem& item)
    { modeCombo.addItem (lookAndFeel.get()->*(item.icon), item.id, item.text); };
    if (morphing)
        for (const auto& item : morphModes)
            add (item);
    else
        for (const auto& item : plainModes)
            add (item);

    // The first item is the fallback when the earlier mode is not in the new list. Going from Peak
    // to a morphing model, none of the three items matches, so "LP-BP-HP" is selected and handed
    // to the filter below.
    int id = modeCombo.getItemId (0);
    for (int i = 0; i < modeCombo.getNumItems(); ++i)
        if (previous > 0 && modeCombo.getItemId (i) == previous)
            id = previous;
    modeCombo.setSelectedId (id);
    modeCombo.repaint();

    // Skipped when the filter already has this mode, or when the list gave no valid id.
    if (id > 0 && id != filter.getFilterMode())
        filter.setFilterMode (id);
    // updateFromBand names and binds the knobs after this method returns, so the band's parameters
    // are refreshed before they are shown.
    processor->refreshBandParameters (b);
}

//==============================================================================
void TovarelEditor::FilterBandControls::onEnableClicked()
{
    if (const int b = band(); b != -1)
    {
        // The button flips its toggle before it calls onClick, so this reads the new state.
        processor->bands[b]->enabled = enableButton.getToggleState();
        processor->refreshResponseCurve (getWidth());
    }
}

void TovarelEditor::FilterBandControls::onRemoveClicked()
{
    if (const int b = band(); b != -1)
    {
        processor->bands[b]->inUse = false;
        // Each band has four consecutive parameters starting at 4 * b + 2; for band 3 the links of
        // parameters 14 to 17 are removed.
        InternalPlugin::removeParameterLinks (processor, 4 * b + 2, 4);
        processor->refreshResponseCurve (getWidth());
    }
}

void TovarelEditor::FilterBandControls::onFilterModeChanged()
{
    if (const int b = band(); b != -1)
    {
        // A combo box without a selection reports id 0, which is passed on as it is; negative ids
        // are raised to 0.
        processor->setFilterMode (b, juce::jmax (0, modeCombo.getSelectedId()));
        // Marked before the refresh on the next line, so that the refresh finds this band's curve
        // out of date.
        processor->bands[b]->responseDirty = true;
        processor->refreshResponseCurve (curvePoints());
    }
}

void TovarelEditor::FilterBandControls::onTopologyChanged()
{
    if (const int b = band(); b != -1)
    {
        // Undoes the + 1 of the item ids: "Comb" is item 10 and gives model type 9.
        processor->setBandTopology (b, topologyCombo.getSelectedId() - 1, true);
        processor->bands[b]->responseDirty = true;
        processor->refreshResponseCurve (curvePoints());
        // The mode list follows the new model at once (morphing models offer other modes).
        updateFromBand();
    }
}

void TovarelEditor::FilterBandControls::onChannelModeClicked()
{
    const int b = band();
    if (b == -1)
        return;

    // The cycle runs from both to left, to right and back to both: (2 + 1) % 3 is 0.
    channelButton.mode = (channelButton.mode + 1) % 3;
    channelButton.repaint();
    // Each of the three modes turns on at least one channel, so a click cannot leave the band with
    // neither.
    processor->bands[b]->useLeft = channelButton.mode == 0 || channelButton.mode == 2;
    processor->bands[b]->useRight = channelButton.mode == 1 || channelButton.mode == 2;
    processor->refreshResponseCurve (getWidth());
}

//==============================================================================
void TovarelEditor::FilterBandControls::mouseDown (const juce::MouseEvent& e)
{
    // Records where the panel was grabbed; mouseDrag moves it relative to this point, so the press
    // has to be noted first.
    dragger.startDraggingComponent (this, e);
}

void TovarelEditor::FilterBandControls::mouseDrag (const juce::MouseEvent& e)
{
    if (getParentComponent() == nullptr)
        return;

    // The amounts are for top, left, bottom and right: 20 pixels stay visible when the panel is
    // pushed off the first three and 50 off the right, so there is always a part left to grab.
    constrainer.setMinimumOnscreenAmounts (20, 20, 20, 50);
    dragger.dragComponent (this, e, &constrainer);
}

void TovarelEditor::FilterBandControls::paint (juce::Graphics& g)
{
    // Panels that own these controls refresh them on band changes only; one built before its window
    // showed would keep the empty model box and the generic knobs until the next change.
    if (refreshPending && isReadyToPaint())
    {
        // Cleared before posting, so further paints do not queue a second refresh. The refresh is
        // posted because it changes colours, child bounds and bindings and asks for a repaint,
        // which does not belong inside a paint.
        refreshPending = false;
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<FilterBandControls> (this)]
            {
                // The panel may have been deleted between the paint and the delivery of this
                // message.
                if (safe != nullptr)
                    safe->updateFromBand();
            });
    }

    const int b = band();
    auto c = b != -1 ? processor->bands[b]->colour : juce::Colour (0xff555555);
    c = c.withMultipliedSaturation (0.5f);

    const auto area = getLocalBounds().toFloat();
    juce::ColourGradient gradient (c.withMultipliedBrightness (0.5f), 0.0f, 0.0f,
                                   c.withMultipliedBrightness (0.5f).withMultipliedAlpha (0.5f), 0.0f, area.getHeight(),
                                   false);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (area, 8.0f);

    // The border reuses the fill's gradient with a brighter top colour, so it stands out at the
    // top and merges with the fill at the bottom.
    gradient.setColour (0, c);
    g.setGradientFill (gradient);
    // Drawn 0.75 inside the bounds, half the line's thickness, so the stroke is not clipped at the
    // edges.
    g.drawRoundedRectangle (area.reduced (0.75f), 8.0f, 1.5f);
}

void TovarelEditor::FilterBandControls::resized()
{
    const int w = getWidth();
    enableButton.setBounds (4, 6, 20, 20);
    // The one width that scales with the panel. At 220 wide the model box spans 28 to 116, the
    // mode box 120 to 150, the channel button 154 to 174 and "X" 200 to 217.
    topologyCombo.setBounds (enableButton.getRight() + 4, 6, (int) ((float) w * 0.4f), 20);
    modeCombo.setBounds (topologyCombo.getRight() + 4, 6, 30, 20);
    channelButton.setBounds (modeCombo.getRight() + 4, 6, 20, 20);
    removeButton.setBounds (w - 20, 3, 17, 17);

    int x = 4;
    // The knobs keep their size at any panel width: four of 44 with gaps of 4 end at x = 192 and y
    // = 72, which fits the 220 by 80 that TovarelEditor sets.
    for (auto& knob : knobs)
    {
        knob->setBounds (x, 28, 44, 44);
        x = knob->getRight() + 4;
    }
}
