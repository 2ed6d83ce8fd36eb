#include <gtest/gtest.h>

#include "core/shared/DisplayMessage.h"

// A message carries outside text (a refused name, a service's error): it reaches the toast on one line of
// at most maxDisplayMessageLength characters, cut with "..." when longer, so it always fits the editor.
TEST (DisplayMessage, OutsideTextIsCutToOneShortLine)
{
    juce::StringArray received;
    const auto previous = setDisplayMessageSink ([&] (const juce::String& text) { received.add (text); });

    const auto longName = juce::String::repeatedString ("n", 300);
    struct Case
    {
        juce::String sent, shown;
    };
    const Case cases[] = {
        { "Preset Saved", "Preset Saved" },
        { "Could not save the preset " + longName.quoted(),
          ("Could not save the preset \"" + longName).substring (0, maxDisplayMessageLength - 3) + "..." },
        { "Line one\nline two\r\n\ttabbed", "Line one line two   tabbed" },
        { " Waiting for Midi ", " Waiting for Midi " },
        { juce::String::repeatedString ("x", maxDisplayMessageLength),
          juce::String::repeatedString ("x", maxDisplayMessageLength) },
    };

    for (const auto& c : cases)
    {
        received.clear();
        showDisplayMessage (c.sent);
        ASSERT_EQ (received.size(), 1);
        EXPECT_EQ (received[0], c.shown);
        EXPECT_LE (received[0].length(), maxDisplayMessageLength);
    }

    setDisplayMessageSink (previous);
}
