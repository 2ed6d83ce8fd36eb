#include "ui/QM_Button.h"

#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

QM_Button::QM_Button (MidiParam* parameterToBind)
{
    jassert (parameterToBind != nullptr);
    if (parameterToBind != nullptr)
        setTooltip (parameterToBind->getName (10));

    bind (parameterToBind);
    setRepaintsOnMouseActivity (true);
    changeListenerCallback (nullptr);
}

QM_Button::~QM_Button()
{
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
    setComponentEffect (nullptr);
}

void QM_Button::bind (MidiParam* newParameter)
{
    if (auto* old = parameter.get())
        old->removeChangeListener (this);

    parameter = newParameter;
    if (newParameter == nullptr)
        return;

    if (newParameter->getValueObject() != nullptr)
        setName (newParameter->getDisplayName());

    newParameter->addChangeListener (this);
}

MidiParam* QM_Button::getParameter()
{
    if (auto* p = parameter.get())
        return p;

    ownParameter = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f));
    bind (ownParameter.get());
    return ownParameter.get();
}

MidiParam* QM_Button::getLiveParameter() const
{
    auto* p = parameter.get();
    return p != nullptr && p->getValueObject() != nullptr ? p : nullptr;
}

void QM_Button::setSquare (int style)
{
    if (style != squareStyle)
    {
        squareStyle = style;
        repaint();
    }

    getProperties().set ("square", style != 0);
}

//==============================================================================
void QM_Button::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* p = getLiveParameter();
    if (p == nullptr || ! isReadyToPaint())
        return;

    if (p->isLearning())
    {
        glow.setGlowProperties (3.0f, juce::Colour (p->hasMappings() ? 0xffffa500 : 0xff008000));
        setComponentEffect (&glow);
    }
    else if (p->isModulated())
    {
        glow.setGlowProperties (
            3.0f, findColour (StyleSheet::outlineColourId).interpolatedWith (juce::Colour (0xff0000ff), 0.5f));
        setComponentEffect (&glow);
    }
    else
    {
        setComponentEffect (nullptr);
    }

    const auto colour = p->getValueObject()->getColour();
    const auto v = juce::jlimit (0.1f, 0.66f, colour.getBrightness());
    setColour (juce::TextButton::buttonOnColourId, colour.withBrightness (v));
    setColour (juce::TextButton::buttonColourId, colour.withBrightness (v * 0.5f));
    repaint();
}

void QM_Button::mouseDown (const juce::MouseEvent&)
{
    auto* p = getLiveParameter();
    if (p == nullptr || ! isEnabled())
        return;

    if (p->handleLearnClick (this))
        return;

    sharedData->lastTouchedParameter = p;

    // A momentary switch at rest goes to 1; a toggle, or a momentary switch already on (from MIDI or
    // the host), flips.
    const auto momentaryAtRest = p->midiMode == MidiParam::momentaryMode && p->getCurrentValue() == 0.0f;
    const auto newValue = momentaryAtRest ? 1.0f : (p->getValue() == 0.0f ? 1.0f : 0.0f);

    p->beginGesture();
    gestureOpen = true;
    p->setNormalisedValue (newValue, true, 0);

    if (onClick)
        onClick();
    repaint();
}

void QM_Button::mouseUp (const juce::MouseEvent&)
{
    auto* p = getLiveParameter();
    if (p == nullptr)
        return;

    if (p->handleLearnClick (this))
        return;

    if (p->midiMode == MidiParam::momentaryMode && p->getCurrentValue() != 0.0f)
        p->setNormalisedValue (0.0f, true, 0);

    // End the gesture this press began, in every mode: a gesture left open would make the parameter
    // ignore the host's automation from then on.
    if (gestureOpen || p->midiMode != MidiParam::momentaryMode)
    {
        p->endGesture();
        gestureOpen = false;
    }

    repaint();
}

//==============================================================================
void QM_Button::paint (juce::Graphics& g)
{
    auto* p = getLiveParameter();
    if (p == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    const auto on = p->getCurrentValue() > 0.0f;
    const auto* store = p->getValueObject();
    // An icon given only one path shows it in both states, in the colours of the state it is in.
    const auto& icon = on ? store->onIcon : store->mainIcon;
    const auto& iconPath = icon.path.isEmpty() ? store->mainIcon.path : icon.path;

    drawButtonShape (g, *this, isMouseOverOrDragging (true), isMouseButtonDown (false), on);

    auto c = store->getColour();
    const auto b = c.getBrightness();
    const auto lightScheme = findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    c = c.withBrightness (lightScheme ? juce::jlimit (0.0f, 0.25f, b) : juce::jlimit (0.75f, 1.0f, b));

    const auto iconLength = iconPath.getLength();
    if (iconLength == 0.0f && c.getSaturation() > 0.33f)
        c = c.withSaturation (0.33f);

    if (! on)
    {
        c = c.withMultipliedSaturation (0.6f);
        if (p->highlightWhenOff)
            c = c.withRotatedHue (0.1f).withBrightness (0.8f);
    }

    if (w <= 9 || h <= 9)
        return;

    const auto m = juce::jmin (h / 5, w / 5);

    if (iconLength > 0.0f)
    {
        juce::DrawablePath drawable;
        drawable.setPath (iconPath);
        drawable.setStrokeFill (c.interpolatedWith (icon.strokeFill.colour, 0.5f));
        const auto fillColour = icon.fill.colour;
        drawable.setFill (fillColour.getAlpha() == 0 ? fillColour : c.interpolatedWith (fillColour, 0.5f));

        // The outline is one pixel wide on screen whatever the icon's own size: the path is scaled to
        // fit, so its stroke is thinned or thickened by the inverse of that scale.
        const auto area = juce::Rectangle<int> (m, m, w - 2 * m, h - 2 * m).toFloat();
        const auto bounds = iconPath.getBounds();
        const auto fit = juce::jmin (area.getWidth() / juce::jmax (bounds.getWidth(), 0.01f),
                                     area.getHeight() / juce::jmax (bounds.getHeight(), 0.01f));
        drawable.setStrokeType (juce::PathStrokeType (1.0f / juce::jmax (fit, 0.01f), juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::butt));
        drawable.drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
    }
    else
    {
        g.setColour (c.withLightness (findColour (StyleSheet::textColourId).getBrightness()));
        g.setFont (getNameFont());
        g.drawText (getShownName(), m / 2, m / 2, w - m, h - m, juce::Justification::centred, true);
    }
}

juce::Font QM_Button::getNameFont() const
{
    return makeFont ((float) juce::jmin (getHeight() - 6, 14), juce::Font::plain, 0.0f);
}

juce::String QM_Button::getShownName()
{
    auto* p = getParameter();
    const auto room = (float) (getWidth() - juce::jmin (getHeight() / 5, getWidth() / 5));
    const auto font = getNameFont();
    // A name too long for a small button gives way to the parameter's short name when that fits.
    const auto shortName = p->getName (64);
    if (font.getStringWidthFloat (p->getDisplayName()) > room && shortName.isNotEmpty()
        && font.getStringWidthFloat (shortName) <= room)
        return shortName;
    return p->getDisplayName();
}

void QM_Button::drawButtonShape (juce::Graphics& g, juce::Component& component, bool highlighted, bool down, bool on)
{
    const auto w = component.getWidth(), h = component.getHeight();
    if (w < 10 || h < 10)
        return;

    auto c = component.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (! on)
        c = c.withSaturation (juce::jlimit (0.0f, 0.33f, c.getSaturation()));

    if (component.getProperties().contains ("alwaysOn"))
        c = component.findColour (juce::TextButton::buttonOnColourId);

    if (highlighted || down)
        c = c.brighter (0.2f);

    if (! component.isEnabled())
        c = c.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);

    c = c.withRotatedHue ((float) (component.getX() + component.getY()) / (float) hueSpan);
    c = c.withAlpha (juce::jmin (c.getFloatAlpha(), 0.45f));

    const auto midX = (float) (w / 2);
    g.setGradientFill (
        juce::ColourGradient (c, midX, 0.0f, c.withAlpha (0.0f), midX, (float) juce::jmax (h, w / 2), false));

    const auto& square = component.getProperties()["square"];
    if (! square.isVoid() && (bool) square)
        g.fillRect (component.getLocalBounds().reduced (1));
    else
        g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, (float) (h / 3) - 2.0f);
}
