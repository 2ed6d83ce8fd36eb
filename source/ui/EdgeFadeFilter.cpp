/*
 * Multiplies an image by a soft-edged mask so that its borders fade out. applyEffect asks
 * getMaskFor for a mask of the image's size, scales a copy of the pixels by it and draws the copy.
 * The mask is stretched from one source image kept in MySharedData, which is created on first
 * need.
 */
#include "ui/EdgeFadeFilter.h"

#include "core/shared/MySharedData.h"
#include "core/shared/PixelAddress.h"

EdgeFadeFilter::EdgeFadeFilter (float proportion)
    : fadeProportion (proportion), sharedData (MySharedData::getInstance())
{
}

EdgeFadeFilter::~EdgeFadeFilter() = default;

const juce::Image& EdgeFadeFilter::getMaskFor (int w, int h)
{
    // The key is the requested size, not the mask's own, which is raised to at least 1 by 1 for an
    // empty image.
    if (mask.isValid() && w == maskWidth && h == maskHeight && fadeProportion == maskFade)
        return mask;

    maskWidth = w;
    maskHeight = h;
    maskFade = fadeProportion;
    mask = juce::Image (juce::Image::SingleChannel, juce::jmax (1, w), juce::jmax (1, h), true);

    if (! sharedData->edgeFadeMask.isValid())
        sharedData->edgeFadeMask = MySharedData::makeEdgeFadeMask();

    const auto& source = sharedData->edgeFadeMask;
    // One border width serves all four sides: a 200 by 100 image at 0.1 gives min (20, 10, 40) =
    // 10, leaving 180 by 80 inside.
    const auto e = juce::jmin ((int) ((float) w * fadeProportion), (int) ((float) h * fadeProportion), 40);
    const auto innerW = w - 2 * e, innerH = h - 2 * e;

    juce::Graphics g (mask);
    g.setColour (juce::Colours::white);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto slice = [&] (int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
    {
        // An image too small for a border gives e = 0, so only the centre slice is drawn.
        if (dw > 0 && dh > 0)
            g.drawImage (source, dx, dy, dw, dh, sx, sy, sw, sh, true);
    };

    slice (0, 0, e, e, 0, 0, 16, 16);
    slice (w - e, 0, e, e, 112, 0, 16, 16);
    slice (0, h - e, e, e, 0, 112, 16, 16);
    slice (w - e, h - e, e, e, 112, 112, 16, 16);
    slice (e, 0, innerW, e, 16, 0, 96, 16);
    slice (e, h - e, innerW, e, 16, 112, 96, 16);
    slice (0, e, e, innerH, 0, 16, 16, 96);
    slice (w - e, e, e, innerH, 112, 16, 16, 96);
    slice (e, e, innerW, innerH, 16, 16, 96, 96);
    return mask;
}

void EdgeFadeFilter::applyEffect (juce::Image& image, juce::Graphics& destContext, float, float)
{
    const auto w = image.getWidth(), h = image.getHeight();
    const auto& fade = getMaskFor (w, h);

    auto copy = image.createCopy();
    {
        const juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData maskBytes (fade, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const int m = *pixelAddress (maskBytes, x, y);
                if (m == 255)
                    continue;

                auto* p = pixelAddress (pixels, x, y);
                // Alpha is scaled along with the colours: at m = 128 a value of 200 becomes (129 *
                // 200) >> 8 = 100.
                for (int c = 0; c < pixels.pixelStride; ++c)
                    p[c] = m == 0 ? (juce::uint8) 0 : (juce::uint8) (((m + 1) * p[c]) >> 8);
            }
        }
    }

    destContext.drawImageAt (copy, 0, 0);
}
