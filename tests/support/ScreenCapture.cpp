/*
 * Reads pixels from the X display and drives its pointer through functions looked up at run time.
 * Each of the two connection types loads its libraries, resolves its symbols and opens the display
 * only when every symbol was found, so a non-null display means that all its function pointers can
 * be called. ScreenReader keeps one connection for many reads, while the free pointer functions
 * each open one for the length of the call. A missing library, symbol or display shows up as an
 * invalid image or as false.
 */
#include "support/ScreenCapture.h"

#include <dlfcn.h>

#include "support/TestSupport.h"

/** The few X calls a read needs, looked up in the library loaded for the reader, and its display. */
struct ScreenReader::Connection
{
    Connection()
    {
        handle = dlopen ("libX11.so.6", RTLD_LAZY);
        if (handle == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay> (dlsym (handle, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (handle, "XCloseDisplay"));
        defaultRootWindow = reinterpret_cast<DefaultRoot> (dlsym (handle, "XDefaultRootWindow"));
        getImage = reinterpret_cast<GetImage> (dlsym (handle, "XGetImage"));
        getPixel = reinterpret_cast<GetPixel> (dlsym (handle, "XGetPixel"));
        destroyImage = reinterpret_cast<DestroyImage> (dlsym (handle, "XDestroyImage"));
        // A null name makes Xlib take the display from the DISPLAY environment variable.
        if (isComplete())
            display = openDisplay (nullptr);
    }

    ~Connection()
    {
        // The display closes first, because closeDisplay points into the library that is unloaded
        // next.
        if (display != nullptr)
            closeDisplay (display);
        if (handle != nullptr)
            dlclose (handle);
    }

    // A copy would close the same display and library a second time.
    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    bool isComplete() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && defaultRootWindow != nullptr && getImage != nullptr
               && getPixel != nullptr && destroyImage != nullptr;
    }

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using DefaultRoot = unsigned long (*) (void*);
    using GetImage = void* (*) (void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
    using GetPixel = unsigned long (*) (void*, int, int);
    using DestroyImage = int (*) (void*);

    void* handle = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    DefaultRoot defaultRootWindow = nullptr;
    GetImage getImage = nullptr;
    GetPixel getPixel = nullptr;
    DestroyImage destroyImage = nullptr;
    void* display = nullptr;
};

ScreenReader::ScreenReader() : connection (std::make_unique<Connection>()) {}

// Defined here, where Connection is a complete type, as the unique_ptr needs that to delete it.
ScreenReader::~ScreenReader() = default;

bool ScreenReader::isValid() const
{
    // The connection object itself exists in every case; its display tells whether opening worked.
    return connection->display != nullptr;
}

juce::Image ScreenReader::read (juce::Rectangle<int> areaInScreenPixels)
{
    const auto area = areaInScreenPixels;
    auto& x11 = *connection;
    auto* display = connection->display;
    if (area.isEmpty() || display == nullptr)
        return {};

    // All bits set asks for every colour plane. The 2 is Xlib's ZPixmap, the format that holds
    // whole pixels; both are spelled out because no X header is included.
    constexpr unsigned long allPlanes = ~0ul;
    constexpr int zPixmap = 2;
    juce::Image image;
    if (auto* shot = x11.getImage (display, x11.defaultRootWindow (display), area.getX(), area.getY(),
                                   (unsigned) area.getWidth(), (unsigned) area.getHeight(), allPlanes, zPixmap))
    {
        // The image is left uncleared because the loops below write every pixel. It stays invalid
        // if the server gave no image.
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = x11.getPixel (shot, x, y);
                // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x336699
                // becomes 0x33, 0x66, 0x99. This expects a display whose pixels are laid out that
                // way.
                image.setPixelAt (x, y,
                                  juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                (juce::uint8) (p & 0xff)));
            }
        // The image belongs to the caller of XGetImage and has to be freed before the next read.
        x11.destroyImage (shot);
    }
    return image;
}

juce::Image readScreenArea (juce::Rectangle<int> areaInScreenPixels)
{
    // Checked before the reader is made, so an empty area costs no display connection.
    if (areaInScreenPixels.isEmpty())
        return {};
    return ScreenReader().read (areaInScreenPixels);
}

namespace
{
/** The X test extension's pointer, through a connection of its own; all null when there is none. */
struct FakePointer
{
    FakePointer()
    {
        x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        xtst = dlopen ("libXtst.so.6", RTLD_LAZY);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
        fakeMotion = reinterpret_cast<FakeMotion> (dlsym (xtst, "XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<FakeButton> (dlsym (xtst, "XTestFakeButtonEvent"));
        // One missing function leaves the display null, and moveTo and button then return false
        // without calling anything.
        if (openDisplay != nullptr && closeDisplay != nullptr && sync != nullptr && fakeMotion != nullptr
            && fakeButton != nullptr)
            display = openDisplay (nullptr);
    }

    ~FakePointer()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (xtst != nullptr)
            dlclose (xtst);
        if (x11 != nullptr)
            dlclose (x11);
    }

    FakePointer (const FakePointer&) = delete;
    FakePointer& operator= (const FakePointer&) = delete;

    /** Screen -1: the pointer's own; delay 0: at once. */
    bool moveTo (juce::Point<int> p)
    {
        const auto done = display != nullptr && fakeMotion (display, -1, p.x, p.y, 0) != 0;
        // Xlib buffers requests, so the sync sends the move and waits until the server has handled
        // it. The 0 keeps events already queued.
        if (display != nullptr)
            sync (display, 0);
        return done;
    }

    /** Button 1 down, then up. */
    bool pressAndRelease() { return button (true) && button (false); }

    /** Button 1 down or up. */
    bool button (bool down)
    {
        // The third argument is 1 for down and 0 for up. The result says that the request was
        // made, not that a window reacted to it.
        const auto done = display != nullptr && fakeButton (display, 1, down ? 1 : 0, 0) != 0;
        if (display != nullptr)
            sync (display, 0);
        return done;
    }

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using Sync = int (*) (void*, int);
    using FakeMotion = int (*) (void*, int, int, int, unsigned long);
    using FakeButton = int (*) (void*, unsigned, int, unsigned long);

    void* x11 = nullptr;
    void* xtst = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    Sync sync = nullptr;
    FakeMotion fakeMotion = nullptr;
    FakeButton fakeButton = nullptr;
    void* display = nullptr;
};
} // namespace

bool moveScreenPointer (juce::Point<int> screenPixel)
{
    FakePointer pointer;
    return pointer.moveTo (screenPixel);
}

bool clickScreenAt (juce::Point<int> screenPixel, int restMs)
{
    FakePointer pointer;
    // A failed move ends the call here, so no click lands wherever the pointer happened to be.
    if (! pointer.moveTo (screenPixel))
        return false;
    // The pointer rests a moment, as a hand's does, before the button goes down; with no rest the button
    // follows before the program has seen the move.
    if (restMs > 0)
        pumpMessageLoop (restMs);
    return pointer.pressAndRelease();
}

bool clickScreenPointer()
{
    FakePointer pointer;
    return pointer.pressAndRelease();
}

bool pressScreenAt (juce::Point<int> screenPixel)
{
    FakePointer pointer;
    // The button goes down only after a successful move. The connection closes on return with the
    // button still down; releaseScreenPointer lifts it through a connection of its own.
    return pointer.moveTo (screenPixel) && pointer.button (true);
}

bool releaseScreenPointer()
{
    FakePointer pointer;
    return pointer.button (false);
}
