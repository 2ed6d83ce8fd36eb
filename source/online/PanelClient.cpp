#include "online/PanelClient.h"

#include <utility>

PanelClient::PanelClient (juce::ChangeListener& l) : listener (l)
{
    client->addChangeListener (&listener);
}

PanelClient::~PanelClient()
{
    client->removeChangeListener (&listener);
    client->cancelAll();
    // Its destructor waits for the request in flight (up to its stop time-out after the cancel): not here.
    closing.start (
        [c = std::exchange (client, nullptr)]() mutable
        {
            c.reset();
            return ServiceCall::ReplyStep();
        });
}
