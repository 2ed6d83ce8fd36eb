/*
 * Paints the framework's stock widgets (buttons, editors, menus, sliders, scrollbars, tooltips,
 * table headers and alerts) in the style sheet's palette. The framework calls each drawing method
 * during a component's paint; colours are looked up by id at that moment, so a new scheme shows at
 * the next repaint. Several methods shift the hue a little with a widget's position or size
 * through one shared constant. Some paint calls also write to the widget itself: sliders get their
 * alpha or text box style set, and combo boxes their justification. The static helpers for fonts,
 * titles and icon areas hold the arithmetic the drawing relies on, and alerts additionally get a
 * self-owned listener that repaints the windows beneath them.
 */
#include "ui/StyleSheet.h"

#include "ui/GlyphFallback.h"
#include "ui/QM_Button.h"

namespace
{
using juce::Colour;
using juce::ColourGradient;

/** Neighbouring widgets differ slightly: a hue turn of this many turns per pixel of position. */
constexpr float huePerPixel = 1.0f / 15000.0f;

// The gradient is fixed to y = 0 up to height in the component's own coordinates, not to the shape
// being filled. It therefore suits shapes that start at the component's top edge; a shape placed
// lower shows only the later part of the blend.
ColourGradient verticalGradient (Colour top, Colour bottom, float height)
{
    return ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, height, false);
}

/** Repaints what an alert covered on the program's other windows once it moves or goes: on X11 without a
    compositor the window below is not told, and the alert stayed painted over it after "OK". It lives as
    long as the alert. */
class CoveredAreaRepainter final : private juce::ComponentListener
{
public:
    /** Starts watching the alert (once per alert). */
    static void watch (juce::Component& alert)
    {
        // The mark sits in the alert's own property set, so it disappears with the alert.
        // drawAlertBox calls watch at every paint, and without the mark each paint would add one
        // more listener.
        static const juce::Identifier watchedKey ("coveredAreaRepainter");
        if (alert.getProperties().contains (watchedKey))
            return;
        alert.getProperties().set (watchedKey, true);
        // Nobody keeps this pointer: the object registers itself as a listener in its constructor
        // and frees itself in componentBeingDeleted. It must therefore be made with new, never on
        // the stack.
        new CoveredAreaRepainter (alert);
    }

private:
    // The bounds are taken at once so that the first move already has an old area to repaint.
    explicit CoveredAreaRepainter (juce::Component& alert) : covered (alert.getScreenBounds())
    {
        alert.addComponentListener (this);
    }

    // When this callback arrives the alert is already in its new place, so the old place is known
    // from the stored rectangle alone. Repaint first, then store the new bounds; the other way
    // round the uncovered area would be lost.
    void componentMovedOrResized (juce::Component& alert, bool, bool) override
    {
        repaintBelow (alert);
        covered = alert.getScreenBounds();
    }

    // Showing an alert uncovers nothing, so only the change to hidden asks for a repaint.
    void componentVisibilityChanged (juce::Component& alert) override
    {
        if (! alert.isVisible())
            repaintBelow (alert);
    }

    // The last callback of the alert's life. The area is repainted while the members still exist,
    // and the delete must stay the final statement because nothing here may be touched after it.
    void componentBeingDeleted (juce::Component& alert) override
    {
        repaintBelow (alert);
        alert.removeComponentListener (this);
        delete this;
    }

    // Works from the stored screen rectangle; the alert is passed only so that it can be left out
    // of the loop.
    void repaintBelow (juce::Component& alert) const
    {
        auto& desktop = juce::Desktop::getInstance();
        // The desktop lists the program's top-level windows. Each visible one gets the area in its
        // own coordinates and repaints only if it overlaps: an alert that covered 300 x 200 at
        // screen (100, 100) becomes (50, 50) in an unscaled window at (50, 50), and with the
        // margin (26, 26) at 348 x 248.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != &alert && window->isVisible())
                if (const auto area = window->getLocalArea (nullptr, covered).expanded (shadowMargin);
                    area.intersects (window->getLocalBounds()))
                    window->repaint (area);
    }

    /** Room for the alert's drop shadow, a window of its own around it that goes with it. */
    static constexpr int shadowMargin = 24;
    // The alert's last known bounds in screen coordinates, the one space shared by all windows.
    juce::Rectangle<int> covered;
};
} // namespace

//==============================================================================
void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                       bool down)
{
    // The colour the framework hands over is ignored; the shape gets the button itself and its
    // toggle state, so a latched button can look different from a released one.
    QM_Button::drawButtonShape (g, button, highlighted, down, button.getToggleState());
}

// The drawable itself is a child of the button, so the framework draws it on top of the body.
void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down)
{
    QM_Button::drawButtonShape (g, button, highlighted, down, button.getToggleState());
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Seven tenths of the button height, capped at 16: a 20 px button gets 14, and from 23 px
    // upwards the size no longer grows.
    return makeFont (juce::jmin (0.7f * (float) buttonHeight, 16.0f), juce::Font::plain, 0.0f);
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The text is inset by 4 px on every side, so below 12 px fewer than 4 px would remain for it.
    if (button.getWidth() < 12 || button.getHeight() < 12)
        return;

    // The lightness is set rather than scaled, which keeps the text light whatever the palette.
    // The hue then turns with the position: a button with x + y = 150 is turned by 0.01 of the
    // colour circle.
    auto colour = button.findColour (juce::TextButton::buttonOnColourId)
                      .brighter (0.3f)
                      .withLightness (0.86f)
                      .withRotatedHue ((float) (button.getX() + button.getY()) * huePerPixel);
    if (! button.isEnabled())
        colour = colour.withAlpha (0.33f);
    // The "on" colour is the base in both states; a button that is off only loses a third of its
    // brightness.
    if (! button.getToggleState())
        colour = colour.withMultipliedBrightness (0.66f);

    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), 4, 4, button.getWidth() - 8, button.getHeight() - 8,
                      juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    // There is no tick box, so this colour alone tells on from off. The unqualified textColourId
    // is this class's own id, not one of the framework's widget ids of the same name.
    const auto colour = button.getToggleState()
                            ? Colour (0xffffd700)
                            : button.findColour (textColourId).withAlpha (0.33f).withMultipliedSaturation (0.5f);

    g.setColour (colour);
    // The 1 px inset keeps the whole stroke inside the component, where it would otherwise be
    // clipped.
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 5.0f, 0.7f);
    g.setFont (makeFont (juce::jmin (0.75f * h, 12.0f), juce::Font::plain, 0.0f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 10);
}

//==============================================================================
void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // A colour set on the editor itself wins over the look's, because the lookup goes through the
    // component first.
    g.fillAll (editor.isEnabled() ? editor.findColour (juce::TextEditor::backgroundColourId)
                                  : editor.findColour (panelColourId));
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    auto colour = editor.findColour (juce::TextEditor::outlineColourId);
    // A read-only editor keeps the plain outline even when it has the focus, since typing would
    // change nothing there. The focus test comes first, so half alpha applies only to editors that
    // fail it.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        colour = editor.findColour (juce::TextEditor::focusedOutlineColourId);
    else if (! editor.isEnabled())
        colour = colour.withAlpha (0.5f);

    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                           Colour backgroundColour, bool isOpen, bool isMouseOver)
{
    // The triangle is built in a unit square and scaled later: pointing down for an open node, to
    // the right for a closed one.
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // Takes 2 px off each side and a quarter of the height off top and bottom, so a 16 x 16 area
    // leaves 12 x 8. The triangle is fitted into that with its proportions kept.
    const auto box = area.reduced (2.0f, area.getHeight() / 4.0f);
    g.setColour (backgroundColour.contrasting (1.0f).withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    g.fillPath (triangle, triangle.getTransformToScaleToFit (box, true));
}

//==============================================================================
void StyleSheet::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                    bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                    const juce::String& text, const juce::String& shortcutKeyText,
                                    const juce::Drawable* icon, const juce::Colour* textColour)
{
    // A separator has no text to replace and counts as whole. For a text that does not, the
    // framework still draws the rest of the row but receives an empty string, so the text is not
    // painted twice.
    const bool whole = isSeparator || GlyphFallback::drawsWhole (text, getPopupMenuFont());
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                       whole ? text : juce::String(), shortcutKeyText, icon, textColour);

    if (whole)
        return;

    // The text where the framework puts it: the row less its margins, the icon's room and the arrow's.
    auto r = area.reduced (1);
    // The side margin is a twentieth of the row's width, 5 px at most: 4 px for a row of 80, 5 px
    // from 100 upwards.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    auto font = getPopupMenuFont();
    // The row height limits the font: 26 px left after the margin allow 20, so the menu font stays
    // as it is, while 13 px allow only 10 and the font is shrunk to that.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    // This column is taken off whether or not the row has an icon or tick, so the texts of all
    // rows start at the same x. It follows the row height, not the font actually used.
    r.removeFromLeft (juce::roundToInt (maxFontHeight));

    if (icon != nullptr)
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));

    // Measured with a fresh menu font, not the local one, which may have been shrunk above.
    if (hasSubMenu)
        r.removeFromRight ((int) (0.6f * getPopupMenuFont().getAscent()));

    r.removeFromRight (3);

    // A colour given for the item replaces the look's text colour, but a highlighted active row
    // ignores both. An inactive row keeps its normal colour at half strength even under the mouse.
    const auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    g.setColour (isHighlighted && isActive ? findColour (juce::PopupMenu::highlightedTextColourId)
                                           : colour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    g.setFont (font);
    GlyphFallback::drawFittedLine (g, text, r, juce::Justification::centredLeft);
}

void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;
    // Here the hue shift comes from the menu's size instead of its position: 200 x 300 gives 550 /
    // 15000, about 0.037 of a turn.
    const auto hue = (w + h) * 1.1f * huePerPixel;

    // A radial gradient centred on the top left corner that reaches its second colour at the
    // bottom right corner, so the far corner carries the full hue shift.
    g.setGradientFill (ColourGradient (findColour (panelColourId), 0.0f, 0.0f,
                                       findColour (backgroundColourId).darker (0.4f).withRotatedHue (hue), w, h, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const auto outline = findColour (outlineColourId);
    g.setGradientFill (ColourGradient (outline, 0.0f, 0.0f, outline.withRotatedHue (hue), w, h, true));
    // Half a pixel of inset puts the 1 px stroke exactly on the outermost pixels.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    // The header's place in the menu sets the shift, so headers further down differ slightly. The
    // halving is integer division: y = 301 counts as 150.
    const auto hue = (float) (area.getX() / 2 + area.getY() / 2) * huePerPixel;

    g.setColour (findColour (panelColourId).withRotatedHue (hue));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (hue));
    // The text sits on the bottom of the upper four fifths of the row, indented 12 px on the left
    // and 4 px on the right.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

//==============================================================================
void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;

    // A translucent fill, so whatever lies behind the box still shows through.
    g.setColour (box.findColour (deepShadeColourId).withAlpha (0.25f));
    g.fillAll();

    const auto fill = box.findColour (widgetFillColourId);
    // The same colour at both ends with rising alpha: the frame is invisible at the top edge and
    // almost solid at the bottom.
    g.setGradientFill (verticalGradient (fill.withAlpha (0.0f), fill.withAlpha (0.9f), h));
    g.drawRect (0, 0, width, height, 1);

    // The box's text is drawn by its label, not here, so centring has to be set on the box. It is
    // set at every paint and overrides a justification chosen elsewhere.
    box.setJustificationType (juce::Justification::centred);

    // The arrow lives in a square of the shorter side at the right end. A box of 100 x 20 gives m
    // = 20 and o = 80: the base runs from x = 86 to 94 at y = 9 and the tip points down to (90,
    // 13).
    const auto m = juce::jmin (w, h);
    const auto o = w - m;
    juce::Path arrow;
    arrow.addTriangle (o + 0.5f * m, 0.65f * m, o + 0.7f * m, 0.45f * m, o + 0.3f * m, 0.45f * m);
    g.setColour (box.findColour (textColourId).withAlpha (box.isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}

//==============================================================================
juce::String StyleSheet::getLabelDisplayText (const juce::Label& label)
{
    const auto text = label.getText();
    // A password field never shows its text, whatever that text says.
    if (label.getName().containsIgnoreCase ("password"))
        return juce::String::repeatedString ("*", text.length());
    return text;
}

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto w = label.getWidth();
    const auto h = label.getHeight();
    // While a label is being edited its editor shows the text, and drawing it here as well would
    // put two texts on top of each other.
    if (w >= 10 && h >= 10 && ! label.isBeingEdited())
    {
        g.setColour (
            label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.25f));
        g.setFont (label.getFont());
        // The line limit follows the height (14 lines for a 20 px label), so in practice the room
        // decides how far the text wraps, not the limit.
        g.drawFittedText (getLabelDisplayText (label), 3, 3, w - 6, h - 6, label.getJustificationType(),
                          juce::jmax (1, h - 6), label.getMinimumHorizontalScale());
    }

    const auto outline = label.findColour (juce::Label::outlineColourId);
    // This test is needed because withAlpha below replaces the alpha instead of scaling it: a
    // label with a fully transparent outline would otherwise get a visible frame.
    if (! outline.isTransparent())
    {
        g.setGradientFill (verticalGradient (outline.withAlpha (0.0f), outline.withAlpha (0.5f), (float) h));
        g.drawRect (0, 0, w, h, 1);
    }
}

//==============================================================================
void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                   juce::Slider& slider)
{
    // Dims the slider as a whole, including its children. It is set at every paint, so an alpha
    // given to the slider elsewhere does not last.
    slider.setAlpha (slider.isEnabled() ? 1.0f : 0.5f);
    // The single-value styles are laid out over the whole component; the rectangle the framework
    // passes is only handed on to the thumb.
    const auto w = (float) slider.getWidth();
    const auto h = (float) slider.getHeight();

    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical)
    {
        // These three colours come from the look itself, so a colour set on the slider has no
        // effect on the two-value styles.
        auto track = findColour (deepShadeColourId).withAlpha (0.5f);
        auto range = findColour (textColourId).withAlpha (0.5f);
        auto marker = findColour (textColourId);
        if (! slider.isEnabled())
        {
            // This comes on top of the half alpha already set for the whole slider, so a disabled
            // track ends up at a quarter of its normal strength.
            track = track.withMultipliedAlpha (0.5f);
            range = range.withMultipliedAlpha (0.5f);
            marker = marker.withMultipliedBrightness (0.5f);
        }

        // In the vertical style the minimum lies lower on the screen and so has the larger y. With
        // the minimum at 80 and the maximum at 20, the range is drawn from 20 with a span of 60.
        const auto lo = juce::jmin (minSliderPos, maxSliderPos);
        const auto span = std::abs (maxSliderPos - minSliderPos);
        const auto fx = (float) x;
        const auto fy = (float) y;
        if (style == juce::Slider::TwoValueHorizontal)
        {
            g.setColour (track);
            g.fillRoundedRectangle (fx, fy + h / 4.0f, w, h / 2.0f, 4.0f);
            g.setColour (range);
            g.fillRoundedRectangle (lo, fy + h / 4.0f, span, h / 2.0f, 4.0f);
            g.setColour (marker);
            g.drawLine (minSliderPos, fy, minSliderPos, fy + h, 3.0f);
            g.drawLine (maxSliderPos, fy, maxSliderPos, fy + h, 3.0f);
        }
        else
        {
            // The vertical style's track runs along the slider too.
            g.setColour (track);
            g.fillRoundedRectangle (fx + w / 4.0f, fy, w / 2.0f, h, 4.0f);
            g.setColour (range);
            g.fillRoundedRectangle (fx + w / 4.0f, lo, w / 2.0f, span, 4.0f);
            g.setColour (marker);
            g.drawLine (fx, minSliderPos, fx + w, minSliderPos, 3.0f);
            g.drawLine (fx, maxSliderPos, fx + w, maxSliderPos, 3.0f);
        }
        return;
    }

    // The track grows from zero when the range spans it, else from the minimum.
    const auto v = (float) slider.valueToProportionOfLength (slider.getValue());
    // The position of zero goes through the same mapping as the value, so a skewed range stays
    // consistent. A linear range of -10 to 30 puts zero at 0.25: value 10 fills 0.25 to 0.5, value
    // -10 fills 0 to 0.25. A range that merely starts or ends at zero does not count as spanning
    // it.
    const auto zero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0
                          ? (float) slider.valueToProportionOfLength (0.0)
                          : 0.0f;
    const auto lo = juce::jmin (zero, v);
    const auto hi = juce::jmax (zero, v);

    if (slider.isHorizontal())
    {
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillRect (0.0f, h / 4.0f, w, h / 2.0f);
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.fillRect (w * lo, h / 4.0f, w * (hi - lo), h / 2.0f);
    }
    else
    {
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillRect (w / 4.0f, 0.0f, w / 2.0f, h);
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        // Screen y grows downwards, so the bar starts at its upper end: with h = 100, lo = 0.25
        // and hi = 0.5 it begins at y = 50 and is 25 high.
        g.fillRect (w / 4.0f, h - h * hi, w / 2.0f, h * (hi - lo));
    }

    // The thumb gets a position worked out over the full component size, to agree with the track
    // drawn above, in place of the framework's own. Only horizontal sliders depend on it, as the
    // vertical thumb reads the value again.
    drawLinearSliderThumb (g, x, y, width, height, (slider.isHorizontal() ? w : h) * v, minSliderPos, maxSliderPos,
                           style, slider);
    juce::ignoreUnused (sliderPos);
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int, int y, int width, int height, float sliderPos, float,
                                        float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Sliders standing side by side get slightly different hues; 150 px further right adds 0.011
    // of a turn.
    const auto hue = (float) slider.getX() * 1.1f * huePerPixel;
    const auto back = slider.findColour (backgroundColourId).withRotatedHue (hue);
    const auto fill = slider.findColour (widgetFillColourId).withRotatedHue (hue);
    const auto panel = slider.findColour (panelColourId).withRotatedHue (hue);
    const auto text = slider.findColour (textColourId).withRotatedHue (hue);

    if (style == juce::Slider::LinearBar)
    {
        // The line uses the position as given, whereas the body below is held inside the track, so
        // near the ends the two need not be centred on each other.
        g.setColour (juce::Colours::white.withAlpha (0.66f));
        g.drawLine (sliderPos, (float) y + 2.0f, sliderPos, (float) height - 2.0f);
    }

    if (slider.isHorizontal())
    {
        const int half = height / 2;
        const int quarter = half / 2;
        const int step = half / 6;
        // The centre stays a quarter away from both ends, so the body never sticks out: in a track
        // 100 px wide and 24 high it moves between 6 and 94.
        const auto c = juce::jlimit ((float) quarter, (float) (width - quarter), sliderPos);
        const auto fh = (float) height;
        const auto left = c - (float) quarter;

        auto body = verticalGradient (fill, panel, fh);
        // Two stops of the same colour make a flat band between 30 and 60 percent of the height,
        // with the blends above and below it.
        body.addColour (0.3, back);
        body.addColour (0.6, back);
        g.setGradientFill (body);
        g.fillRoundedRectangle (left, 0.0f, (float) half, fh, 6.0f);

        g.setGradientFill (verticalGradient (back, fill, fh));
        // Five grip lines centred on the thumb. Below a height of 12 the integer step becomes 0
        // and all five fall on the same x.
        for (int i = -2; i <= 2; ++i)
        {
            const auto gx = c + (float) (i * step);
            g.drawLine (gx, 4.0f, gx, fh - 4.0f, 0.7f);
        }

        g.setGradientFill (ColourGradient (text, c + (float) quarter, 0.0f, back, c + (float) quarter, fh, true));
        g.drawRoundedRectangle (left, 1.0f, (float) half, fh - 2.0f, 6.0f, 0.5f);
        return;
    }

    // The vertical thumb is at most 30 px wide and made of two halves, each a quarter of that
    // width high: a 40 px wide slider gives s = 30 and q = 7.5.
    const auto s = (float) juce::jmin (30, width);
    const auto q = s / 4.0f;
    const auto fh = (float) height;
    // The clamp below needs its lower limit under its upper one. A slider no taller than the thumb
    // has no such range, so no thumb is drawn.
    if (! (q < fh - q))
        return;

    const auto v = (float) slider.valueToProportionOfLength (slider.getValue());
    // The value is turned over because y grows downwards, held so that both halves fit, then cut
    // to a whole pixel to keep the seam sharp: a height of 100 and a proportion of 0.25 give p =
    // 75.
    const auto p = (float) (int) juce::jlimit (q, fh - q, (1.0f - v) * fh);
    const auto left = (float) width / 2.0f - s / 2.0f;

    // The upper half blends from the text colour to the background, the lower one from there to
    // the panel colour. Both meet at p in the same colour, so they read as one body.
    g.setGradientFill (ColourGradient (text, 0.0f, p - q, back, 0.0f, p, false));
    g.fillRoundedRectangle (left, p - q, s, q, 4.0f);
    g.setGradientFill (ColourGradient (back, 0.0f, p, panel, 0.0f, p + q, false));
    g.fillRoundedRectangle (left, p, s, q, 4.0f);
    g.setColour (back);
    // The inner outline is centred on the seam, half of it in each half of the thumb.
    g.drawRoundedRectangle (left + 3.0f, p - q / 2.0f, s - 6.0f, q, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float rotaryStartAngle,
                                   float rotaryEndAngle, juce::Slider& slider)
{
    // The value is written inside the dial further down, so the slider's own text box is switched
    // off; otherwise it would show the value a second time and take room from the dial.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    const auto w = (float) slider.getWidth();
    const auto h = (float) slider.getHeight();
    const auto v = (float) slider.valueToProportionOfLength (slider.getValue());
    // The inset is half the stroke width, so the outer edge of the 6 px ring just touches the
    // component's bounds. A component that is not square gives an elliptical ring.
    const auto ring = juce::Rectangle<float> (3.0f, 3.0f, w - 6.0f, h - 6.0f);
    const juce::PathStrokeType stroke (6.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    // Both arcs start at the same angle and differ only in where they end. The full track goes
    // first and the value arc covers part of it.
    const auto strokeArc = [&] (float to, Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (ring.getCentreX(), ring.getCentreY(), ring.getWidth() / 2.0f, ring.getHeight() / 2.0f, 0.0f,
                           rotaryStartAngle, to, true);
        g.setColour (colour);
        g.strokePath (arc, stroke);
    };
    strokeArc (rotaryEndAngle, slider.findColour (deepShadeColourId));
    // The end angle is interpolated over the sweep: from 4 to 8 radians, a proportion of 0.5 ends
    // the arc at 6.
    strokeArc (rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * v, slider.findColour (widgetFillColourId));

    const auto text = slider.findColour (textColourId);
    g.setColour (text.withAlpha (0.6f));
    // The name is centred in the upper half, while the value further down is centred in the whole
    // dial, so it sits below the name.
    g.drawText (slider.getName(), juce::Rectangle<float> (0.0f, 0.0f, w, h / 2.0f), juce::Justification::centred, true);
    const auto value = slider.getTextFromValue (slider.getValue());
    g.setFont (getRotaryValueFont (value, w, h));
    g.setColour (text);
    g.drawText (value, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
}

juce::Font StyleSheet::getRotaryValueFont (const juce::String& text, float width, float height)
{
    // Small knobs (the limiter's are 33 px) take a font that fits their longest values ("2500ms").
    auto font = makeFont (juce::jlimit (7.0f, 12.0f, height / 3.0f));
    // Width is taken as proportional to font height, so one scaling step is enough. In a 33 px
    // dial the font starts at 11; a text 40 px wide then gets 11 * 31 / 40, about 8.5. At the
    // floor of 7 a longer text is shortened by the caller's drawText.
    const auto textWidth = font.getStringWidthFloat (text);
    if (textWidth > width - 2.0f)
        font = makeFont (juce::jmax (7.0f, font.getHeight() * (width - 2.0f) / textWidth));
    return font;
}

//==============================================================================
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool isVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    const juce::Rectangle<float> area ((float) x, (float) y, (float) width, (float) height);
    const auto slot = area.reduced (1.0f);
    const auto thickness = isVertical ? area.getWidth() : area.getHeight();

    // Points across the bar at a fraction of its thickness.
    const auto across = [&] (float fraction)
    {
        // The coordinate along the bar stays fixed, so gradients built from two of these points
        // run purely across it. On a vertical bar 10 px wide at x = 0, a fraction of 0.6 is x = 6.
        return isVertical ? juce::Point<float> (area.getX() + thickness * fraction, area.getY())
                          : juce::Point<float> (area.getX(), area.getY() + thickness * fraction);
    };

    juce::Path slotPath;
    const auto slotThickness = isVertical ? slot.getWidth() : slot.getHeight();
    // A radius of half the thickness turns the ends into half circles.
    slotPath.addRoundedRectangle (slot, slotThickness / 2.0f);

    const auto track = bar.findColour (juce::ScrollBar::trackColourId);
    g.setGradientFill (ColourGradient (track, across (0.0f), track, across (0.7f), false));
    g.fillPath (slotPath);
    // A faint black fades in over the last 40 percent of the thickness, on top of the track
    // colour, and gives the slot its depth.
    g.setGradientFill (ColourGradient (Colour (0x00000000), across (0.6f), Colour (0x19000000), across (1.0f), false));
    g.fillPath (slotPath);

    // Without a thumb the empty slot drawn so far is the finished picture.
    if (thumbSize <= 0)
        return;

    // The thumb is inset by 2 px and the slot by 1 px, so a 1 px rim of slot stays visible. A
    // vertical bar 10 px wide with a thumb from 20 of size 40 gives a thumb 6 px wide from y = 22
    // to 58.
    const auto thumbArea = (isVertical ? juce::Rectangle<float> ((float) x, (float) thumbStartPosition, (float) width,
                                                                 (float) thumbSize)
                                       : juce::Rectangle<float> ((float) thumbStartPosition, (float) y,
                                                                 (float) thumbSize, (float) height))
                               .reduced (2.0f);
    juce::Path thumb;
    thumb.addRoundedRectangle (thumbArea, (isVertical ? thumbArea.getWidth() : thumbArea.getHeight()) / 2.0f);

    g.setColour (bar.findColour (juce::ScrollBar::thumbColourId));
    g.fillPath (thumb);

    {
        // The narrower clip must end with this block, or the outline stroked afterwards would be
        // missing on the near half of the thumb.
        juce::Graphics::ScopedSaveState state (g);
        const auto farHalf = isVertical ? thumbArea.withTrimmedLeft (thumbArea.getWidth() / 2.0f)
                                        : thumbArea.withTrimmedTop (thumbArea.getHeight() / 2.0f);
        g.reduceClipRegion (farHalf.getSmallestIntegerContainer());
        g.setGradientFill (
            ColourGradient (Colour (0x10000000), across (0.6f), Colour (0x00000000), across (1.0f), false));
        g.fillPath (thumb);
    }

    g.setColour (Colour (0x4c000000));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}

int StyleSheet::getDefaultScrollbarWidth()
{
    return 10;
}

//==============================================================================
void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    juce::Path corner;
    // The right angle lies in the bottom right corner, 2 px in from both edges.
    corner.addTriangle (0.0f, (float) h - 2.0f, (float) w - 2.0f, (float) h - 2.0f, (float) w - 2.0f, 0.0f);
    g.setColour (findColour (textColourId).withAlpha (0.15f));
    g.fillPath (corner);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const auto inner = border.subtractedFrom (juce::Rectangle<int> (0, 0, w, h));
    // Cutting the inner area out of the clip keeps the frame off the window's content. The line is
    // drawn on the inner area grown by one pixel, so it falls on the border pixel next to the
    // content.
    g.excludeClipRegion (inner);
    g.setColour (findColour (backgroundColourId));
    g.drawRect (inner.expanded (1), 1);
}

//==============================================================================
juce::Rectangle<int> StyleSheet::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    juce::AttributedString text;
    // drawTooltip has to work with the size measured from this font, so change its fonts and this
    // one together.
    text.append (tipText, makeFont (13.0f));

    juce::TextLayout layout;
    layout.createLayout (text, 400.0f);

    // Sizes are rounded up before the padding is added, so that no fraction of a glyph is cut: a
    // text of 120.4 x 15.2 gives a tip of 137 x 28.
    const auto width = (int) std::ceil (layout.getWidth()) + 16;
    const auto height = (int) std::ceil (layout.getHeight()) + 12;
    // The tip opens to the lower right of the pointer and is pushed back where it would leave the
    // parent area: 137 px wide with the pointer at x = 750 in an area from 0 to 800, it moves from
    // 762 to 663.
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 20, width, height).constrainedWithin (parentArea);
}

void StyleSheet::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    const auto background = findColour (juce::TooltipWindow::backgroundColourId);
    g.setGradientFill (verticalGradient (background, background.withMultipliedBrightness (0.66f), h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    const auto outline = findColour (juce::TooltipWindow::outlineColourId);
    g.setGradientFill (verticalGradient (outline, outline.brighter (0.3f), h));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 1.0f);

    // "Title\ndescription": a bold white title over a light grey description.
    juce::AttributedString styled;
    styled.setJustification (juce::Justification::topLeft);
    // Only the first line break separates the title; later ones remain part of the description.
    const auto lineBreak = text.indexOfChar ('\n');
    if (lineBreak >= 0)
    {
        styled.append (text.substring (0, lineBreak), makeFont (14.0f, juce::Font::bold), juce::Colours::white);
        styled.append ("\n", makeFont (14.0f, juce::Font::bold), juce::Colours::white);
        styled.append (text.substring (lineBreak + 1), makeFont (12.0f), Colour (0xffd3d3d3));
    }
    else
    {
        styled.append (text, makeFont (12.0f), juce::Colours::white);
    }

    juce::TextLayout layout;
    layout.createLayout (styled, w - 12.0f);
    layout.draw (g, { 8.0f, 8.0f, w - 16.0f, h - 16.0f });
}

//==============================================================================
int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const auto textWidth = makeFont ((float) tabDepth * 0.6f, juce::Font::plain, 0.0f)
                               .getStringWidth (button.getButtonText().trim());
    // The limits apply before the extra 20 px: with a depth of 30 the width is held between 60 and
    // 240, so the result lies between 80 and 260. A longer title does not widen the tab any
    // further.
    return juce::jlimit (tabDepth * 2, tabDepth * 8, textWidth + getTabButtonOverlap (tabDepth) * 2) + 20;
}

//==============================================================================
juce::String StyleSheet::getTableHeaderTitle (const juce::String& columnName)
{
    if (columnName == "User_Name")
        return "User";
    // Only the first character changes and the rest keeps its case; an empty name stays empty.
    return columnName.substring (0, 1).toUpperCase() + columnName.substring (1);
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto panel = header.findColour (panelColourId);
    g.setGradientFill (verticalGradient (panel, header.findColour (widgetFillColourId), (float) header.getHeight()));
    g.fillAll();
    g.setColour (panel);
    // A one pixel line along the bottom edge, drawn after the gradient so that it stays visible.
    g.fillRect (header.getLocalBounds().removeFromBottom (1));
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                        const juce::String& columnName, int, int width, int height, bool, bool,
                                        int columnFlags)
{
    g.setFont (makeFont (13.0f, juce::Font::italic, 0.0f));
    g.setColour (findColour (textColourId).withMultipliedAlpha (0.5f));
    g.drawText (getTableHeaderTitle (columnName), 4, 4, width - 8, height - 8, juce::Justification::centredLeft, false);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    // A column the table is not sorted by has neither flag set and gets no arrow.
    if (forwards || backwards)
    {
        const auto w = (float) width;
        const auto h = (float) height;
        const auto apexY = (forwards ? 0.35f : 0.65f) * h;
        const auto baseY = (forwards ? 0.65f : 0.35f) * h;
        juce::Path arrow;
        // The arrow takes the left half of a square at the column's right end. With a width of 100
        // and a height of 20 it spans x = 80 to 90; sorted forwards, its tip is at (85, 7) above a
        // base at y = 13, and backwards the two heights swap.
        arrow.addTriangle (w - h, baseY, w - h + h / 4.0f, apexY, w - h / 2.0f, baseY);
        g.setColour (findColour (accentColourId));
        g.fillPath (arrow);
    }

    g.setColour (header.findColour (panelColourId));
    // The separator to the next column, left 3 px short at both ends.
    g.drawVerticalLine (width - 1, 3.0f, (float) height - 3.0f);
}

//==============================================================================
juce::Rectangle<float> StyleSheet::getAlertIconArea (juce::Rectangle<int> box)
{
    // The alert keeps an 80 px column left of its text for the icon; the icon sits in it whole, level
    // with the title.
    constexpr float column = 80.0f, margin = 16.0f;
    // The icon is 48 px unless the box is too low: a height of 60 leaves 28, and 32 or less gives
    // an empty area instead of a negative size.
    const auto size = juce::jmax (0.0f, juce::jmin (column - 2.0f * margin, (float) box.getHeight() - 2.0f * margin));
    // A smaller icon stays centred in the column (28 px start at x = 26, 48 px at x = 16), but its
    // top keeps the same margin.
    return { (float) box.getX() + (column - size) * 0.5f, (float) box.getY() + margin, size, size };
}

void StyleSheet::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                               juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    // Must equal the column width in getAlertIconArea, or the text would no longer start where the
    // icon's column ends.
    constexpr int iconColumn = 80;

    // Every alert paints here, also those a framework panel makes itself (the plug-in list's scan dialogs).
    CoveredAreaRepainter::watch (alert);

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // The outline goes first. The background is then filled from 1 px further in and covers the
    // inner part of the stroke, which leaves a thin, even border; the clip set in between also
    // keeps everything drawn later off that border.
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // Stays 0 for an alert without an icon, whose text then starts at the left edge of the bounds.
    auto iconSpace = 0;
    if (const auto type = alert.getAlertType(); type != juce::MessageBoxIconType::NoIcon)
    {
        // The area is measured from the reduced bounds, so a full-size icon starts at (17, 17) in
        // the alert.
        const auto area = getAlertIconArea (bounds);
        const auto isWarning = type == juce::MessageBoxIconType::WarningIcon;

        juce::Path icon;
        if (isWarning)
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                              area.getBottom());
        else
            icon.addEllipse (area);

        g.setColour (findColour (isWarning ? orangeRedColourId : accentColourId).withAlpha (0.4f));
        // Only the triangle has corners to round; the circle is filled as it is.
        g.fillPath (isWarning ? icon.createPathWithRoundedCorners (3.0f) : icon);

        // The case without an icon was ruled out above, so what is neither a warning nor an
        // information is a question.
        const auto sign = isWarning ? "!" : type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        g.setColour (alert.findColour (juce::AlertWindow::textColourId));
        g.setFont (makeFont (area.getHeight() * 0.6f, juce::Font::bold));
        // A triangle is widest at its base, so its sign is centred in the lower three quarters
        // (the lower 36 of 48 px); a circle uses its whole area.
        g.drawText (sign, isWarning ? area.withTrimmedTop (area.getHeight() * 0.25f) : area,
                    juce::Justification::centred, false);
        iconSpace = iconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The layout arrives already wrapped by the alert, so this rectangle places the text rather
    // than wrapping it again. It starts 30 px from the top, to the right of the icon's column, and
    // its height leaves out the button row.
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX() + iconSpace, 30, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
}
