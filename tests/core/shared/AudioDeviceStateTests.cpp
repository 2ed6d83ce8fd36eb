/*
 * Feeds saved device set-up texts to AudioDeviceState::readSaved and checks both outcomes: a
 * usable text comes back as parsed XML with an empty problem, a bad one as null with a problem
 * that names the cause. The two tests share no state. Each walks a table, so a new accepted or
 * refused form is one more row. The limits are taken from AudioDeviceState's own constants, so the
 * rows built from them move along when a limit changes.
 */
#include <gtest/gtest.h>

#include "core/shared/AudioDeviceState.h"

namespace
{
// Put in front of the accepted texts only, so those cover a set-up that follows an XML
// declaration, while the refused rows start directly with their own content.
const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
} // namespace

// What the framework writes for a chosen set-up, and what we write for the device in use, is read back.
TEST (AudioDeviceState, SavedSetUpsAreReadBack)
{
    // Together these cover the optional parts: a rate with and without decimals, an empty input
    // name, channel masks, a nested MIDI input, and a set-up that gives neither rate nor buffer
    // size. Punctuation such as the semicolon and slash in a device name has to pass as well.
    const char* const texts[] = {
        "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\" "
        "audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/>",
        "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"HDA Intel PCH; Front output / input\" "
        "audioInputDeviceName=\"\" audioDeviceRate=\"44100\" audioDeviceInChans=\"0\" audioDeviceOutChans=\"11\" "
        "defaultMidiOutputDevice=\"128-0\">\n  <MIDIINPUT name=\"Keys MIDI 1\" identifier=\"24-0\"/>\n</DEVICESETUP>",
        "<DEVICESETUP deviceType=\"JACK\" audioDeviceName=\"system\"/>",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        // Starts non-empty so that the check for an empty problem proves readSaved cleared it on
        // success, not merely that it left the string alone.
        juce::String problem = "unset";
        const auto xml = AudioDeviceState::readSaved (header + text, problem);
        // Must stop the test on null, because the tag check below dereferences the result.
        ASSERT_NE (xml, nullptr) << problem;
        EXPECT_TRUE (problem.isEmpty());
        EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
    }
}

// A damaged or hostile saved set-up is refused with a reason, so the program opens its default device
// instead of handing the framework values it would half apply.
TEST (AudioDeviceState, DamagedOrHostileSetUpsAreRefusedWithAReason)
{
    // The text is a juce::String because some rows are put together at run time. The reason is
    // only a fragment the problem must contain, so the wording around it may change without
    // breaking a row.
    struct Row
    {
        const char* label;
        juce::String text;
        const char* reason;
    };

    const auto tooManyInputs = []
    {
        juce::String text ("<DEVICESETUP deviceType=\"JACK\">");
        // The loop runs up to and including the limit, which gives exactly one input more than
        // allowed; each is well formed, so only their count can be the cause of the refusal.
        for (int i = 0; i <= AudioDeviceState::maxMidiInputs; ++i)
            text << "<MIDIINPUT name=\"in " << i << "\" identifier=\"" << i << "\"/>";
        return text + "</DEVICESETUP>";
    }();

    // Most rows spoil one thing in an otherwise plain set-up, so the expected reason shows which
    // check refused it. The last row is a valid element followed by maxTextBytes spaces: its
    // content is fine and only the total length is over the limit.
    const Row rows[] = {
        { "cut short", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"sys", "not readable XML" },
        { "not XML", "audio device: JACK", "not readable XML" },
        { "another root", "<PLUGINLIST/>", "not a device set-up" },
        { "document type", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><DEVICESETUP deviceType=\"&a;\"/>", "not readable XML" },
        { "rate not a number", "<DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"nan\"/>", "sample rate" },
        { "rate far too high", "<DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"1e300\"/>", "sample rate" },
        { "rate negative", "<DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"-48000\"/>", "sample rate" },
        // The framework's number reader overflows on an exponent this long: it must never see one.
        { "rate with an endless exponent", "<DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"1e3044444444\"/>",
          "sample rate" },
        { "rate with two points", "<DEVICESETUP deviceType=\"JACK\" audioDeviceRate=\"48.0.0\"/>", "sample rate" },
        { "buffer huge", "<DEVICESETUP deviceType=\"JACK\" audioDeviceBufferSize=\"99999999999\"/>", "buffer size" },
        { "buffer fraction", "<DEVICESETUP deviceType=\"JACK\" audioDeviceBufferSize=\"256.5\"/>", "buffer size" },
        { "channel mask not binary", "<DEVICESETUP deviceType=\"JACK\" audioDeviceInChans=\"12\"/>", "channel mask" },
        { "channel mask enormous",
          "<DEVICESETUP deviceType=\"JACK\" audioDeviceOutChans=\"" + juce::String::repeatedString ("1", 100000)
              + "\"/>",
          "channel mask" },
        { "name with control characters", "<DEVICESETUP deviceType=\"JA&#10;CK\"/>", "plain name" },
        { "name far too long",
          "<DEVICESETUP deviceType=\"" + juce::String::repeatedString ("J", AudioDeviceState::maxNameLength + 1)
              + "\"/>",
          "plain name" },
        { "unknown field", "<DEVICESETUP deviceType=\"JACK\" pluginPath=\"/tmp\"/>", "unknown field" },
        { "foreign child", "<DEVICESETUP deviceType=\"JACK\"><PLUGIN/></DEVICESETUP>", "other than MIDI inputs" },
        { "text inside", "<DEVICESETUP deviceType=\"JACK\">hello</DEVICESETUP>", "other than MIDI inputs" },
        { "MIDI input with a child", "<DEVICESETUP><MIDIINPUT name=\"a\"><x/></MIDIINPUT></DEVICESETUP>",
          "other than MIDI inputs" },
        { "MIDI input with another field", "<DEVICESETUP><MIDIINPUT port=\"a\"/></DEVICESETUP>", "MIDI input" },
        { "too many MIDI inputs", tooManyInputs, "too many MIDI inputs" },
        { "far too long",
          "<DEVICESETUP deviceType=\"JACK\"/>" + juce::String::repeatedString (" ", AudioDeviceState::maxTextBytes),
          "too long" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        juce::String problem;
        // Null alone would not tell one refusal from another, so the reason is checked as well and
        // printed when it does not match.
        EXPECT_EQ (AudioDeviceState::readSaved (row.text, problem), nullptr);
        EXPECT_TRUE (problem.contains (row.reason)) << problem;
    }
}
