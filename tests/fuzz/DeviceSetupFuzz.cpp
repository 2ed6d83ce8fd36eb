// The standalone program's saved audio device set-up (the "audioDevice" setting), read back through
// AudioDeviceState::readSaved. What it accepts is a device set-up that reads back the same once written
// again; what it refuses comes with a reason.

#include "FuzzSupport.h"

#include "core/shared/AudioDeviceState.h"
#include "core/shared/ShortestUtf8.h"

#include <limits>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The setting arrives as text of a checked tree: UTF-8 in its shortest form.
    if (size > (size_t) std::numeric_limits<int>::max() || ! isShortestUtf8 ((const char*) data, size))
        return 0;

    const auto text = juce::String::fromUTF8 ((const char*) data, (int) size);
    juce::String problem;
    const auto xml = AudioDeviceState::readSaved (text, problem);

    if (xml == nullptr)
    {
        fuzz::require (problem.isNotEmpty(), "a refused set-up has a reason");
        return 0;
    }

    fuzz::require (problem.isEmpty() && xml->hasTagName ("DEVICESETUP"), "an accepted set-up is one");

    const auto written = xml->toString();
    juce::String again;
    const auto reread = AudioDeviceState::readSaved (written, again);
    fuzz::require (reread != nullptr && reread->toString() == written, "an accepted set-up reads back the same");
    return 0;
}
