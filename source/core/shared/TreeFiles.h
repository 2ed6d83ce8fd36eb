#pragma once

#include <functional>
#include <memory>
#include <juce_data_structures/juce_data_structures.h>

/** Who may read a file that the writers below make. */
enum class FileAccess
{
    usual,    ///< as the process's file-creation mask allows
    ownerOnly ///< its owner only (0600 on POSIX), set before a byte is written: files that identify the musician
};

/** Writes a tree as a binary tree stream through a temporary file beside target, then swaps it in; the old
    file stays when anything fails (false). Creates the parent folder. Any thread but the audio thread. */
bool writeTreeThroughTemporaryFile (const juce::ValueTree& tree, const juce::File& target,
                                    FileAccess access = FileAccess::usual);

/** Writes text (UTF-8, no byte-order mark) the same way. */
bool writeTextThroughTemporaryFile (const juce::String& text, const juce::File& target);

/** Streams bytes to target the same way: write fills the stream and returns false to abandon the file
    (a download that failed or was cancelled), which leaves target as it was. temporary names the
    temporary file (a unique name beside target when empty); it is removed whatever happens. */
bool writeBytesThroughTemporaryFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write,
                                     const juce::File& temporary = {}, FileAccess access = FileAccess::usual);

/** Deepest nesting of trees (and of arrays in values) that a checked tree stream may have. */
constexpr int maxTreeStreamDepth = 64;

/** True when data is a complete binary tree stream: every count, size and string stays inside it, names
    and texts are UTF-8 in its shortest form, and it nests at most maxTreeStreamDepth deep. Every binary tree
    stream from outside (host blobs, Base64 states, settings files) is checked with it before the framework
    reads it, so a truncated or corrupt one gives nothing instead of half a tree or a huge allocation. Any
    thread. */
bool isWellFormedTreeStream (const void* data, size_t numBytes);

/** The XML document of UTF-8 text (a byte-order mark is allowed) from outside, or nullptr when the text is not
    valid UTF-8, holds a zero byte, holds no XML, a document type, a processing instruction after the leading
    declaration, a cut reference ("&" without its ";") or an element that names an attribute twice. The framework's parser walks the text's bytes
    trusting each lead byte, so a damaged multi-byte sequence makes it read past the end: every XML text from a
    file, a message or a download goes through this (or parseXmlFile). Any thread. */
std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t size);

/** parseXmlBytes of a file's content; nullptr also when the file cannot be read. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);
