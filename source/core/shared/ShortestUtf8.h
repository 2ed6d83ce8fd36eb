#pragma once

#include <cstddef>
#include <cstdint>

/*  Text from outside input must be UTF-8 in the form the framework writes: every character in its shortest
    sequence, none above U+10FFFF, no sequence cut short. The framework's own check lets a longer sequence
    through ("\xC0\xBB" for ';'); its strings keep such bytes as they are, but everything that measures or
    copies them decodes and re-encodes them, so they write back shorter than they were read and a name
    turned into a path is not the name the folder lists. Encoded surrogates pass: the framework writes them
    itself (a JSON "\u" escape) and reads them back unchanged. A zero byte is a character like any other;
    callers that stop at one check for it themselves.
*/
inline bool isShortestUtf8 (const char* text, size_t numBytes)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text);
    size_t pos = 0;

    while (pos < numBytes)
    {
        const auto lead = bytes[pos++];
        if (lead < 0x80)
            continue;

        int extra = 0;
        uint32_t codePoint = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            extra = 1;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            extra = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return false; // a continuation byte without its lead, or a lead of five or more bytes
        }

        if (numBytes - pos < (size_t) extra)
            return false;

        for (int i = 0; i < extra; ++i)
        {
            const auto next = bytes[pos++];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < smallest || codePoint > 0x10ffff)
            return false;
    }

    return true;
}
