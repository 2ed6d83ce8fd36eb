#include "core/shared/TreeFiles.h"

#include "core/shared/ShortestUtf8.h"

#include <algorithm>
#include <cstring>
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <sys/stat.h>
#endif
#include <limits>
#include <set>

namespace
{
constexpr int fileBufferBytes = 16384;

/** Bounds-checked walk over a binary tree stream, mirroring the framework's reader. */
class TreeStreamChecker
{
public:
    TreeStreamChecker (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

    bool tree (int depth)
    {
        if (depth > maxTreeStreamDepth || ! nonEmptyString())
            return false;

        int numProps = 0;
        if (! compressedInt (numProps) || numProps < 0)
            return false;

        for (int i = 0; i < numProps; ++i)
            if (! nonEmptyString() || ! value (0))
                return false;

        int numChildren = 0;
        if (! compressedInt (numChildren) || numChildren < 0)
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

private:
    bool take (size_t n)
    {
        if (n > end - pos)
            return false;
        pos += n;
        return true;
    }

    bool compressedInt (int& result)
    {
        if (pos >= end)
            return false;

        const auto sizeByte = bytes[pos++];
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || (size_t) numBytes > end - pos)
            return false;

        juce::uint32 n = 0;
        for (int i = 0; i < numBytes; ++i)
            n |= (juce::uint32) bytes[pos++] << (8 * i);

        if (n > (juce::uint32) std::numeric_limits<int>::max())
            return false;

        result = (sizeByte & 0x80) != 0 ? -(int) n : (int) n;
        return true;
    }

    bool nonEmptyString()
    {
        const auto start = pos;
        while (pos < end && bytes[pos] != 0)
            ++pos;

        if (pos >= end)
            return false;

        ++pos;
        return pos - start > 1 && validText (start, pos - 1 - start);
    }

    // Names and texts must be UTF-8 as the framework writes it: it keeps the bytes as they are, and its writer
    // measures them by decoding, so a damaged or longer-than-needed sequence never writes back as it was.
    bool validText (size_t start, size_t length) const
    {
        return isShortestUtf8 (reinterpret_cast<const char*> (bytes + start), length);
    }

    bool value (int depth)
    {
        int numBytes = 0;
        if (! compressedInt (numBytes) || numBytes < 0 || depth > maxTreeStreamDepth)
            return false;

        if (numBytes == 0)
            return true;

        if ((size_t) numBytes > end - pos)
            return false;

        const auto payloadEnd = pos + (size_t) numBytes;
        const auto marker = bytes[pos++];

        switch (marker)
        {
            case 1: return numBytes == 5 && take (4); // int
            case 6:                                   // int64
            case 4: return numBytes == 9 && take (8); // double
            case 2:                                   // true
            case 3:                                   // false
            case 9: return numBytes == 1;             // undefined
            case 7:                                   // array
            {
                int count = 0;
                if (! compressedInt (count) || count < 0)
                    return false;

                for (int i = 0; i < count; ++i)
                    if (pos >= payloadEnd || ! value (depth + 1))
                        return false;

                return pos == payloadEnd;
            }
            case 5: return validText (pos, (size_t) numBytes - 1) && take ((size_t) numBytes - 1); // string
            default: return take ((size_t) numBytes - 1);                                          // binary, unknown
        }
    }

    const juce::uint8* bytes;
    size_t end;
    size_t pos = 0;
};
} // namespace

bool isWellFormedTreeStream (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    TreeStreamChecker checker (data, numBytes);
    return checker.tree (0);
}

bool writeBytesThroughTemporaryFile (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write,
                                     const juce::File& temporary, FileAccess access)
{
    if (target == juce::File() || ! target.getParentDirectory().createDirectory())
        return false;

    const auto temporaryName = temporary != juce::File() ? temporary : juce::TemporaryFile (target).getFile();
    juce::TemporaryFile temp (target, temporaryName);

    {
        juce::FileOutputStream out (temp.getFile(), fileBufferBytes);

        // A stale temporary file of an earlier run is overwritten, not appended to.
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
            return false;

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // Before a byte is written; the file keeps its mode when it is swapped in.
        if (access == FileAccess::ownerOnly
            && chmod (temp.getFile().getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR) != 0)
            return false;
#else
        juce::ignoreUnused (access);
#endif

        const auto complete = write (out);
        out.flush();

        if (! complete || out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}

bool writeTreeThroughTemporaryFile (const juce::ValueTree& tree, const juce::File& target, FileAccess access)
{
    return writeBytesThroughTemporaryFile (
        target,
        [&tree] (juce::OutputStream& out)
        {
            tree.writeToStream (out);
            return true;
        },
        {}, access);
}

bool writeTextThroughTemporaryFile (const juce::String& text, const juce::File& target)
{
    return writeBytesThroughTemporaryFile (target, [&text] (juce::OutputStream& out)
                                           { return out.writeText (text, false, false, nullptr); });
}

namespace
{
/** Whether no element under xml names an attribute twice. The framework's parser keeps both (a document that
    is not well-formed), and a tree made from the element would then hold two properties of one name. */
bool hasUniqueAttributes (const juce::XmlElement& xml)
{
    std::set<juce::String> names;
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        if (! names.insert (xml.getAttributeName (i)).second)
            return false;
    for (const auto* child : xml.getChildIterator())
        if (! hasUniqueAttributes (*child))
            return false;
    return true;
}

/** Whether text holds no document type, no processing instruction but a leading XML declaration and no cut
    reference: the framework's parser expands a document type's entities without limit, loops forever on a
    processing instruction followed by text inside an element, and reads past the end of a cut reference.
    Nothing this program writes or reads holds any of them. */
bool hasOnlyPlainMarkup (const char* text, size_t length)
{
    const auto* end = text + length;
    const auto* start = text;
    while (start != end && juce::CharacterFunctions::isWhitespace (*start))
        ++start;
    if (end - start >= 5 && std::memcmp (start, "<?xml", 5) == 0)
    {
        const char close[] = "?>";
        start = std::search (start, end, close, close + 2);
        if (start == end)
            return false;
        start += 2;
    }
    for (const auto* marker : { "<?", "<!DOCTYPE", "<!doctype", "<!ENTITY" })
        if (std::search (start, end, marker, marker + std::strlen (marker)) != end)
            return false;
    // Every reference is complete ("&name;" or "&#digits;"): the parser runs past the end of a cut one.
    for (const auto* p = std::find (start, end, '&'); p != end; p = std::find (p + 1, end, '&'))
    {
        const auto* q = p + 1;
        while (q != end && q - p <= 12 && (juce::CharacterFunctions::isLetterOrDigit (*q) || *q == '#'))
            ++q;
        if (q == end || *q != ';' || q == p + 1)
            return false;
    }
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    auto* text = static_cast<const char*> (data);
    auto length = (int) size;
    if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        length -= 3;
    }
    // Text holds no zero byte: the parser would stop there, with whatever follows left unchecked.
    if (length == 0 || std::memchr (text, 0, (size_t) length) != nullptr || ! isShortestUtf8 (text, (size_t) length))
        return nullptr;
    if (! hasOnlyPlainMarkup (text, (size_t) length))
        return nullptr;
    auto xml = juce::parseXML (juce::String::fromUTF8 (text, length));
    return xml != nullptr && hasUniqueAttributes (*xml) ? std::move (xml) : nullptr;
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return nullptr;
    return parseXmlBytes (data.getData(), data.getSize());
}
