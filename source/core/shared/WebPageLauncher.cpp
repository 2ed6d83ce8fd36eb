#include "core/shared/WebPageLauncher.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#if JUCE_LINUX
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
std::mutex openerLock;

WebPageLauncher::Opener& installedOpener()
{
    static WebPageLauncher::Opener opener;
    return opener;
}
} // namespace

bool WebPageLauncher::isOpenable (const juce::String& address)
{
    const auto text = address.trim();
    if (text != address || text.containsAnyOf (" \t\r\n") || text.containsChar (0))
        return false;

    const juce::URL url (text);
    const auto scheme = url.getScheme().toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;

    // "http://host..." only: the scheme must be followed by "//" and a host.
    if (! text.substring (scheme.length()).startsWith ("://"))
        return false;

    return url.getDomain().isNotEmpty();
}

bool WebPageLauncher::open (const juce::String& address)
{
    if (! isOpenable (address))
        return false;

    Opener opener;
    {
        const std::lock_guard<std::mutex> lock (openerLock);
        opener = installedOpener();
    }

    return opener ? opener (address) : openInSystemBrowser (address);
}

WebPageLauncher::Opener WebPageLauncher::setOpener (Opener opener)
{
    const std::lock_guard<std::mutex> lock (openerLock);
    std::swap (installedOpener(), opener);
    return opener;
}

bool WebPageLauncher::openInSystemBrowser (const juce::String& address)
{
    if (! isOpenable (address))
        return false;

#if JUCE_LINUX
    // Everything the child needs is prepared before the fork: between fork and exec only calls that are
    // safe in a copy of a threaded process are made.
    std::string program ("xdg-open");
    std::string argument (address.toStdString());
    std::vector<char*> argv { program.data(), argument.data(), nullptr };

    const auto child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        // The intermediate child starts the opener and leaves at once, so the opener is adopted by
        // the system and never left as a zombie of this process.
        const auto opener = fork();
        if (opener == 0)
        {
            const auto devNull = ::open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                dup2 (devNull, STDIN_FILENO);
                dup2 (devNull, STDOUT_FILENO);
                dup2 (devNull, STDERR_FILENO);
            }
            execvp (argv[0], argv.data());
            _exit (127);
        }
        _exit (opener < 0 ? 1 : 0);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
#else
    return juce::URL (address).launchInDefaultBrowser();
#endif
}
