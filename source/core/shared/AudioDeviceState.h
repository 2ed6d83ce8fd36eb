#pragma once

#include <memory>
#include <juce_audio_devices/juce_audio_devices.h>

/*  The standalone program's saved audio device set-up (the "audioDevice" setting): the framework's
    "DEVICESETUP" form, written from the device in use and read back through a checked reader.
*/
namespace AudioDeviceState
{
/** The set-up of the device the manager has open, however it was chosen (the framework's own record
    exists only for a set-up chosen explicitly): type, device names, rate, a buffer size other than
    the device's default, channels unless the defaults, the enabled MIDI inputs and the default MIDI
    output. nullptr when no device is open. Message thread. */
std::unique_ptr<juce::XmlElement> createFromDevice (juce::AudioDeviceManager& manager);

/** The saved text as a set-up the manager may be given, or nullptr with the reason in problem when it
    is no such set-up: not XML (parseXmlBytes), another root, an unknown field, a name longer than
    maxNameLength or holding control characters, a rate outside 8000..768000 Hz, a buffer size
    outside 16..32768, channel masks other than 1 to 256 binary digits, more than maxMidiInputs MIDI
    inputs, or text longer than maxTextBytes. Any thread. */
std::unique_ptr<juce::XmlElement> readSaved (const juce::String& text, juce::String& problem);

inline constexpr int maxNameLength = 512;
inline constexpr int maxMidiInputs = 256;
inline constexpr int maxTextBytes = 256 * 1024;
} // namespace AudioDeviceState
