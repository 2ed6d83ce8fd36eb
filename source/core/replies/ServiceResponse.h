#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  One reply of the service as its client caches it and the processor receives it. For a finished
    download, url is the local file's and text its full path. The service client names it
    API_Adaptor::Response; it lives here so that the processor base can pass replies on to its
    subclasses without including the client.
*/
struct ServiceResponse
{
    juce::String text;
    juce::ValueTree tree { "response" };
    juce::uint32 receivedAt = 0;
    juce::URL url;

    /** The same reply with its own copy of the tree. */
    ServiceResponse deepCopy() const { return { text, tree.createCopy(), receivedAt, url }; }
};
