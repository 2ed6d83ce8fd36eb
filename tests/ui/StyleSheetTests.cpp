/*
 * Checks the colours, fonts and installation of StyleSheet. buildPalette turns one seed colour
 * into an indexed palette and setColourScheme spreads it over colour ids and scheme slots, so the
 * tests first work out palette entries from the seed by hand and then compare ids and slots with
 * the palette. Seeds of brightness 0.5 or more take one branch and darker ones another; the shared
 * seed list covers both and the limit itself. The later tests cover typefaces, font sizes and the
 * default look, which is installed on the message thread even when another thread asks for it.
 */
#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <thread>

namespace
{
// Allows two 8-bit steps of difference per channel (2 / 255 = 0.0078) but not three (3 / 255 =
// 0.0118).
constexpr float tolerance = 0.01f;

/** How far a saturation or hue read back from an 8-bit colour may stray: dark colours have few levels. */
float quantisedTolerance (juce::Colour c)
{
    // The allowance grows as the colour gets darker: about 0.016 at brightness 1 and 0.055 at
    // brightness 0.13. The floor of 0.05 caps it at about 0.128 and keeps black from dividing by
    // zero.
    return tolerance + 1.5f / (255.0f * juce::jmax (c.getBrightness(), 0.05f));
}

float hueDistance (float a, float b)
{
    // Hue is a circle from 0 to 1, so the shorter way round counts: 0.98 and 0.02 differ by 0.96
    // directly but by 0.04 across the wrap.
    const auto d = std::abs (a - b);
    return juce::jmin (d, 1.0f - d);
}

void expectSameColour (juce::Colour actual, juce::Colour expected, const std::string& what)
{
    EXPECT_NEAR (actual.getFloatRed(), expected.getFloatRed(), tolerance) << what;
    EXPECT_NEAR (actual.getFloatGreen(), expected.getFloatGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getFloatBlue(), expected.getFloatBlue(), tolerance) << what;
    EXPECT_NEAR (actual.getFloatAlpha(), expected.getFloatAlpha(), tolerance) << what;
}

struct SeedCase
{
    const char* name;
    juce::Colour seed;
};

// The cases cover both branches and their limit, a seed without saturation, and one with alpha
// below 1. A new palette rule that treats some seeds differently needs a row here, as both the
// palette test and the scheme test run through this list.
const SeedCase seedCases[] = {
    { "default", StyleSheet::getDefaultSeed() },
    { "sky blue", juce::Colour (0xff87ceeb) },
    { "grey", juce::Colour (0xff808080) },
    { "brightness exactly 0.5", juce::Colour::fromHSV (0.3f, 0.6f, 0.5f, 1.0f) },
    { "dark red", juce::Colour (0xff600000) },
    { "translucent green", juce::Colour (0x4000c000) },
};
} // namespace

TEST (StyleSheet, PaletteFromSeedFollowsTheBranchOfItsBrightness)
{
    for (const auto& c : seedCases)
    {
        SCOPED_TRACE (c.name);
        const auto p = StyleSheet::buildPalette (c.seed);
        const auto v = c.seed.getBrightness(), s = c.seed.getSaturation();
        const auto light = v >= 0.5f;

        // The palette drops the seed's transparency: the translucent green 0x4000c000 must come
        // back as 0xff00c000.
        EXPECT_EQ (p[0], c.seed.withAlpha (1.0f));
        EXPECT_EQ (p[1], p[0]);

        // Background and plot colours: the branch's brightness, saturation 0.6 S, hue + 0.04.
        const auto background = light ? (v - 0.5f) * 0.33f + 0.5f : v * 0.3f + 0.1f;
        // Dark red has brightness 96 / 255 = 0.376 and gives 0.376 * 0.3 + 0.1 = 0.213; sky blue
        // has 235 / 255 = 0.922 and gives 0.422 * 0.33 + 0.5 = 0.639.
        EXPECT_NEAR (p[2].getBrightness(), background, tolerance);
        EXPECT_NEAR (p[2].getSaturation(), 0.6f * s, quantisedTolerance (p[2]));
        EXPECT_NEAR (p[3].getBrightness(), light ? 0.3f * background : p[2].darker (0.25f).getBrightness(), tolerance);
        // s * v is the spread between the largest and smallest channel. When it is small, rounding
        // to 8 bits makes the hue unreliable, and a grey has no real hue at all, so such seeds
        // skip the hue check.
        if (s * v > 0.2f)
        {
            EXPECT_NEAR (hueDistance (p[2].getHue(), c.seed.getHue()), 0.04f, tolerance);
        }

        // Panels and widget fill go darker from the background on light seeds, brighter on dark ones.
        EXPECT_EQ (light, p[5].getBrightness() < p[4].getBrightness()) << "P4 " << p[4].getBrightness();
        EXPECT_EQ (light, p[4].getBrightness() < p[2].getBrightness());
        EXPECT_NEAR (p[5].getSaturation(), 0.8f * s, quantisedTolerance (p[5]));
        EXPECT_NEAR (p[6].getSaturation(), s, quantisedTolerance (p[6]));

        // Text: near white, 90 % opaque, the same in both text slots.
        EXPECT_EQ (p[8], p[9]);
        EXPECT_NEAR (p[8].getFloatAlpha(), 0.9f, tolerance);
        EXPECT_GT (p[8].getLightness(), 0.9f);

        // Accent: the complementary hue at brightness 0.8 mixed 15 % with goldenrod.
        const auto accent = c.seed.withAlpha (1.0f)
                                .withRotatedHue (0.5f)
                                .withSaturation (juce::jlimit (0.5f, 1.0f, s))
                                .withBrightness (0.8f);
        // The clamp in the accent lifts weak seeds: sky blue has saturation 100 / 235 = 0.43 and
        // is raised to 0.5, while dark red keeps its 1.0.
        expectSameColour (p[7], accent.interpolatedWith (juce::Colour (0xffdaa520), 0.15f), "accent");

        // P10 to P12 step from the text colour towards the accent in quarters, so a change to
        // either end moves all three.
        expectSameColour (p[10], p[8].interpolatedWith (p[7], 0.25f), "P10");
        expectSameColour (p[11], p[8].interpolatedWith (p[7], 0.5f), "P11");
        expectSameColour (p[12], p[8].interpolatedWith (p[7], 0.75f), "P12");
        EXPECT_EQ (p[13], p[8]);
        EXPECT_EQ (p[14], p[5]);
    }
}

TEST (StyleSheet, EdgeSeedsOfThePalette)
{
    // Brightness exactly 0.5 is a light seed: the background keeps brightness 0.5.
    EXPECT_NEAR (StyleSheet::buildPalette (juce::Colour::fromHSV (0.3f, 0.6f, 0.5f, 1.0f))[2].getBrightness(), 0.5f,
                 tolerance);

    // A grey seed gives grey panels and an accent of saturation 0.5 before the goldenrod mix (grey has
    // hue 0, and turning it keeps it grey, so the accent's hue is 0).
    const auto grey = StyleSheet::buildPalette (juce::Colour (0xff808080));
    for (int i = 2; i <= 6; ++i)
        EXPECT_NEAR (grey[(size_t) i].getSaturation(), 0.0f, tolerance) << "P" << i;
    // The unmixed accent is (204, 102, 102); 15 % of goldenrod (218, 165, 32) brings it to about
    // (206, 111, 92).
    expectSameColour (
        grey[7], juce::Colour::fromHSV (0.0f, 0.5f, 0.8f, 1.0f).interpolatedWith (juce::Colour (0xffdaa520), 0.15f),
        "grey accent");

    // The default seed: a dark scheme with a background of brightness about 0.13, near-white text and
    // an accent from the orange side.
    const auto def = StyleSheet::buildPalette (StyleSheet::getDefaultSeed());
    // On the dark branch 0.3 * v + 0.1 = 0.13 means a seed brightness of about 0.1.
    EXPECT_NEAR (def[2].getBrightness(), 0.13f, tolerance);
    EXPECT_GT (def[8].getBrightness(), 0.9f);
    EXPECT_LT (def[7].getHue(), 0.15f);
    // A neutral grey reads as hue 0 and would pass the hue check above, so red must also exceed
    // blue.
    EXPECT_GT (def[7].getRed(), def[7].getBlue());
}

TEST (StyleSheet, SchemeSetsOwnIdsFrameworkIdsAndSchemeSlots)
{
    // One sheet goes through all the seeds, so an id that setColourScheme failed to update would
    // still hold the previous seed's colour and fail.
    StyleSheet sheet;

    for (const auto& c : seedCases)
    {
        SCOPED_TRACE (c.name);
        sheet.setColourScheme (c.seed);
        const auto& p = sheet.getPalette();
        EXPECT_EQ (p, StyleSheet::buildPalette (c.seed));

        // Most expected values come from the palette just set; the plain colours such as red and
        // grey must stay the same for every seed. The hyperlink entry reads the sheet itself, so
        // it only ties that id to the lavender one, whose value has its own row.
        const std::pair<int, juce::Colour> ids[] = {
            { StyleSheet::backgroundColourId, p[2] },
            { StyleSheet::panelColourId, p[4] },
            { StyleSheet::outlineColourId, p[6] },
            { StyleSheet::accentColourId, p[7] },
            { StyleSheet::textColourId, p[8] },
            { StyleSheet::secondaryTextColourId, p[8] },
            { StyleSheet::textAccentMix25ColourId, p[10] },
            { StyleSheet::textAccentMix50ColourId, p[11] },
            { StyleSheet::textAccentMix75ColourId, p[12] },
            { StyleSheet::panelDarkColourId, p[4].darker (0.4f) },
            { StyleSheet::widgetFillColourId, p[5] },
            { StyleSheet::seedColourId, p[1] },
            { StyleSheet::lavenderTextColourId, juce::Colour (0xffaaaaee).interpolatedWith (p[8], 0.3f) },
            { StyleSheet::redColourId, juce::Colour (0xffff0000) },
            { StyleSheet::greenColourId, juce::Colour (0xff008000) },
            { StyleSheet::blueColourId, juce::Colour (0xff0000ff) },
            { StyleSheet::greyColourId, juce::Colour (0xff808080) },
            { StyleSheet::yellowColourId, juce::Colour (0xffffff00) },
            { StyleSheet::lightBlueColourId, juce::Colour (0xffadd8e6) },
            { StyleSheet::orangeRedColourId, juce::Colour (0xffff4500) },
            { StyleSheet::highlightColourId, p[10].withAlpha (0.15f) },
            { StyleSheet::tintColourId, p[11].withLightness (0.9f) },
            { StyleSheet::whiteColourId, juce::Colour (0xffffffff) },
            { StyleSheet::deepShadeColourId, p[3] },
            // A sample of the framework widget ids.
            { juce::ResizableWindow::backgroundColourId, p[5] },
            { juce::ComboBox::backgroundColourId, p[3].withAlpha (0.75f) },
            { juce::TreeView::evenItemsColourId, p[4].withRotatedHue (-0.02f) },
            { juce::Slider::textBoxOutlineColourId, p[5].darker (0.4f).withAlpha (0.85f) },
            { juce::PopupMenu::highlightedBackgroundColourId, p[6].withAlpha (0.5f) },
            { juce::ScrollBar::trackColourId, juce::Colours::transparentBlack },
            { juce::HyperlinkButton::textColourId, sheet.findColour (StyleSheet::lavenderTextColourId) },
        };

        for (const auto& [id, expected] : ids)
            EXPECT_EQ (sheet.findColour (id), expected) << "id 0x" << juce::String::toHexString (id);

        // Scheme slots: backgrounds from the palette; text, fill and menu background fixed.
        auto& scheme = sheet.getCurrentColourScheme();
        using Scheme = juce::LookAndFeel_V4::ColourScheme;
        // The slots are stored apart from the colour ids, and setColour does not touch them, so
        // they need checks of their own.
        EXPECT_EQ (scheme.getUIColour (Scheme::windowBackground), p[2]);
        EXPECT_EQ (scheme.getUIColour (Scheme::widgetBackground), p[2]);
        EXPECT_EQ (scheme.getUIColour (Scheme::menuText), p[8]);
        EXPECT_EQ (scheme.getUIColour (Scheme::defaultText), juce::Colour (0xffffff00));
        EXPECT_EQ (scheme.getUIColour (Scheme::defaultFill), juce::Colour (0xff008000));
        EXPECT_EQ (scheme.getUIColour (Scheme::menuBackground), juce::Colour (0xff008000));
    }
}

TEST (StyleSheet, AllTextIsSetInTheEmbeddedTypefacePair)
{
    StyleSheet sheet;

    // The four requests vary the family name and the style. The family must make no difference;
    // only italic or oblique selects the second face, and bold has no face of its own.
    const auto regular = sheet.getTypefaceForFont (juce::Font ("Arial", 12.0f, juce::Font::plain));
    const auto italic = sheet.getTypefaceForFont (juce::Font ("Courier", 12.0f, juce::Font::italic));
    const auto boldItalic = sheet.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold | juce::Font::italic));
    const auto oblique = sheet.getTypefaceForFont (juce::Font ("Sans", "Oblique", 12.0f));

    ASSERT_NE (regular, nullptr);
    ASSERT_NE (italic, nullptr);
    EXPECT_EQ (regular->getName(), "Poppins");
    EXPECT_EQ (italic->getName(), "Poppins");
    // Both faces report the same family name, so only the pointers can tell them apart.
    EXPECT_NE (regular, italic);
    EXPECT_EQ (boldItalic, italic);
    EXPECT_EQ (oblique, italic);

    // Both faces have glyphs.
    for (auto face : { regular, italic })
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions ("Fervane 5", glyphs, offsets);
        // "Fervane 5" has nine characters including the space, and each must give one glyph. The
        // outline check uses the first glyph, the F, because a space has nothing to draw.
        ASSERT_EQ (glyphs.size(), 9);
        juce::Path outline;
        EXPECT_TRUE (face->getOutlineForGlyph (glyphs[0], outline));
        EXPECT_FALSE (outline.isEmpty());
        EXPECT_GT (face->getStringWidth ("Fervane"), 0.0f);
    }

    // One pair per process while a sheet holds it.
    StyleSheet second;
    // Compares pointers, not names: a second sheet must share the loaded face instead of loading
    // another copy.
    EXPECT_EQ (second.getTypefaceForFont (juce::Font (12.0f)), regular);

    // Fonts made anywhere (here: another family) resolve to the embedded face once the default
    // look-and-feel is installed.
    auto shared = MySharedData::getInstance();
    ASSERT_NE (StyleSheet::getInstalled(), nullptr);
    EXPECT_EQ (juce::Font ("Arial", 14.0f, juce::Font::plain).getTypefacePtr()->getName(), "Poppins");
}

TEST (StyleSheet, FontsOfTheLook)
{
    StyleSheet sheet;

    const auto small = makeFont (12.0f);
    EXPECT_FLOAT_EQ (small.getHeight(), 12.0f);
    // The kerning factor is a share of the font height, so at height 12 it adds 0.075 * 12 = 0.9
    // units between characters.
    EXPECT_FLOAT_EQ (small.getExtraKerningFactor(), 0.075f);
    EXPECT_TRUE (makeFont (18.0f, juce::Font::bold, 0.0f).isBold());

    EXPECT_EQ (sheet.getPopupMenuFont(), small);
    juce::Label label;
    juce::ComboBox box;
    EXPECT_EQ (sheet.getLabelFont (label), small);
    EXPECT_EQ (sheet.getComboBoxFont (box), small);

    juce::TextButton button;
    // The text does not grow in step with the button: doubling the height from 20 to 40 raises the
    // font only from 14 to 16.
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 20).getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (sheet.getTextButtonFont (button, 40).getHeight(), 16.0f);
    EXPECT_EQ (sheet.getDefaultScrollbarWidth(), 10);
}

TEST (StyleSheet, AnInstallFromAnotherThreadRunsOnTheMessageThread)
{
    auto data = MySharedData::getInstance();
    auto* installed = StyleSheet::getInstalled();
    ASSERT_NE (installed, nullptr);

    // Putting another look in place makes the later install visible, as the default has to change
    // back from this one.
    juce::LookAndFeel_V4 other;
    juce::LookAndFeel::setDefaultLookAndFeel (&other);

    std::thread worker ([] { installStyleSheet(); });
    worker.join();
    // join() waits for the worker but runs no messages on this thread, so a posted install cannot
    // have happened yet. The pumping below gives it the chance to run.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &other) << "posted, not done on the worker";
    EXPECT_TRUE (pumpMessageLoopUntil ([installed] { return StyleSheet::getInstalled() == installed; }));

    // Reached when the install never arrived: the default must not go on pointing at the local
    // look once this test returns. Passing nullptr restores the framework's own default.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &other)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
