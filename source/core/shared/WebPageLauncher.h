#pragma once

#include <functional>
#include <juce_core/juce_core.h>

/*  The one way the program opens a web page in the user's browser. Only http and https addresses with
    a host are opened; anything else (file:, javascript:, a bare path) is refused. On Linux the page
    goes to "xdg-open" as a single argument of a process started without a shell, so no character of
    the address is ever interpreted; the process is detached and reaped by the system. Tests replace
    the opener to capture what would have been opened. Any thread.
*/
namespace WebPageLauncher
{
/** Receives an address that passed the checks; true when the page was handed to a browser. */
using Opener = std::function<bool (const juce::String& address)>;

/** True for an http or https address with a host. */
bool isOpenable (const juce::String& address);

/** Opens an openable address through the installed opener; false (and nothing started) otherwise. */
bool open (const juce::String& address);

/** Installs the opener and returns the previous one; an empty function restores the system browser. */
Opener setOpener (Opener opener);

/** The system browser: "xdg-open" on Linux, the framework's launcher elsewhere. */
bool openInSystemBrowser (const juce::String& address);
} // namespace WebPageLauncher
