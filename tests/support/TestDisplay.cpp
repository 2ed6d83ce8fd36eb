#include "TestDisplay.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <cstdlib>
#include <dlfcn.h>
#endif

void prepareTestDisplay()
{
#if JUCE_LINUX
    // Without a window manager the server lacks WM_PROTOCOLS and its kin. The framework looks them up
    // without creating them and then sets a window property named by atom 0, which Xlib answers by
    // ending the process. Create them here, on a connection kept open for the whole run so that the
    // server does not reset (and forget them) between clients.
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    if (x11 == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

    if (openDisplay == nullptr || internAtom == nullptr)
        return;

    // The framework installs its forgiving X error handler only in a standalone program and leaves the
    // rest to the host; without one, Xlib ends the process when a request names a window that has just
    // gone (a popup menu closing while the framework asks for its children). Act as the host here.
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
        setErrorHandler ([] (void*, void*) { return 0; });

    static void* const display = openDisplay (nullptr);
    if (display == nullptr)
        return;

    for (const auto* name :
         { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
        internAtom (display, name, 0);
#endif
}
