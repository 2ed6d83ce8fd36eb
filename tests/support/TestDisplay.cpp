#include "TestDisplay.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace
{
/** The settings a desktop's settings daemon publishes (XSETTINGS, little-endian): the theme's name and the
    window scale. */
std::vector<unsigned char> desktopSettings()
{
    std::vector<unsigned char> bytes;
    const auto card16 = [&] (std::uint16_t v)
    {
        bytes.push_back ((unsigned char) (v & 0xff));
        bytes.push_back ((unsigned char) (v >> 8));
    };
    const auto card32 = [&] (std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back ((unsigned char) ((v >> shift) & 0xff));
    };
    // A text's bytes, padded to a multiple of four (its length goes before it, in a field of the caller's).
    const auto padded = [&] (const char* text)
    {
        const auto length = std::strlen (text);
        bytes.insert (bytes.end(), text, text + length);
        bytes.resize (bytes.size() + ((4 - length % 4) % 4), 0);
    };
    const auto setting = [&] (unsigned char type, const char* name)
    {
        bytes.push_back (type);
        bytes.push_back (0);
        card16 ((std::uint16_t) std::strlen (name));
        padded (name);
        card32 (1); // the setting's serial
    };
    enum : unsigned char
    {
        integerSetting = 0,
        stringSetting = 1
    };

    bytes.push_back (0); // LSBFirst
    bytes.resize (4, 0);
    card32 (1); // serial
    card32 (2); // settings
    const char* const theme = "Adwaita";
    setting (stringSetting, "Net/ThemeName");
    card32 ((std::uint32_t) std::strlen (theme));
    padded (theme);
    setting (integerSetting, "Gdk/WindowScalingFactor");
    card32 (1);
    return bytes;
}
} // namespace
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

    // Nor is there a desktop's settings daemon, so the framework asks for the theme and the window scale by
    // starting gsettings: a fork of the whole sanitized process at each start and display update, which then
    // pays a page fault for every page it writes (half of a hosting test's faults), and a child that can hang.
    // This connection publishes what a desktop's daemon would, for this process's own connection to read.
    using Window = unsigned long;
    using RootWindow = Window (*) (void*);
    using CreateSimpleWindow = Window (*) (void*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                                           unsigned long);
    using ChangeProperty = int (*) (void*, Window, unsigned long, unsigned long, int, int, const unsigned char*, int);
    using SetSelectionOwner = int (*) (void*, unsigned long, Window, unsigned long);
    using Sync = int (*) (void*, int);
    auto rootWindow = reinterpret_cast<RootWindow> (dlsym (x11, "XDefaultRootWindow"));
    auto createWindow = reinterpret_cast<CreateSimpleWindow> (dlsym (x11, "XCreateSimpleWindow"));
    auto changeProperty = reinterpret_cast<ChangeProperty> (dlsym (x11, "XChangeProperty"));
    auto setSelectionOwner = reinterpret_cast<SetSelectionOwner> (dlsym (x11, "XSetSelectionOwner"));
    auto sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
    if (rootWindow == nullptr || createWindow == nullptr || changeProperty == nullptr || setSelectionOwner == nullptr
        || sync == nullptr)
        return;

    // Taken even where another process of the shared server holds it: the window read must live as long as
    // this process.
    const auto settingsAtom = internAtom (display, "_XSETTINGS_SETTINGS", 0);
    const auto window = createWindow (display, rootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    const auto settings = desktopSettings();
    changeProperty (display, window, settingsAtom, settingsAtom, 8, 0 /* PropModeReplace */, settings.data(),
                    (int) settings.size());
    setSelectionOwner (display, internAtom (display, "_XSETTINGS_S0", 0), window, 0 /* CurrentTime */);
    sync (display, 0);
#endif
}
