/*
 * Fetches the embedded resources by name and proves that JUCE can decode each listed one, not
 * merely that bytes exist. The first test walks a table of names and file names and picks a
 * decoder by the file's extension; the second draws the knob drawings into images of their
 * expected sizes. Both get their bytes from EmbeddedAssets::getData and share no state.
 */
#include <gtest/gtest.h>

#include "ui/EmbeddedAssets.h"

TEST (EmbeddedAssets, EveryResourceLoadsUnderItsName)
{
    struct Resource
    {
        const char* name;
        const char* fileName;
    };

    // The table must list the whole set: the last check compares its length with
    // getResourceNames(), so adding or removing a resource means editing it here too.
    const Resource resources[] = {
        { "PoppinsSemiBold_ttf", "Poppins-SemiBold.ttf" },
        { "PoppinsSemiBoldItalic_ttf", "Poppins-SemiBoldItalic.ttf" },
        { "knob_track_svg", "knob_track.svg" },
        { "knob_svg", "knob.svg" },
        { "knob_highlights_svg", "knob_highlights.svg" },
        { "knob_highlights_rot_svg", "knob_highlights_rot.svg" },
        { "Quillmere_Logo_png", "Quillmere_Logo.png" },
        { "gmail_logo_jpg", "gmail_logo.jpg" },
    };

    for (const auto& r : resources)
    {
        SCOPED_TRACE (r.name);
        const auto data = EmbeddedAssets::getData (r.name);
        // An assertion, not an expectation: empty data ends the test here, before a decoder is
        // handed nothing.
        ASSERT_GT (data.getSize(), 0u);
        EXPECT_EQ (EmbeddedAssets::getFileName (r.name), r.fileName);

        const juce::String fileName (r.fileName);
        if (fileName.endsWith (".ttf"))
        {
            auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
            ASSERT_NE (face, nullptr);
            EXPECT_EQ (face->getName(), "Poppins");
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face->getGlyphPositions ("Drive 5", glyphs, offsets);
            // One glyph for each of the seven characters, the space included. The first is the
            // "D", which must have an outline; a space would have none.
            ASSERT_EQ (glyphs.size(), 7);
            juce::Path outline;
            face->getOutlineForGlyph (glyphs[0], outline);
            EXPECT_FALSE (outline.isEmpty());
        }
        else if (fileName.endsWith (".svg"))
        {
            auto drawable = juce::Drawable::createFromImageData (data.getData(), data.getSize());
            ASSERT_NE (drawable, nullptr);
            EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
            EXPECT_FALSE (drawable->getOutlineAsPath().isEmpty());
        }
        else
        {
            const auto image = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
            ASSERT_TRUE (image.isValid());
            const auto side = fileName.endsWith (".png") ? 300 : 1920;
            EXPECT_EQ (image.getWidth(), side);
            EXPECT_EQ (image.getHeight(), side);
        }
    }

    // An unknown name gives an empty block, which callers can tell by its size.
    EXPECT_EQ (EmbeddedAssets::getData ("no_such_file").getSize(), 0u);
    EXPECT_EQ (EmbeddedAssets::getResourceNames().size(), (int) std::size (resources));
}

TEST (EmbeddedAssets, KnobImagesHaveTheirSizes)
{
    const std::pair<const char*, juce::Rectangle<float>> boxes[] = {
        { "knob_track_svg", { 0.0f, 0.0f, 161.0f, 160.0f } },
        { "knob_svg", { 0.0f, 0.0f, 133.0f, 133.0f } },
        { "knob_highlights_svg", { 0.0f, 0.0f, 133.0f, 133.0f } },
        { "knob_highlights_rot_svg", { 0.0f, 0.0f, 133.0f, 133.0f } },
    };

    for (const auto& [name, box] : boxes)
    {
        SCOPED_TRACE (name);
        const auto data = EmbeddedAssets::getData (name);
        auto drawable = juce::Drawable::createFromImageData (data.getData(), data.getSize());
        ASSERT_NE (drawable, nullptr);
        // Drawn into its box: something visible inside, nothing outside.
        juce::Image image (juce::Image::ARGB, (int) box.getWidth(), (int) box.getHeight(), true);
        {
            juce::Graphics g (image);
            drawable->draw (g, 1.0f);
        }
        // Any alpha above zero counts. Of the 17689 pixels in a 133 x 133 box only 101 need be
        // touched, so sparse drawings pass too.
        int visible = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                visible += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (visible, 100);
        // The image clips whatever lies outside it, so overflow is found from the drawable's
        // bounds, with one unit of slack on each side.
        EXPECT_TRUE (box.expanded (1.0f).contains (drawable->getDrawableBounds()));
    }
}
