#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Writes a tree as a binary tree stream through a temporary file beside target, then swaps it in; the old
    file stays when anything fails (false). Creates the parent folder. Any thread but the audio thread. */
bool writeTreeThroughTemporaryFile (const juce::ValueTree& tree, const juce::File& target);

/** Writes text (UTF-8, no byte-order mark) the same way. */
bool writeTextThroughTemporaryFile (const juce::String& text, const juce::File& target);
