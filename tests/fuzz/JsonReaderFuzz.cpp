// The service's JSON, as the reader turns it into a tree. Text the framework's JSON parser refuses leaves
// the target as it was; text it accepts gives a tree that survives its own stream (what the library
// writes and reads back), the same tree every time.

#include "FuzzSupport.h"

#include "online/JsonToJuceReader.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = fuzz::textOf (data, size);

    juce::ValueTree target ("reply");
    target.setProperty ("kept", 1, nullptr);
    const auto before = fuzz::streamOf (target);

    JsonToJuceReader reader;
    const bool accepted = reader.parse (text, target);

    juce::var parsed;
    fuzz::require (accepted == JsonToJuceReader::parseJson (text, parsed).wasOk(),
                   "the reader accepts what the checked parser accepts");
    if (! accepted)
    {
        fuzz::require (fuzz::streamOf (target) == before, "refused text leaves the target as it was");
        return 0;
    }

    fuzz::require (fuzz::streamsBack (target), "the tree survives its own stream");

    juce::ValueTree again ("reply");
    again.setProperty ("kept", 1, nullptr);
    JsonToJuceReader second;
    fuzz::require (second.parse (text, again) && fuzz::sameTrees (again, target), "the same text gives the same tree");
    return 0;
}
