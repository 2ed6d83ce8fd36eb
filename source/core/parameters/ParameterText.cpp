/*
 * Converts between a value in a parameter's units and the text shown for it. Formatting tries
 * choices first, then ratio or fraction prefixes, then larger or smaller units, then note names,
 * and ends in a plain number. Parsing goes through the same forms in reverse and falls back to a
 * leading number in the parameter's own units. Both take the prefix, units and beat mode from the
 * parameter and its store, so a form added to one side needs its counterpart in the other.
 */
#include "core/parameters/ParameterText.h"

#include <cmath>

#include "core/parameters/MidiParam.h"

namespace
{
double nearest (double v)
{
    return std::round (v);
}

bool isPowerOfTwoAboveOne (double v)
{
    // The negated test also turns away NaN, and the upper limit keeps the cast below within the
    // integer's range.
    if (! (v > 1.0) || v > 1.0e9)
        return false;
    const auto n = (juce::int64) v;
    // Subtracting one flips the lowest set bit and those below it, so the result is zero when a
    // single bit is set: 8 & 7 is 0, but 6 & 5 is 4.
    return (n & (n - 1)) == 0;
}

/** The whole part of b as text (b is finite). */
juce::String wholeText (double b)
{
    // Clamping first keeps the cast defined for huge values. The fraction is cut off, not rounded.
    const auto t = std::trunc (juce::jlimit (-1.0e15, 1.0e15, b));
    return juce::String ((juce::int64) t);
}

/** The number of the value text: whole values and |b| > 10 as whole numbers, above 1 with one decimal,
    below with two; a fractional part too small for those decimals shows the whole part. The fractional
    part is judged by its magnitude, so negative values format like positive ones. */
juce::String numberText (double b)
{
    // fmod keeps the sign of b, hence the abs. By the tests below, 3.05 gives "3", 3.14 gives
    // "3.1", 0.25 gives "0.25" and 12.7 gives "12".
    const auto fraction = std::abs (std::fmod (b, 1.0));
    const auto whole = fraction == 0.0;

    if (whole || std::abs (b) > 10.0)
        return wholeText (b);
    if (std::abs (b) > 1.0)
        return fraction < 0.1 ? wholeText (b) : juce::String (b, 1);
    return fraction < 0.01 ? wholeText (b) : juce::String (b, 2);
}

const juce::String& infinityText()
{
    static const juce::String text (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));
    return text;
}

const juce::String& microsecondsText()
{
    static const juce::String text (juce::CharPointer_UTF8 ("\xc2\xb5s"));
    return text;
}

/** The number text leads with (sign, digits, point) and the rest after it, trimmed. */
std::optional<double> leadingNumber (const juce::String& text, juce::String& rest)
{
    const auto number = text.initialSectionContainingOnly ("+-0123456789.");
    rest = text.substring (number.length()).trim();
    // A lone sign or point counts as no number.
    if (! number.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto value = number.getDoubleValue();
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

/** A note name as the framework writes it (sharps, middle C in octave 4): "C4" is 60, "C-1" 0. */
std::optional<double> parseNoteName (const juce::String& text)
{
    // The position of a letter is its semitone within the octave, with spaces standing in for the
    // black keys: C is 0, E is 4, F is 5 and B is 11.
    static const juce::String letters ("C D EF G A B");
    if (text.isEmpty())
        return std::nullopt;

    const auto letter = letters.indexOfChar (juce::CharacterFunctions::toUpperCase (text[0]));
    // A space would be found in the table as well, so it is refused separately.
    if (letter < 0 || text[0] == ' ')
        return std::nullopt;

    auto rest = text.substring (1);
    auto note = letter;
    if (rest.startsWithChar ('#') || rest.startsWithChar ('b'))
    {
        // The result may leave 0 to 11 and still come out right: "Cb4" gives -1 + 60 = 59.
        note += rest.startsWithChar ('#') ? 1 : -1;
        rest = rest.substring (1);
    }

    rest = rest.trim();
    if (rest.isEmpty() || ! rest.containsOnly ("-0123456789") || ! rest.containsAnyOf ("0123456789"))
        return std::nullopt;

    return (double) ((rest.getIntValue() + 1) * 12 + note);
}
} // namespace

namespace ParameterText
{
juce::String format (const MidiParam& p, double b)
{
    const auto* store = p.getValueObject();
    const auto beatMode = store != nullptr ? store->getBeatMode() : 0;

    juce::String prefix = store != nullptr ? p.prefixText : juce::String();
    juce::String units = p.getUnits();

    // Infinity and NaN must leave before the roundings and casts below.
    if (! std::isfinite (b))
        return {};

    if (beatMode == 6)
        b = nearest (b);

    if (! p.choices.isEmpty() && ! p.choicesAreValues)
    {
        const auto& range = p.getNormalisableRange();
        // The position in the range picks the entry: with three choices over a linear 0 to 1, the
        // value 0.4 gives 2 * 0.4 = 0.8, which rounds to index 1.
        const auto proportion = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 ((float) b));
        const auto last = p.choices.size() - 1;
        return p.choices[juce::jlimit (0, last, juce::roundToInt ((float) last * proportion))];
    }

    if (units == "meas")
        prefix = beatMode != 0 ? "1/" : "";

    bool ratioDone = false;

    if (prefix == "1/" || prefix == "1:")
    {
        // The sign moves into the prefix so that the reciprocal works on the magnitude: -0.25 is
        // shown as "-1/4".
        const auto negative = b < 0.0;
        if (negative)
        {
            prefix = "-" + prefix;
            b = -b;
        }

        if (b < 0.0001 || b + 0.0001 > 1.0)
        {
            // Shown as a plain number, with its sign.
            prefix = negative ? "-" : "";
        }
        else
        {
            // The reciprocal is the number after the prefix: 0.25 becomes 4.
            b = 1.0 / b;
            units = {};

            if (isPowerOfTwoAboveOne (nearest (b / 3.0)))
            {
                b = nearest (2.0 * b / 3.0);
                units = "trip";
            }

            if (isPowerOfTwoAboveOne (nearest (3.0 * b)))
            {
                b = nearest (3.0 * b / 2.0);
                units = "dot";
            }
        }
    }
    else if (prefix == ":1")
    {
        // A value of 0.5 gives 2 and reads "2.0:1". At 1 the division yields infinity, which is
        // shown as its symbol.
        const auto r = 1.0 / (1.0 - b);
        prefix = (std::isfinite (r) ? juce::String (r, 1) : infinityText()) + ":";
        b = 1.0;
        ratioDone = true;
    }

    if (! ratioDone && b >= 1000.0)
    {
        // 1500 ms turns into 1.5 s, while other units gain a "k", as in 2.5 kHz for 2500 Hz.
        units = units == "ms" ? juce::String ("s") : "k" + units;
        b /= 1000.0;
    }

    if (units == "ms" && b <= 0.01)
    {
        b *= 1000.0;
        units = microsecondsText();
    }

    // Just below a whole number: show the whole number (judged by magnitude, so negatives round too).
    if (std::abs (1.0 - std::fmod (std::abs (b), 1.0)) < 0.001)
        b = nearest (b);

    if (units == "semis")
    {
        const auto range = p.getMaxRange();
        // A range that starts at zero or above and passes 24 is taken as absolute notes, so 61
        // reads "Db4"; a range such as -24 to 24 keeps its numbers. The clamp stays within the 128
        // MIDI notes.
        if (range.start >= 0.0f && range.end > 24.0f)
            return juce::MidiMessage::getMidiNoteName ((int) std::trunc (juce::jlimit (0.0, 127.0, b)), false, true, 4);
    }

    // With empty units the text ends in the separating space, which parse trims away.
    return prefix + numberText (b) + " " + units;
}

std::optional<double> parse (const MidiParam& p, const juce::String& typed)
{
    const auto text = typed.trim();
    if (text.isEmpty())
        return std::nullopt;

    const auto* store = p.getValueObject();
    const auto beatMode = store != nullptr ? store->getBeatMode() : 0;
    juce::String prefix = store != nullptr ? p.prefixText : juce::String();
    const juce::String units = p.getUnits();
    const auto& range = p.getNormalisableRange();

    if (! p.choices.isEmpty() && ! p.choicesAreValues)
    {
        const auto last = p.choices.size() - 1;
        for (int i = 0; i <= last; ++i)
            if (text.equalsIgnoreCase (p.choices[i].trim()))
                return (double) range.convertFrom0to1 (last > 0 ? (float) i / (float) last : 0.0f);
    }

    if (units == "semis" && range.start >= 0.0f && range.end > 24.0f)
        if (auto note = parseNoteName (text))
            return note;

    juce::String rest;

    if (prefix == ":1")
    {
        // "4.0:1", or a bare number, is the ratio's first number.
        const auto first = text.upToFirstOccurrenceOf (":", false, false).trim();
        if (first == infinityText())
            return 1.0;
        const auto r = leadingNumber (first, rest);
        if (! r || *r == 0.0)
            return std::nullopt;
        // Undoes the ratio shown by format: "4.0:1" gives 1 - 1/4 = 0.75. Zero was refused above
        // because of this division.
        return 1.0 - 1.0 / *r;
    }

    if (units == "meas")
        prefix = beatMode != 0 ? "1/" : "";

    if (prefix == "1/" || prefix == "1:")
    {
        const auto negative = text.startsWith ("-" + prefix);
        if (negative || text.startsWith (prefix))
        {
            // The extra character skipped is the minus sign in front of the prefix.
            const auto n = leadingNumber (text.substring (prefix.length() + (negative ? 1 : 0)), rest);
            if (! n || *n == 0.0)
                return std::nullopt;

            double b = 1.0 / *n;
            // "1/8 trip" gives 2 / 24 = 0.0833 and "1/8 dot" gives 3 / 16 = 0.1875.
            if (rest.startsWithIgnoreCase ("trip"))
                b = 2.0 / (3.0 * *n);
            else if (rest.startsWithIgnoreCase ("dot"))
                b = 3.0 / (2.0 * *n);
            return negative ? -b : b;
        }
    }

    auto value = leadingNumber (text, rest);
    if (! value)
        return std::nullopt;

    if (units == "ms" && rest == "s")
        return *value * 1000.0;
    if (units == "ms" && (rest == microsecondsText() || rest == "us"))
        return *value / 1000.0;
    if (rest.isNotEmpty() && rest == "k" + units)
        return *value * 1000.0;

    // A suffix that matched nothing above is ignored, and the number counts in the parameter's own
    // units.
    return value;
}
} // namespace ParameterText
