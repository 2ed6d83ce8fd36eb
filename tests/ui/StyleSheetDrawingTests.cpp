/*
 * Draws JUCE widgets and look-and-feel parts into off-screen images through a StyleSheet, then
 * checks pixels, measured boxes and widget properties, so no window has to be on the desktop.
 * Components go through render, which lends them the look for one snapshot, while direct drawing
 * calls go through drawInto, which starts from a transparent canvas. The resulting images are
 * compared whole with sameImage, reduced to brightness per row with rowMaxima, or sampled at
 * chosen points. Each test builds its own StyleSheet, so a colour changed on one instance does not
 * carry over to the next test.
 */
#include <gtest/gtest.h>

#include "ui/QM_Button.h"
#include "ui/StyleSheet.h"

namespace
{
/** Paints a component with the given look into an image of its size. */
juce::Image render (juce::Component& component, StyleSheet& look)
{
    component.setLookAndFeel (&look);
    // Clipped to the local bounds at scale 1, one image pixel is one component pixel, so tests can
    // use component coordinates directly.
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    // Detaching ends the loan: JUCE expects no component to still refer to a look when that look
    // is destroyed. Properties that the look changed on the component itself stay changed, and
    // some tests read them afterwards.
    component.setLookAndFeel (nullptr);
    return image;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Checking the size first keeps the loops inside both images. It also means that images of
    // different size count as different, so callers must give both components the same size.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** Brightest channel value per row of the image. */
std::vector<int> rowMaxima (const juce::Image& image)
{
    // One entry per row, starting at 0, so a row without any colour stays 0. Alpha is not looked
    // at.
    std::vector<int> maxima ((size_t) image.getHeight(), 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            maxima[(size_t) y] = juce::jmax (maxima[(size_t) y], (int) c.getRed(), (int) c.getGreen(),
                                             (int) c.getBlue());
        }
    return maxima;
}

// The callback runs before this returns, so lambdas may capture the caller's locals by reference.
juce::Image drawInto (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // The last argument clears the image, so untouched pixels have alpha 0. Tests use that to
    // detect drawing outside an area and rounded corners.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}
} // namespace

//==============================================================================
TEST (StyleSheetDrawing, TooltipBoxSitsBelowRightOfTheMouseAndStaysInside)
{
    StyleSheet look;
    const juce::Rectangle<int> screen (0, 0, 1000, 800);
    const juce::String shortTip ("Refresh");
    const juce::String twoLines ("Refresh\nRefresh this preset from the server");
    // 30 repeats of 19 characters give 570 characters, far more than fit on one line of the box.
    const auto longTip = juce::String::repeatedString ("a long description ", 30);

    const auto plain = look.getTooltipBounds (shortTip, { 100, 100 }, screen);
    // The box starts 12 right of and 20 below the pointer: 100 + 12 = 112 and 100 + 20 = 120.
    EXPECT_EQ (plain.getPosition(), juce::Point<int> (112, 120));
    EXPECT_GT (plain.getWidth(), 16);
    EXPECT_GT (plain.getHeight(), 12 + 10);

    const auto titled = look.getTooltipBounds (twoLines, { 100, 100 }, screen);
    EXPECT_EQ (titled.getPosition(), juce::Point<int> (112, 120));
    EXPECT_GT (titled.getHeight(), plain.getHeight() + 10);

    // Text wraps at 400 pixels, the box adds 16.
    const auto wrapped = look.getTooltipBounds (longTip, { 100, 100 }, screen);
    EXPECT_LE (wrapped.getWidth(), 416);
    // The lower limit shows that the text uses nearly the whole wrapping width instead of breaking
    // early.
    EXPECT_GE (wrapped.getWidth(), 380);
    EXPECT_GT (wrapped.getHeight(), 3 * plain.getHeight());

    struct Case
    {
        const char* where;
        juce::Point<int> mouse;
        juce::Rectangle<int> parent;
    };
    // In the first three cases the usual offset would start or push the box outside the parent. In
    // the last one the parent is too small for the box at any position.
    for (const auto& c :
         { Case { "right edge", { 990, 100 }, screen }, Case { "bottom edge", { 100, 795 }, screen },
           Case { "corner", { 999, 799 }, screen }, Case { "tiny parent", { 10, 10 }, { 0, 0, 60, 20 } } })
    {
        SCOPED_TRACE (c.where);
        const auto box = look.getTooltipBounds (twoLines, c.mouse, c.parent);
        EXPECT_TRUE (c.parent.contains (box)) << box.toString();
        // An empty box could lie inside the parent too, so containment alone would not prove that
        // a tip is shown.
        EXPECT_FALSE (box.isEmpty());
    }
    // Unmoved, the box would start at 990 + 12 = 1002, already past the edge. It is pushed back
    // until its right side touches 1000. Likewise 795 + 20 = 815 is pulled up so that the bottom
    // lands on 800.
    EXPECT_EQ (look.getTooltipBounds (twoLines, { 990, 100 }, screen).getRight(), 1000);
    EXPECT_EQ (look.getTooltipBounds (twoLines, { 100, 795 }, screen).getBottom(), 800);
    // Two lines need more than 20 pixels of height, so here the box shrinks to fill the parent
    // exactly.
    EXPECT_EQ (look.getTooltipBounds (twoLines, { 10, 10 }, { 0, 0, 60, 20 }), juce::Rectangle<int> (0, 0, 60, 20));
}

TEST (StyleSheetDrawing, TooltipTitleIsWhiteOverALightGreyDescription)
{
    StyleSheet look;
    const auto paintTip = [&look] (const juce::String& text)
    {
        // The large parent keeps the measured box from being cut, and the tip is then painted at
        // exactly the size the look asked for.
        const auto box = look.getTooltipBounds (text, {}, { 0, 0, 1000, 1000 });
        return drawInto (box.getWidth(), box.getHeight(),
                         [&] (juce::Graphics& g) { look.drawTooltip (g, text, box.getWidth(), box.getHeight()); });
    };

    // The background is dark: text rows are the ones brighter than 0x60.
    const auto titled = rowMaxima (paintTip ("Refresh\nRefresh this preset from the server"));
    int lastWhite = -1;
    // Eight rows at each end are left out so the box's edge is not taken for text. The size
    // becomes an int before the subtraction, so an image of 16 rows or fewer gives an empty loop
    // instead of an unsigned wrap.
    for (int y = 8; y < (int) titled.size() - 8; ++y)
        if (titled[(size_t) y] >= 250)
            lastWhite = y;
    // Fatal, because the description scan below starts from this row and would mean nothing
    // without a title.
    ASSERT_GT (lastWhite, 8) << "no white title";

    int descriptionRows = 0;
    // Starting 3 rows further down skips the soft rows under the title, which may be below 250 yet
    // still brighter than the description's limit of 0xd5.
    for (int y = lastWhite + 3; y < (int) titled.size() - 8; ++y)
    {
        EXPECT_LE (titled[(size_t) y], 0xd5) << "row " << y;
        // The upper limit alone would also pass on blank rows, so rows brighter than 0x80 are
        // counted to prove that a description was drawn.
        descriptionRows += titled[(size_t) y] > 0x80 ? 1 : 0;
    }
    EXPECT_GT (descriptionRows, 4);

    const auto single = rowMaxima (paintTip ("Refresh this preset"));
    EXPECT_GE (*std::max_element (single.begin() + 8, single.end() - 8), 250) << "a one-line tip is white";
}

//==============================================================================
TEST (StyleSheetDrawing, PopupMenuSectionHeaderTextSitsInsetAndAboveTheBottomFifth)
{
    StyleSheet look;
    const juce::Rectangle<int> area (10, 30, 180, 25);
    const auto image = drawInto (220, 80,
                                 [&] (juce::Graphics& g) { look.drawPopupMenuSectionHeader (g, area, "Header"); });

    // Two pixels in from the corner lies left of where the text may begin, so this sample is plain
    // background.
    const auto fill = image.getPixelAt (area.getX() + 2, area.getY() + 2);
    EXPECT_EQ (fill.getAlpha(), 255);
    // Start values outside the 220 x 80 image: the first text pixel replaces them, and right
    // staying at -1 means that no text was found.
    int left = 1000, right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (! area.contains (x, y))
            {
                EXPECT_EQ (pixel.getAlpha(), 0) << x << "," << y;
                continue;
            }
            // Text is whatever differs clearly in brightness from the fill, lighter or darker.
            // Faint edge pixels under the 0.2 threshold do not widen the measured text.
            if (std::abs (pixel.getBrightness() - fill.getBrightness()) > 0.2f)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                bottom = juce::jmax (bottom, y);
            }
        }
    ASSERT_GE (right, 0) << "no header text";
    // The text may begin at x 22 to 24, that is 10 + 12 with 2 pixels of play for the space in
    // front of the first letter.
    EXPECT_GE (left, area.getX() + 12);
    EXPECT_LE (left, area.getX() + 14);
    EXPECT_LT (right, area.getRight() - 4);
    // Bottom-aligned in the upper four fifths (30 + 0.8 x 25 = 50).
    EXPECT_LT (bottom, 50);
    // "Header" has no letters reaching below the baseline, so its last row may lie a few pixels
    // above 50: rows 46 to 49 pass.
    EXPECT_GE (bottom, 46);
}

TEST (StyleSheetDrawing, PopupMenuBackgroundHasRoundedCornersAndAnOutline)
{
    StyleSheet look;
    const auto image = drawInto (120, 200, [&] (juce::Graphics& g) { look.drawPopupMenuBackground (g, 120, 200); });
    // Smoothing can leave a little coverage in a corner pixel, so the limit is below 100 of 255
    // rather than 0.
    for (auto corner : { juce::Point<int> (0, 0), { 119, 0 }, { 0, 199 }, { 119, 199 } })
        EXPECT_LT (image.getPixelAt (corner.x, corner.y).getAlpha(), 100) << corner.toString();
    EXPECT_EQ (image.getPixelAt (60, 100).getAlpha(), 255);
    // The outline colour sits on the edge, not inside.
    EXPECT_NE (image.getPixelAt (60, 0), image.getPixelAt (60, 5));
}

//==============================================================================
TEST (StyleSheetDrawing, TableHeaderTitles)
{
    // "User_Name" and "user_name" differ only in case but get different titles: the first is
    // shortened, the second merely gets a capital letter and keeps its underscore. The empty and
    // one-letter names cover the ends of the string handling.
    const std::pair<const char*, const char*> cases[] = {
        { "User_Name", "User" }, { "name", "Name" }, { "x", "X" },
        { "rating", "Rating" },  { "", "" },         { "user_name", "User_name" },
    };
    for (const auto& [column, title] : cases)
        EXPECT_EQ (StyleSheet::getTableHeaderTitle (column), juce::String (title)) << column;
}

TEST (StyleSheetDrawing, SortedTableColumnShowsAnAccentTriangle)
{
    StyleSheet look;
    // Pure red makes the triangle countable by exact colour.
    look.setColour (StyleSheet::accentColourId, juce::Colour (0xffff0000));
    const auto countRed = [&look] (int flags)
    {
        const auto image = drawInto (120, 24,
                                     [&] (juce::Graphics& g)
                                     {
                                         juce::TableHeaderComponent header;
                                         header.setSize (120, 24);
                                         look.drawTableHeaderColumn (g, header, "User_Name", 1, 120, 24, false, false,
                                                                     flags);
                                     });
        int red = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 120 - 24; x < 120 - 12; ++x)
                red += image.getPixelAt (x, y) == juce::Colour (0xffff0000) ? 1 : 0;
        return red;
    };
    EXPECT_EQ (countRed (0), 0);
    EXPECT_GT (countRed (juce::TableHeaderComponent::sortedForwards), 10);
    EXPECT_GT (countRed (juce::TableHeaderComponent::sortedBackwards), 10);
}

//==============================================================================
TEST (StyleSheetDrawing, PasswordLabelsAlwaysShowStars)
{
    StyleSheet look;
    const auto paintLabel = [&look] (const juce::String& name, const juce::String& text)
    {
        juce::Label label (name, text);
        label.setSize (200, 24);
        return render (label, look);
    };

    struct Case
    {
        const char* name;
        const char* text;
        bool masked;
    };
    // The label's name decides, in any case and also as part of a longer name. Texts that
    // themselves contain the word are included, as they must be masked like the others. The "User"
    // row shows that the comparison can tell text from stars.
    for (const auto& c : { Case { "Password", "hunter2", true }, Case { "new PASSWORD", "abc", true },
                           Case { "password", "mypassword1", true }, Case { "Password", "PassWord", true },
                           Case { "User", "hunter2", false } })
    {
        SCOPED_TRACE (juce::String (c.name) + " / " + c.text);
        const auto shown = paintLabel (c.name, c.text);
        // The reference is an ordinary label holding one star per character, so "hunter2" is
        // compared with seven stars.
        const auto stars = paintLabel ("plain", juce::String::repeatedString ("*", (int) strlen (c.text)));
        EXPECT_EQ (sameImage (shown, stars), c.masked);
    }
}

TEST (StyleSheetDrawing, TooSmallWidgetsShowNoText)
{
    StyleSheet look;
    // Text counts as shown when the widget looks different from an empty twin. Both must have the
    // same size, or the size difference alone would count as text.
    const auto textShows = [&look] (juce::Component& withText, juce::Component& without)
    { return ! sameImage (render (withText, look), render (without, look)); };

    // The two heights sit on either side of the limit: 11 hides the text, 12 shows it.
    for (const auto& [height, shows] : { std::pair<int, bool> { 11, false }, { 12, true } })
    {
        juce::TextButton button ("Go"), empty;
        button.setSize (60, height);
        empty.setSize (60, height);
        EXPECT_EQ (textShows (button, empty), shows) << "button height " << height;
    }
    for (const auto& [width, shows] : { std::pair<int, bool> { 9, false }, { 10, true } })
    {
        juce::Label label ({}, "W"), empty;
        label.setSize (width, 24);
        empty.setSize (width, 24);
        EXPECT_EQ (textShows (label, empty), shows) << "label width " << width;
    }
}

//==============================================================================
TEST (StyleSheetDrawing, BipolarSliderTrackGrowsFromTheCentre)
{
    StyleSheet look;
    const juce::Colour track (0xffff0000), background (0xff0000ff);
    const auto paintAt = [&] (double value)
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange (-1.0, 1.0);
        slider.setValue (value);
        slider.setColour (juce::Slider::trackColourId, track);
        slider.setColour (juce::Slider::backgroundColourId, background);
        slider.setSize (200, 20);
        return render (slider, look);
    };
    const int row = 6; // inside the bar (5..15), above the thumb's grip lines' gradient centre

    const auto atZero = paintAt (0.0);
    for (int x : { 20, 60, 140, 180 })
        EXPECT_EQ (atZero.getPixelAt (x, row), background) << x;
    // Scans the whole image, not just the bar. The assertion is fatal so that a failure reports
    // one pixel instead of up to 4000.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_NE (atZero.getPixelAt (x, y), track) << "a track at zero, " << x << "," << y;

    // 0.5 runs from the centre (100) to three quarters (150); the thumb covers 145..155.
    const auto atHalf = paintAt (0.5);
    for (int x : { 102, 120, 140 })
        EXPECT_EQ (atHalf.getPixelAt (x, row), track) << x;
    // 97 lies just left of the centre and 160 just past the thumb, so a track filled from the left
    // end, or one running beyond the value, would fail here.
    for (int x : { 20, 97, 160, 190 })
        EXPECT_EQ (atHalf.getPixelAt (x, row), background) << x;
}

TEST (StyleSheetDrawing, PaintingSetsTheWidgetsOwnOptions)
{
    StyleSheet look;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setSize (60, 60);
    // The image is dropped: this call is made for what it changes on the knob, which was created
    // with a text box below.
    render (knob, look);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    juce::ComboBox box;
    box.setSize (120, 24);
    render (box, look);
    EXPECT_EQ (box.getJustificationType().getFlags(), juce::Justification::centred);

    juce::Slider disabled (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    disabled.setSize (100, 20);
    disabled.setEnabled (false);
    render (disabled, look);
    // JUCE keeps a component's alpha in 8 bits, so 0.5 comes back slightly off and needs a
    // tolerance.
    EXPECT_NEAR (disabled.getAlpha(), 0.5f, 0.01f);

    EXPECT_EQ (look.getDefaultScrollbarWidth(), 10);
}

//==============================================================================
TEST (StyleSheetDrawing, FrameworkButtonBodiesAreTheParameterButtonsBody)
{
    StyleSheet look;

    // Text and drawable buttons, off and on, each against the shared body drawn alone: the same pixels.
    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        juce::TextButton text;
        juce::DrawableButton drawable ("Desktop", juce::DrawableButton::ImageFitted);
        // The casts give both list entries one type, without which the braced list could not be
        // deduced.
        for (juce::Button* button : { (juce::Button*) &text, (juce::Button*) &drawable })
        {
            button->setSize (80, 30);
            button->setToggleState (on, juce::dontSendNotification);
            // The look is attached by hand here because the body is drawn directly, not through
            // render, and the button should have the same look in both pictures. It is detached
            // again before render attaches it for its own snapshot.
            button->setLookAndFeel (&look);
            const auto body = drawInto (
                80, 30, [&] (juce::Graphics& g) { QM_Button::drawButtonShape (g, *button, false, false, on); });
            button->setLookAndFeel (nullptr);
            EXPECT_TRUE (sameImage (render (*button, look), body)) << button->getName();
            // Without this, two blank images would pass as equal bodies.
            EXPECT_FALSE (sameImage (body, drawInto (80, 30, [] (juce::Graphics&) {}))) << "no body drawn";
        }
    }
}

TEST (StyleSheetDrawing, AlertIconsSitWholeInsideTheAlert)
{
    StyleSheet look;

    // An alert without text: what an icon adds to the plain alert is the icon alone.
    const auto paintAlert = [&look] (juce::MessageBoxIconType type)
    {
        juce::AlertWindow alert ("", "", type);
        // Attached before the button is added, because AlertWindow asks its current look for
        // button sizes while laying out. This is why render, which attaches the look just for the
        // snapshot, is not used.
        alert.setLookAndFeel (&look);
        alert.addButton ("OK", 1);
        auto image = alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f);
        alert.setLookAndFeel (nullptr);
        return image;
    };

    const auto plain = paintAlert (juce::MessageBoxIconType::NoIcon);
    for (auto type : { juce::MessageBoxIconType::InfoIcon, juce::MessageBoxIconType::QuestionIcon,
                       juce::MessageBoxIconType::WarningIcon })
    {
        SCOPED_TRACE ((int) type);
        const auto withIcon = paintAlert (type);
        // Fatal, since the pixel comparison below makes sense only when both alerts have the same
        // size.
        ASSERT_EQ (withIcon.getBounds(), plain.getBounds());

        juce::Rectangle<int> icon;
        for (int y = 0; y < plain.getHeight(); ++y)
            for (int x = 0; x < plain.getWidth(); ++x)
                if (withIcon.getPixelAt (x, y) != plain.getPixelAt (x, y))
                    icon = icon.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : icon.getUnion (juce::Rectangle<int> (x, y, 1, 1));

        ASSERT_FALSE (icon.isEmpty());
        // Clear of the alert's rounded border, in the column left of the text, and as high as wide: not cut.
        EXPECT_GE (icon.getX(), 4) << icon.toString();
        EXPECT_GE (icon.getY(), 4) << icon.toString();
        EXPECT_LE (icon.getRight(), 80) << icon.toString();
        EXPECT_NEAR (icon.getWidth(), icon.getHeight(), 2) << icon.toString();
        // A minimum size keeps a few stray pixels from passing as an icon.
        EXPECT_GE (icon.getWidth(), 30) << icon.toString();
    }
}
