// Runs the service stand-in until interrupted, for pointing the standalone program at it:
//   fervane_service_standin_run [port]   then start the program with FERVANE_SERVICE_URL set to the printed address.

#include <atomic>
#include <csignal>
#include <iostream>
#include <juce_events/juce_events.h>

#include "ServiceStandIn.h"

namespace
{
std::atomic<bool> interrupted { false };
void onSignal (int)
{
    interrupted = true;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    ServiceStandIn server (argc > 1 ? juce::String (argv[1]).getIntValue() : 0);
    if (server.getBaseAddress().isEmpty())
    {
        std::cerr << "No port could be bound on 127.0.0.1" << std::endl;
        return 1;
    }

    std::cout << "FERVANE_SERVICE_URL=" << server.getBaseAddress() << std::endl;
    while (! interrupted)
        juce::Thread::sleep (100);
    return 0;
}
