#pragma once

#include <functional>
#include <juce_core/juce_core.h>

/** Receives the texts of the message toast. Called on the thread that raised the message. */
using DisplayMessageSink = std::function<void (const juce::String& text)>;

/** Longest text a toast shows, in characters: about three lines of the main editor's width. */
inline constexpr int maxDisplayMessageLength = 120;

/** Raises the short-lived message toast with the given text. Any thread; returns at once.
    The text goes to the installed sink as fitDisplayMessage makes it; without a sink it is only logged
    in debug builds. */
void showDisplayMessage (const juce::String& text);

/** A message as the toast shows it: line breaks, tabs and other control characters become spaces, and a
    text longer than maxDisplayMessageLength is cut to that length, ending in
    "...". Messages carry outside text (names, service errors), which may be of any length. Any thread. */
juce::String fitDisplayMessage (const juce::String& text);

/** Installs the receiver of toast texts (the toast window, or a recorder in tests) and returns the
    previous one. An empty function restores the default. Any thread. */
DisplayMessageSink setDisplayMessageSink (DisplayMessageSink sink);
