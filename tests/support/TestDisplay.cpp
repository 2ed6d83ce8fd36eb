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

    static void* const display = openDisplay (nullptr);
    if (display == nullptr)
        return;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE" })
        internAtom (display, name, 0);
   #endif
}
