#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <limits>

/*  Whole numbers read from outside input (service replies, settings, library files). A tree's value may be a
    double of any size, infinite or NaN, and the plain (int) conversion of such a double is undefined: these
    read it the way (int) does otherwise, clamp a number beyond int's range to its end, and give fallback for
    NaN (and, for a tree, for a missing property).
*/
inline int clampedInt (const juce::var& value, int fallback = 0)
{
    if (value.isDouble())
    {
        const double number = value;
        if (std::isnan (number))
            return fallback;
        if (number >= (double) std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (number <= (double) std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return (int) number;
    }
    if (value.isInt64())
    {
        const auto number = (juce::int64) value;
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), number);
    }
    return (int) value;
}

inline int clampedInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback = 0)
{
    const auto* value = tree.getPropertyPointer (key);
    return value != nullptr ? clampedInt (*value, fallback) : fallback;
}
