#pragma once

#include <functional>
#include <juce_core/juce_core.h>

/** Receives the texts of the message toast. Called on the thread that raised the message. */
using DisplayMessageSink = std::function<void (const juce::String& text)>;

/** Raises the short-lived message toast with the given text. Any thread; returns at once.
    The text goes to the installed sink; without one it is only logged in debug builds. */
void showDisplayMessage (const juce::String& text);

/** Installs the receiver of toast texts (the toast window, or a recorder in tests) and returns the
    previous one. An empty function restores the default. Any thread. */
DisplayMessageSink setDisplayMessageSink (DisplayMessageSink sink);
