#include "online/JsonToJuceReader.h"

#include "core/shared/ShortestUtf8.h"

#include <cstring>
#include <limits>

namespace
{
// The framework reads a number's whole part into a 64-bit integer, a digit at a time: 18 digits always fit.
constexpr int maxWholeDigits = 18;
// ... and an exponent's into an int: 9 digits always fit.
constexpr int maxExponentDigits = 9;

/** Whether some number in json (outside strings) is one the framework cannot read safely: a whole part longer
    than maxWholeDigits, an exponent longer than maxExponentDigits, or a "-" whose next character after blanks is
    not a digit (the framework takes whatever character it finds there for the first digit, "[" for 43).
    Digits after a decimal point may run as long as they like. Strings are quoted with '"' or '\'', as the
    framework reads them. Walks the bytes: every byte it looks for is ASCII, which no byte of a multi-byte
    sequence equals. */
bool hasUnreadableNumber (const char* text, size_t length)
{
    char quote = 0; // the quote of the string being walked, or 0 outside strings
    int digits = 0;
    char before = 0; // the character before the current run of digits, outside strings
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    for (size_t i = 0; i < length; ++i)
    {
        const auto c = text[i];
        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (isDigit (c))
        {
            const bool exponent = before == 'e' || before == 'E' || before == '+';
            const bool wholePart = ! exponent && before != '.';
            ++digits;
            if ((wholePart && digits > maxWholeDigits) || (exponent && digits > maxExponentDigits))
                return true;
            continue;
        }
        digits = 0;
        if (c == '-')
        {
            auto next = i + 1;
            while (next < length
                   && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
                ++next;
            if (next == length || ! isDigit (text[next]))
                return true;
        }
        // An exponent's sign belongs to the exponent: "-" after "e" reads like "+".
        before = (c == '-' && (before == 'e' || before == 'E')) ? '+' : c;
        if (c == '"' || c == '\'')
            quote = c;
    }
    return false;
}
/** The text with each pair of UTF-16 surrogates made one character, a lone surrogate U+FFFD. The framework's
    parser reads the two escapes of a pair (as the framework's writer escapes an emoji) as two characters, so
    the name would never equal the same name typed or read from a file. */
juce::String joinSurrogates (const juce::String& text)
{
    const auto isHigh = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow = [] (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; };
    bool any = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && ! any;)
    {
        const auto c = p.getAndAdvance();
        any = isHigh (c) || isLow (c);
    }

    if (! any)
        return text;

    juce::String joined;
    joined.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (isHigh (c) && isLow (*p))
            c = 0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00);
        else if (isHigh (c) || isLow (c))
            c = 0xfffd;

        joined += juce::String::charToString (c);
    }

    return joined;
}

/** Joins the surrogates of every string below value (keys stay: the service's are ASCII). */
void joinSurrogatesBelow (juce::var& value, int depth)
{
    if (depth > 256)
        return;

    if (value.isString())
    {
        value = joinSurrogates (value.toString());
    }
    else if (auto* array = value.getArray())
    {
        for (auto& element : *array)
            joinSurrogatesBelow (element, depth + 1);
    }
    else if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
            if (auto* property = properties.getVarPointerAt (i))
                joinSurrogatesBelow (*property, depth + 1);
    }
}
} // namespace

juce::Result JsonToJuceReader::parseJson (const juce::String& json, juce::var& result)
{
    // The parser walks the text trusting each lead byte, and steps over a zero byte: it gets a copy that ends at
    // the first zero (a string made from received bytes keeps whatever followed it), checked to be UTF-8.
    const juce::String text (json.toRawUTF8());
    const auto length = std::strlen (text.toRawUTF8());
    if (length > (size_t) std::numeric_limits<int>::max() || ! isShortestUtf8 (text.toRawUTF8(), length))
        return juce::Result::fail ("The reply is not UTF-8 text");
    if (hasUnreadableNumber (text.toRawUTF8(), length))
        return juce::Result::fail ("A number in the reply cannot be read");
    const auto parsed = juce::JSON::parse (text, result);
    if (parsed.wasOk())
        joinSurrogatesBelow (result, 0);
    return parsed;
}

bool JsonToJuceReader::parse (const juce::String& json, juce::ValueTree newTarget)
{
    target = newTarget;
    parsedValue = juce::var();
    if (parseJson (json, parsedValue).failed())
        return false;
    convertVar (parsedValue, target, 0);
    return true;
}

bool JsonToJuceReader::convertVar (const juce::var& value, juce::ValueTree& parent, int depth)
{
    if (value.isArray())
        return convertArray (value, parent, depth);

    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    // Consumers rely on the reversed key order the service's readers have always produced.
    const auto properties = object->getProperties();
    for (int i = properties.size(); --i >= 0;)
    {
        const auto key = properties.getName (i);
        const auto& child = properties.getValueAt (i);
        if (child.isArray())
        {
            juce::ValueTree sub (key);
            parent.appendChild (sub, nullptr);
            convertArray (child, sub, depth + 1);
        }
        else if (child.getDynamicObject() != nullptr)
        {
            juce::ValueTree sub (key);
            parent.appendChild (sub, nullptr);
            convertVar (child, sub, depth + 1);
        }
        else
        {
            parent.setProperty (key, child, nullptr);
        }
    }
    return true;
}

bool JsonToJuceReader::convertArray (const juce::var& array, juce::ValueTree& parent, int depth)
{
    const auto* elements = array.getArray();
    if (elements == nullptr)
        return true;

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);
        if (element.isArray() || element.getDynamicObject() != nullptr)
        {
            juce::ValueTree sub ("object");
            parent.appendChild (sub, nullptr);
            convertVar (element, sub, depth + 1);
        }
        else
        {
            parent.setProperty (juce::Identifier (juce::String (i)), element.toString(), nullptr);
        }
    }
    return true;
}
