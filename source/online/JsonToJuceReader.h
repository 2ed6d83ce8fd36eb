#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  Turns a JSON reply of the service into a ValueTree, so every consumer reads service data with the
    same type as settings and presets. Object keys become properties (scalars) or children named by
    the key (objects, arrays), walked from the last key to the first; array elements become children
    "object" (objects, arrays) or properties named by their index (scalars, as text).
*/
class JsonToJuceReader
{
public:
    JsonToJuceReader() = default;

    /** Parses json and fills target in place; false when the text is not valid JSON (target untouched).
        An empty text is valid and adds nothing. Any thread. */
    bool parse (const juce::String& json, juce::ValueTree target);

    /** The framework's JSON parser behind a check of its input: text that is not valid UTF-8 and a number
        whose whole part has more digits than a 64-bit integer holds are refused (the parser would read past
        the text's end, or overflow). Any thread. */
    static juce::Result parseJson (const juce::String& json, juce::var& result);

    /** The object rule: fills parent from an object (or, for an array, by the array rule); false for
        a scalar value, which adds nothing. */
    bool convertVar (const juce::var& value, juce::ValueTree& parent, int depth);

    /** The array rule: appends one "object" child per object or array element and one property per
        scalar element, named by its index. */
    bool convertArray (const juce::var& array, juce::ValueTree& parent, int depth);

private:
    juce::ValueTree target;
    juce::var parsedValue;

    JUCE_DECLARE_NON_COPYABLE (JsonToJuceReader)
};
