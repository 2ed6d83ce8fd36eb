#include "support/ScreenCapture.h"

#include <dlfcn.h>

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
        if (isComplete())
            display = openDisplay (nullptr);
    }

    ~Connection()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (handle != nullptr)
            dlclose (handle);
    }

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

ScreenReader::~ScreenReader() = default;

bool ScreenReader::isValid() const
{
    return connection->display != nullptr;
}

juce::Image ScreenReader::read (juce::Rectangle<int> areaInScreenPixels)
{
    const auto area = areaInScreenPixels;
    auto& x11 = *connection;
    auto* display = connection->display;
    if (area.isEmpty() || display == nullptr)
        return {};

    constexpr unsigned long allPlanes = ~0ul;
    constexpr int zPixmap = 2;
    juce::Image image;
    if (auto* shot = x11.getImage (display, x11.defaultRootWindow (display), area.getX(), area.getY(),
                                   (unsigned) area.getWidth(), (unsigned) area.getHeight(), allPlanes, zPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = x11.getPixel (shot, x, y);
                image.setPixelAt (x, y,
                                  juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                (juce::uint8) (p & 0xff)));
            }
        x11.destroyImage (shot);
    }
    return image;
}

juce::Image readScreenArea (juce::Rectangle<int> areaInScreenPixels)
{
    if (areaInScreenPixels.isEmpty())
        return {};
    return ScreenReader().read (areaInScreenPixels);
}
