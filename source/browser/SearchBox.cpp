/*
 * Keeps the hint as real text in the label, and the methods use that text to tell an idle box from
 * a typed search. A press swaps the hint for a blank or empties the text, the base class opens the
 * editor on release, and editorShown strips the hint or blank from it. Whenever the text becomes
 * empty, textWasChanged restores the hint. Painting is done here in full, without the base class,
 * and the text decides between search icon and clear mark.
 */
#include "browser/SearchBox.h"

#include "ui/StyleSheet.h"

SearchBox::SearchBox() : juce::Label ("search", hint)
{
    setJustificationType (juce::Justification::centred);
    setEditable (true, false, false);
    setBorderSize (juce::BorderSize<int> (4));
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    // A blank is used rather than an empty string, because setText calls textWasChanged even
    // without a notification, and an empty text would bring the hint straight back.
    if (getText() == hint)
        setText (" ", juce::dontSendNotification);

    // The square at the right end holds the clear mark. Emptying the text puts the hint back (textWasChanged
    // runs before the listeners), so the panel hears the hint and clears the query's text.
    if ((float) e.x > (float) (getWidth() - getHeight()))
        setText ({}, juce::sendNotification);

    juce::Label::mouseDown (e);
}

void SearchBox::textWasChanged()
{
    // The nested setText comes back here once with the hint, which is not empty, so the recursion
    // ends after one step.
    if (getText().isEmpty())
        setText (hint, juce::sendNotification);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;

    // The hint, or the blank that a click on it leaves, is not text to search for.
    if (editor->getText().containsIgnoreCase ("Search") || editor->getText().trim().isEmpty())
        editor->setText ({}, false);

    for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                           juce::TextEditor::focusedOutlineColourId })
        editor->setColour (id, juce::Colours::transparentBlack);

    editor->setColour (juce::TextEditor::textColourId, findColour (StyleSheet::textColourId));
    // The colour id covers text added from now on; text already in the editor keeps its old colour
    // until it is recoloured here.
    editor->applyColourToAllText (findColour (StyleSheet::textColourId));

    // The left indent is the same 0.4 of the height that paint uses as r, so the text starts at
    // the same x when the editor opens: 12 pixels at a height of 30.
    const auto h = getHeight();
    editor->setIndents ((int) ((float) h * 0.5f * 0.8f),
                        juce::jmax (0, (int) (((float) h - editor->getFont().getHeight()) / 2.0f)));
}

void SearchBox::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto r = h * 0.5f * 0.8f;
    const bool editing = isBeingEdited();
    const auto text = getText();

    setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));

    if (! editing)
    {
        // The label's own text, as the framework's label draws it.
        const auto font = getLookAndFeel().getLabelFont (*this);
        const auto area = getBorderSize().subtractedFrom (getLocalBounds());
        g.setColour (findColour (juce::Label::textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
        g.setFont (font);
        g.drawFittedText (text, area, getJustificationType(), juce::jmax (1, (int) (h / font.getHeight())),
                          getMinimumHorizontalScale());
    }

    g.setColour (findColour (StyleSheet::deepShadeColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 0.5f);

    const auto colour = findColour (StyleSheet::backgroundColourId).withBrightness (0.8f);
    g.setColour (colour);

    if (! editing)
    {
        g.setFont (makeFont (14.0f));

        if (text.isEmpty() || text.containsIgnoreCase ("Search") || text == " ")
        {
            const auto s = h - 15.0f;

            if (auto* look = StyleSheet::getInstalled(); look != nullptr && s > 0.0f)
            {
                const auto square = juce::Rectangle<float> (w - s - r, (h - s) * 0.5f, s, s);
                auto path = look->searchIcon.getPath();
                g.strokePath (path, juce::PathStrokeType (1.3f), path.getTransformToScaleToFit (square, true));
            }

            g.drawText ("Search", juce::Rectangle<float> (r, 2.0f, w - r - s, h - 4.0f),
                        juce::Justification::centredLeft, true);
        }
        else
        {
            // At a height of 30 the mark's box is 22 wide and spans w - 26 to w - 4, inside the 30
            // pixel square that mouseDown tests.
            const auto m = juce::jmax (20.0f, h - 8.0f);
            g.drawText (text, juce::Rectangle<float> (r, 2.0f, w - r - m, h - 4.0f), juce::Justification::centredLeft,
                        true);
            g.setFont (makeFont (12.0f, juce::Font::plain, 0.075f));
            g.setColour (juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f));
            g.drawText ("X", juce::Rectangle<float> (w - m - 4.0f, h / 2.0f - m / 2.0f, m, m),
                        juce::Justification::centred, false);
        }
    }

    if (w >= 8.0f && h >= 8.0f)
    {
        auto top = findColour (StyleSheet::widgetFillColourId).withMultipliedBrightness (0.5f);
        auto bottom = findColour (StyleSheet::panelColourId).withRotatedHue (w / 15000.0f);

        if (isMouseButtonDown (true))
        {
            top = top.withMultipliedBrightness (1.2f);
            bottom = bottom.withMultipliedBrightness (1.25f);
        }

        // Children are included because the open editor is a child and holds the focus itself. The
        // factors multiply with those of a pressed button: the top colour then gets 1.2 * 1.4 =
        // 1.68 times its brightness.
        if (hasKeyboardFocus (true))
        {
            top = top.withMultipliedBrightness (1.4f);
            bottom = bottom.withMultipliedBrightness (1.5f);
        }

        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, h, false));
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, h * 0.5f, 1.0f);
    }
}
