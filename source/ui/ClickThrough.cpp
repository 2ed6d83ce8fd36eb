#include "ui/ClickThrough.h"

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

bool letClicksThrough (juce::Component& windowOnDesktop)
{
    auto* peer = windowOnDesktop.getPeer();
    if (peer == nullptr || &peer->getComponent() != &windowOnDesktop)
        return false;

#if JUCE_LINUX || JUCE_BSD
    // Our own connection: the framework's display is internal to it. Shapes belong to the server's window,
    // so the change holds after the connection closes.
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    auto* xext = dlopen ("libXext.so.6", RTLD_LAZY);
    bool done = false;

    if (x11 != nullptr && xext != nullptr)
    {
        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        using Sync = int (*) (void*, int);
        using ShapeRectangles = void (*) (void*, unsigned long, int, int, int, void*, int, int, int);
        using QueryShape = int (*) (void*, int*, int*);
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        const auto sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
        const auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler"));
        const auto queryShape = reinterpret_cast<QueryShape> (dlsym (xext, "XShapeQueryExtension"));
        const auto shapeRectangles = reinterpret_cast<ShapeRectangles> (dlsym (xext, "XShapeCombineRectangles"));

        if (openDisplay != nullptr && closeDisplay != nullptr && sync != nullptr && setErrorHandler != nullptr
            && queryShape != nullptr && shapeRectangles != nullptr)
        {
            if (auto* display = openDisplay (nullptr))
            {
                int eventBase = 0, errorBase = 0;
                if (queryShape (display, &eventBase, &errorBase) != 0)
                {
                    // An error here (the window gone meanwhile) must not end the program, as Xlib's default
                    // handler would; the framework's handler is back once the request is through.
                    const auto previous = setErrorHandler ([] (void*, void*) { return 0; });
                    // ShapeInput (2) set (0) to no rectangles: the window takes no pointer input at all.
                    constexpr int shapeInput = 2, shapeSet = 0, unsorted = 0;
                    const auto window = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
                    shapeRectangles (display, window, shapeInput, 0, 0, nullptr, 0, shapeSet, unsorted);
                    sync (display, 0);
                    setErrorHandler (previous);
                    done = true;
                }
                closeDisplay (display);
            }
        }
    }

    if (xext != nullptr)
        dlclose (xext);
    if (x11 != nullptr)
        dlclose (x11);
    return done;
#else
    return (peer->getStyleFlags() & juce::ComponentPeer::windowIgnoresMouseClicks) != 0;
#endif
}
