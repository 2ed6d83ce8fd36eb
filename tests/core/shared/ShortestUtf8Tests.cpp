#include <gtest/gtest.h>

#include "core/shared/ShortestUtf8.h"

#include <juce_core/juce_core.h>

#include <string>

namespace
{
struct Utf8Case
{
    std::string bytes;
    bool accepted;
};
} // namespace

TEST (ShortestUtf8, AcceptsOnlyTheFormTheFrameworkWritesBack)
{
    const Utf8Case cases[] = {
        { "", true },
        { "plain ascii", true },
        { std::string ("a\0b", 3), true },              // a zero byte is a character like any other
        { "\xc3\xa9t\xc3\xa9", true },                  // two-byte sequences
        { "\xe2\x82\xac", true },                       // three bytes
        { "\xf0\x9f\x94\xa5", true },                   // four bytes
        { "\xf4\x8f\xbf\xbf", true },                   // U+10FFFF, the last code point
        { "\xed\xa0\xbd", true },                       // an encoded surrogate, as a JSON "\u" escape leaves it
        { "\xc0\xbb", false },                          // ';' in two bytes
        { "\xc1\xa1", false },                          // 'a' in two bytes
        { "\xe0\x80\xae", false },                      // '.' in three bytes
        { "\xf0\x80\x80\xaf", false },                  // '/' in four bytes
        { "\xf4\x90\x80\x80", false },                  // above U+10FFFF
        { "\xf8\x88\x80\x80\x80", false },              // a five-byte lead
        { "\xff", false },                              //
        { "\xa9", false },                              // a continuation byte on its own
        { "\xe2\x82", false },                          // cut short
        { "\xe2\x82x", false },                         // a continuation byte missing
        { "ok \xf0\x9f\x94\xa5 then \xc0\xbb", false }, // a longer sequence after valid ones
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.bytes));
        EXPECT_EQ (isShortestUtf8 (c.bytes.data(), c.bytes.size()), c.accepted);

        // What is accepted writes back byte for byte through the framework's strings.
        if (c.accepted && c.bytes.find ('\0') == std::string::npos)
        {
            const auto text = juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size());
            EXPECT_EQ (text.getNumBytesAsUTF8(), c.bytes.size());
            EXPECT_EQ (std::string (text.toRawUTF8()), c.bytes);
        }
    }
}
