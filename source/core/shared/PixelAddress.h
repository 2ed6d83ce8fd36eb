#pragma once

#include <cstddef>

#include <juce_graphics/juce_graphics.h>

/** The address of pixel (x, y) of a bitmap, or nullptr when (x, y) lies outside it. Our code reaches pixels
    through this, never through the framework's Image::BitmapData::getPixelPointer: the sanitized build leaves
    that accessor unchecked for the framework's own callers (cmake/sanitizer-ignore.txt), and an inline
    function left unchecked is unchecked for every caller. Here the offsets are checked against the bitmap and
    the address is worked out in our own code, where the sanitizers see it: a pixel outside gives nullptr,
    whose use they stop at. */
inline juce::uint8* pixelAddress (const juce::Image::BitmapData& bitmap, int x, int y) noexcept
{
    if (! juce::isPositiveAndBelow (x, bitmap.width) || ! juce::isPositiveAndBelow (y, bitmap.height))
    {
        jassertfalse;
        return nullptr;
    }

    return bitmap.data + (std::ptrdiff_t) y * bitmap.lineStride + (std::ptrdiff_t) x * bitmap.pixelStride;
}
