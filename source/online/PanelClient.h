#pragma once

#include <memory>
#include <juce_events/juce_events.h>

#include "online/API_Adaptor.h"
#include "online/ServiceCall.h"

/*  A panel's own service client for its queued requests, whose change messages go to the panel. Closing the
    panel never waits for the service: the destructor stops the panel hearing the client, drops what is
    queued, cancels the request in flight and hands the client to a service call's worker, where its
    destructor waits for its thread (a cancelled request's socket wait can run on for about a second) and its
    download slots. Message thread.
*/
class PanelClient
{
public:
    /** listener hears the client's change messages from now until this goes. */
    explicit PanelClient (juce::ChangeListener& listener);
    ~PanelClient();

    API_Adaptor& operator*() const noexcept { return *client; }
    API_Adaptor* operator->() const noexcept { return client.get(); }
    /** True for the client's own change messages. */
    bool isSource (const juce::ChangeBroadcaster* source) const noexcept { return source == client.get(); }

private:
    std::shared_ptr<API_Adaptor> client = std::make_shared<API_Adaptor>();
    juce::ChangeListener& listener;
    ServiceCall closing;

    JUCE_DECLARE_NON_COPYABLE (PanelClient)
};
