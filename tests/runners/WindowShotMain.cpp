// Saves what a mapped X11 window shows as a PNG in the test snapshot folder, for tests that start a
// whole program (the standalone window test) and want to look at what it drew.
// Usage: fervane_window_shot <window id> <file name>
// Exit code 0 when the picture was written and shows more than a flat fill; 1 otherwise; 2 on misuse.

#include <cstdio>
#include <cstdlib>
#include <set>

#include <juce_graphics/juce_graphics.h>

#include "support/GuiFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
/** The 8-bit value of one colour channel of a true-colour pixel, given the channel's mask. */
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const auto bits = (mask >> shift);
    return (juce::uint8) (((pixel & mask) >> shift) * 255 / bits);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: fervane_window_shot <window id> <file name>\n");
        return 2;
    }

    const auto window = (Window) std::strtoul (argv[1], nullptr, 0);
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no display\n");
        return 1;
    }

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
    {
        std::fprintf (stderr, "no window %s\n", argv[1]);
        XCloseDisplay (display);
        return 1;
    }

    XImage* shot = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                              AllPlanes, ZPixmap);
    if (shot == nullptr)
    {
        std::fprintf (stderr, "the window's picture could not be read\n");
        XCloseDisplay (display);
        return 1;
    }

    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false, juce::SoftwareImageType());
    std::set<juce::uint32> colours;
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel (shot, x, y);
            const juce::Colour c (channel (pixel, shot->red_mask), channel (pixel, shot->green_mask),
                                  channel (pixel, shot->blue_mask));
            image.setPixelAt (x, y, c);
            if (colours.size() < 1000)
                colours.insert (c.getARGB());
        }

    XDestroyImage (shot);
    XCloseDisplay (display);

    const auto file = snapshotFolder().getChildFile (argv[2]);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::PNGImageFormat png;
    bool written = false;
    if (auto stream = file.createOutputStream())
        written = png.writeImageToStream (image, *stream);

    std::printf ("%s %dx%d, %d colours\n", file.getFullPathName().toRawUTF8(), attributes.width, attributes.height,
                 (int) colours.size());
    // A flat picture means that nothing was drawn into the window.
    return written && colours.size() > 16 ? 0 : 1;
}
