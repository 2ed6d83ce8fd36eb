// Our way to a bitmap's pixels: every pixel inside is reached at its own address, whatever the format, and a pixel
// outside gives no address, whose use the sanitized build stops at (the framework's own accessor goes unchecked
// there, cmake/sanitizer-ignore.txt).

#include <gtest/gtest.h>

#include "core/shared/PixelAddress.h"

#include <climits>

namespace
{
struct Format
{
    juce::Image::PixelFormat format;
    int width, height;
};

const Format formats[] = {
    { juce::Image::SingleChannel, 7, 5 },
    { juce::Image::RGB, 3, 4 },
    { juce::Image::ARGB, 5, 3 },
};

juce::uint8 valueFor (int x, int y)
{
    return (juce::uint8) (1 + 16 * y + x);
}
} // namespace

TEST (PixelAddress, ReachesEachPixelInsideAtItsOwnPlace)
{
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.format);
        juce::Image image (f.format, f.width, f.height, true, juce::SoftwareImageType());
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                {
                    auto* p = pixelAddress (pixels, x, y);
                    ASSERT_NE (p, nullptr) << x << ", " << y;
                    for (int c = 0; c < pixels.pixelStride; ++c)
                        p[c] = valueFor (x, y);
                    // Opaque, so that the framework's reading back leaves the colour as written.
                    if (f.format == juce::Image::ARGB)
                        p[juce::PixelARGB::indexA] = 255;
                }
        }

        // Read back through the framework: each pixel holds its own value, none was written over by a neighbour.
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
            {
                const auto colour = image.getPixelAt (x, y);
                const auto expected = valueFor (x, y);
                if (f.format == juce::Image::SingleChannel)
                    EXPECT_EQ (colour.getAlpha(), expected) << x << ", " << y;
                else
                    EXPECT_EQ (colour.getGreen(), expected) << x << ", " << y;
            }
    }
}

TEST (PixelAddress, APixelOutsideHasNoAddress)
{
    juce::Image image (juce::Image::RGB, 4, 3, true, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // One past a row's end is the next row's first pixel in memory, which no memory check would notice.
    const struct
    {
        int x, y;
    } outside[] = { { -1, 0 }, { 4, 0 }, { 4, 1 }, { 0, -1 }, { 0, 3 }, { 3, 3 }, { INT_MIN, 0 }, { 0, INT_MAX } };
    for (const auto& at : outside)
        EXPECT_EQ (pixelAddress (pixels, at.x, at.y), nullptr) << at.x << ", " << at.y;

    // The whole bitmap (an area of it starts elsewhere, and its edges are its own).
    const juce::Image::BitmapData area (image, 1, 1, 2, 2, juce::Image::BitmapData::readOnly);
    EXPECT_NE (pixelAddress (area, 1, 1), nullptr);
    EXPECT_EQ (pixelAddress (area, 2, 0), nullptr);
    EXPECT_EQ (pixelAddress (area, -1, 0), nullptr);
}

// A write to a pixel outside, as a loop that runs one step too far makes it, stops the sanitized program in our
// code instead of going into the next row (the undefined-behaviour check names the null pointer; under
// ThreadSanitizer the write itself faults).
TEST (PixelAddressDeathTest, AWriteOutsideIsCaught)
{
    EXPECT_DEATH (
        {
            juce::Image image (juce::Image::SingleChannel, 4, 3, true, juce::SoftwareImageType());
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
            for (int x = 0; x <= pixels.width; ++x)
                *pixelAddress (pixels, x, 0) = 255;
        },
        "null pointer|SEGV");
}
