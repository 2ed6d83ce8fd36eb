#pragma once

#include <juce_graphics/juce_graphics.h>

/*  Text with characters that the embedded fonts lack (an emoji in a preset name). The framework draws such a
    character as the font's missing-glyph box, so two names differing only there look the same. Here each
    one is drawn in an installed font that has it, or, when none has, as its code ("U+1F525"); invisible
    joiners and variation selectors draw nothing. Text the font draws whole goes the framework's way. Only
    what is shown changes; names keep their characters.
*/
namespace GlyphFallback
{
/** True when font draws c with a glyph of its own rather than its missing-glyph mark. Message thread. */
bool hasGlyph (const juce::Font& font, juce::juce_wchar c);

/** An installed font family that draws c; empty when none does. Asked of the system's font list itself
    (the look gives every font the embedded typeface), the usual symbol families first; looked up once per
    character. Message thread. */
juce::String findInstalledFamily (juce::juce_wchar c);

/** True when font draws every character of text itself. Message thread. */
bool drawsWhole (const juce::String& text, const juce::Font& font);

/** text as it is shown in font: characters an installed font draws as they are, others as "U+XXXX",
    invisible joiners and selectors left out. Message thread. */
juce::String shownText (const juce::String& text, const juce::Font& font);

/** Draws text on one line in the graphics' font within area (Graphics::drawFittedText when the font draws
    it whole; otherwise cut with "..." when too wide), with the characters the font lacks as shownText
    gives them. Message thread. */
void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification);

/** font drawing the characters it lacks the way drawFittedLine shows them (an installed font's glyph, else
    the code, invisible ones as nothing), one glyph per character, and what it has as before: for a text
    editor, whose text keeps every character. Message thread. */
juce::Font withFallbacks (const juce::Font& font);
} // namespace GlyphFallback
