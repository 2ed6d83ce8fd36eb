/*
 * Turns the audio device in use into a DEVICESETUP element and turns saved text back into one,
 * refusing whatever does not fit that form. The two directions share only the element's layout, so
 * a field added to the writer must also be allowed in the reader's checks. Reading goes from the
 * outside in: size, XML, root, attributes, then the MIDI inputs, and the first failure ends it
 * with a reason. The reader also allows "audioDeviceName" and "defaultMidiOutput", which the
 * writer does not produce.
 */
#include "core/shared/AudioDeviceState.h"

#include "core/shared/TreeFiles.h"

namespace AudioDeviceState
{
namespace
{
// Refuses control characters and overlong text. An empty name passes, as do accented and other
// non-ASCII letters.
bool isPlainName (const juce::String& text)
{
    if (text.length() > maxNameLength)
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c < 0x20 || c == 0x7f)
            return false;

    return true;
}

// Digits with at most one point, then at most a three-digit exponent: the framework's number reader
// overflows on a longer exponent, so it only ever sees this plain form.
bool isPlainDecimal (const juce::String& text)
{
    auto p = text.getCharPointer();
    const auto digits = [&p] (int most)
    {
        // Counts up to one digit more than allowed, so the caller can tell too many from just
        // enough: for "1e1234" the exponent gives 4 and is refused.
        int n = 0;
        while (p.isDigit() && n <= most)
        {
            ++p;
            ++n;
        }
        return n;
    };

    if (*p == '+' || *p == '-')
        ++p;

    // Digits on both sides of the point count together, so ".5" and "5." pass while a lone "."
    // does not.
    auto mantissa = digits (32);
    if (*p == '.')
    {
        ++p;
        mantissa += digits (32);
    }
    if (mantissa == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (const auto exponent = digits (3); exponent == 0 || exponent > 3)
            return false;
    }
    // Anything left over spoils the number: "44100Hz" stops at the H and is refused.
    return p.isEmpty();
}

bool isNumberInRange (const juce::String& text, double low, double high, bool whole)
{
    // The form is checked before the text is converted. A rate may be "48000.0", but a buffer size
    // must be digits only, so "512.0" is refused there.
    if (text.isEmpty() || text.length() > 32 || ! (whole ? text.containsOnly ("0123456789") : isPlainDecimal (text)))
        return false;

    const auto value = text.getDoubleValue();
    return value >= low && value <= high;
}

// Returns the reason for a refusal, or an empty string when the field is acceptable.
juce::String checkAttribute (const juce::String& name, const juce::String& value)
{
    static const juce::StringArray names { "deviceType",           "audioDeviceName",   "audioOutputDeviceName",
                                           "audioInputDeviceName", "defaultMidiOutput", "defaultMidiOutputDevice" };

    if (names.contains (name))
        return isPlainName (value) ? juce::String() : "the field " + name + " is not a plain name";
    if (name == "audioDeviceRate")
        return isNumberInRange (value, 8000.0, 768000.0, false) ? juce::String() : "the sample rate is out of range";
    if (name == "audioDeviceBufferSize")
        return isNumberInRange (value, 16.0, 32768.0, true) ? juce::String() : "the buffer size is out of range";
    if (name == "audioDeviceInChans" || name == "audioDeviceOutChans")
        return value.isNotEmpty() && value.length() <= 256 && value.containsOnly ("01")
                   ? juce::String()
                   : "the channel mask " + name + " is not a short binary number";

    return "the set-up has an unknown field";
}
} // namespace

std::unique_ptr<juce::XmlElement> createFromDevice (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr)
        return nullptr;

    const auto setup = manager.getAudioDeviceSetup();
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
    xml->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
    xml->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
    xml->setAttribute ("audioDeviceRate", device->getCurrentSampleRate());

    // Left out when it equals the device's default, so that a later start uses the default of that
    // time.
    if (device->getDefaultBufferSize() != device->getCurrentBufferSizeSamples())
        xml->setAttribute ("audioDeviceBufferSize", device->getCurrentBufferSizeSamples());
    // Written in binary with the highest channel first: the first two channels give "11", the
    // third alone "100", and none at all "0".
    if (! setup.useDefaultInputChannels)
        xml->setAttribute ("audioDeviceInChans", setup.inputChannels.toString (2));
    if (! setup.useDefaultOutputChannels)
        xml->setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));

    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        if (manager.isMidiInputDeviceEnabled (input.identifier))
        {
            auto* child = xml->createNewChildElement ("MIDIINPUT");
            child->setAttribute ("name", input.name);
            child->setAttribute ("identifier", input.identifier);
        }
    }

    if (const auto output = manager.getDefaultMidiOutputIdentifier(); output.isNotEmpty())
        xml->setAttribute ("defaultMidiOutputDevice", output);

    return xml;
}

std::unique_ptr<juce::XmlElement> readSaved (const juce::String& text, juce::String& problem)
{
    const auto refuse = [&problem] (const juce::String& why)
    {
        problem = why;
        return std::unique_ptr<juce::XmlElement>();
    };

    // Measured in UTF-8 bytes, the form the parser is given, and before parsing, so an oversized
    // text costs no parsing.
    if (text.getNumBytesAsUTF8() > (size_t) maxTextBytes)
        return refuse ("the saved set-up is too long");

    auto xml = parseXmlBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (xml == nullptr)
        return refuse ("the saved set-up is not readable XML");
    if (! xml->hasTagName ("DEVICESETUP"))
        return refuse ("the saved text is not a device set-up");

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        if (const auto why = checkAttribute (xml->getAttributeName (i), xml->getAttributeValue (i)); why.isNotEmpty())
            return refuse (why);

    if (xml->getNumChildElements() > maxMidiInputs)
        return refuse ("the set-up names too many MIDI inputs");

    for (const auto* child : xml->getChildIterator())
    {
        // An input must be a flat element. Text between the elements is refused here too, since it
        // has no such tag name.
        if (! child->hasTagName ("MIDIINPUT") || child->getFirstChildElement() != nullptr)
            return refuse ("the set-up holds something other than MIDI inputs");

        for (int i = 0; i < child->getNumAttributes(); ++i)
        {
            const auto name = child->getAttributeName (i);
            if ((name != "name" && name != "identifier") || ! isPlainName (child->getAttributeValue (i)))
                return refuse ("a MIDI input of the set-up is not a plain name");
        }
    }

    // Cleared only on success, so a reason left from an earlier call does not remain beside a
    // valid result.
    problem.clear();
    return xml;
}
} // namespace AudioDeviceState
