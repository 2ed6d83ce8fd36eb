#pragma once

#include <optional>
#include <juce_core/juce_core.h>

class MidiParam;

/** A parameter's value as the musician reads it, one form for the knob's label and the host's text:
    units (with k, s and µs steps), ratios ("2.0:1"), beat fractions ("1/8 dot"), choices and note names.
    Any thread that may read the parameter (the host asks on its own threads). */
namespace ParameterText
{
/** valueInUnits shown as p's value text; empty for a value that is not finite. */
juce::String format (const MidiParam& p, double valueInUnits);

/** The value in units that text stands for, read as format writes it (a bare number is taken in p's units,
    or as a ratio's first number); nothing when the text holds no value. Not clamped. */
std::optional<double> parse (const MidiParam& p, const juce::String& text);
} // namespace ParameterText
