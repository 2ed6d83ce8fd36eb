/*
 * Checks the icons a StyleSheet draws: their shape against a table of expected boxes, their
 * colours after a change of scheme, and the variation of the random ones. The table pairs an
 * index, a name and a box with a pointer to a StyleSheet member, so one loop can check the whole
 * set. Colours are set by id first and reach the icons through buildIcons, so the order of those
 * calls matters.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/IconTable.h"
#include "ui/StyleSheet.h"

namespace
{
/** Counts the pixels an icon covers when drawn into a 32 x 32 transparent image. */
int coveredPixels (const juce::DrawablePath& icon)
{
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    {
        // The inner scope ends the Graphics before the pixels are read, so that pending drawing
        // has reached the image.
        juce::Graphics g (image);
        icon.drawWithin (g, { 0.0f, 0.0f, 32.0f, 32.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    int count = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}
} // namespace

TEST (StyleSheetIcons, EveryIconDrawsANonEmptyPathThatSpansItsBox)
{
    StyleSheet look;
    const auto& table = getIconTable();
    // Adding an icon to the table means raising this count too.
    ASSERT_EQ (table.size(), 105u);

    std::set<std::string> names;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& entry = table[i];
        SCOPED_TRACE (juce::String (entry.index) + " " + entry.name);
        EXPECT_EQ (entry.index, (int) i);
        EXPECT_TRUE (names.insert (entry.name).second);

        const auto& icon = look.*(entry.member);
        const auto bounds = icon.getPath().getBounds();
        ASSERT_FALSE (icon.getPath().isEmpty());

        // Inside the box (thin outlines may stick out by a fraction of a unit) and filling most of it.
        EXPECT_TRUE (entry.box.expanded (0.75f).contains (bounds))
            << bounds.toString() << " in " << entry.box.toString();
        // A path that shrank would still lie inside its box, so a minimum is needed as well: a box
        // 100 wide asks for a path at least 50 wide.
        EXPECT_GE (bounds.getWidth(), entry.box.getWidth() * 0.5f) << bounds.toString();
        EXPECT_GE (bounds.getHeight(), entry.box.getHeight() * 0.5f) << bounds.toString();

        EXPECT_GT (coveredPixels (icon), 10);
    }
}

TEST (StyleSheetIcons, SchemeColouredIconsFollowARebuild)
{
    StyleSheet look;
    for (auto text : { juce::Colour (0xe6f0f0f0), juce::Colour (0xff202830) })
    {
        SCOPED_TRACE (text.toDisplayString (true));
        look.setColour (StyleSheet::textColourId, text);
        // contrasting() gives black behind the light text and white behind the dark one, so the
        // share icon's stroke has to change between the two rounds.
        look.setColour (StyleSheet::backgroundColourId, text.contrasting());
        look.buildIcons();

        EXPECT_EQ (look.pauseIcon.getFill().colour, text);
        EXPECT_EQ (look.shareIcon.getStrokeFill().colour, text.contrasting());

        // Filter icons fade out at both ends whatever the scheme.
        for (auto* icon : { &look.lowPassIcon, &look.peakIcon, &look.lsPeakHsIcon })
        {
            const auto fill = icon->getFill();
            ASSERT_TRUE (fill.isGradient());
            ASSERT_EQ (fill.gradient->getNumColours(), 4);
            EXPECT_EQ (fill.gradient->getColour (0).getAlpha(), 0);
            EXPECT_EQ (fill.gradient->getColour (1), text);
            EXPECT_EQ (fill.gradient->getColour (2), text);
            EXPECT_EQ (fill.gradient->getColour (3).getAlpha(), 0);

            const auto stroke = icon->getStrokeFill();
            ASSERT_TRUE (stroke.isGradient());
            ASSERT_EQ (stroke.gradient->getNumColours(), 4);
            EXPECT_EQ (stroke.gradient->getColour (0).getAlpha(), 0);
            // withAlpha replaces the alpha instead of scaling it, so the text colour with alpha
            // 0xe6 and the opaque one both expect 0.33 here.
            EXPECT_EQ (stroke.gradient->getColour (1), text.withAlpha (0.33f));
            EXPECT_EQ (stroke.gradient->getColour (3).getAlpha(), 0);
        }
    }
}

TEST (StyleSheetIcons, RandomDrawingsChangeAtEveryRebuild)
{
    StyleSheet look;
    const auto sliders = look.slidersIcon.getPath().toString();
    const auto noise = look.noiseIcon.getPath().toString();
    look.buildIcons();
    // Four ticks on 16 heights each: a repeat is a 1 in 65536 chance.
    EXPECT_NE (look.slidersIcon.getPath().toString(), sliders);
    EXPECT_NE (look.noiseIcon.getPath().toString(), noise);
    // The random content must not move the extent, which stays 200 x 100 from the origin after a
    // rebuild.
    const auto noiseBox = look.noiseIcon.getPath().getBounds();
    EXPECT_NEAR (noiseBox.getX(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (noiseBox.getY(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (noiseBox.getWidth(), 200.0f, 1.0e-3f);
    EXPECT_NEAR (noiseBox.getHeight(), 100.0f, 1.0e-3f);
}
