#include "ui/GlyphFallback.h"

#include <map>

namespace
{
/** A code point no font has a glyph for (the last private-use one): it gives the font's missing-glyph mark. */
constexpr juce::juce_wchar surelyMissing = 0x10fffd;

bool isInvisible (juce::juce_wchar c)
{
    return (c >= 0xfe00 && c <= 0xfe0f) || c == 0x200c || c == 0x200d || (c >= 0xe0100 && c <= 0xe01ef);
}

/** The outline and advance that typeface gives c. */
std::pair<juce::Path, float> glyphOf (juce::Typeface& typeface, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path outline;

    if (! glyphs.isEmpty())
        typeface.getOutlineForGlyph (glyphs.getFirst(), outline);

    return { outline, offsets.size() > 1 ? offsets[1] : 0.0f };
}

juce::String codeOf (juce::juce_wchar c)
{
    return "U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4);
}

/** What one character is shown as, and in which font. */
struct Piece
{
    juce::String text;
    juce::Font font;
};

Piece pieceFor (juce::juce_wchar c, const juce::Font& font)
{
    if (GlyphFallback::hasGlyph (font, c))
        return { juce::String::charToString (c), font };

    if (const auto family = GlyphFallback::findInstalledFamily (c); family.isNotEmpty())
        return { juce::String::charToString (c), juce::Font (family, font.getHeight(), juce::Font::plain) };

    return { codeOf (c), font };
}
} // namespace

bool GlyphFallback::hasGlyph (const juce::Font& font, juce::juce_wchar c)
{
    if (c < 0x80 || juce::CharacterFunctions::isWhitespace (c))
        return true;

    auto typeface = font.getTypefacePtr();

    if (typeface == nullptr)
        return false;

    const auto own = glyphOf (*typeface, c);
    const auto mark = glyphOf (*typeface, surelyMissing);
    return ! (own.first == mark.first && juce::approximatelyEqual (own.second, mark.second));
}

juce::String GlyphFallback::findInstalledFamily (juce::juce_wchar c)
{
    static std::map<juce::juce_wchar, juce::String> found;

    if (const auto known = found.find (c); known != found.end())
        return known->second;

    juce::String family;

    for (const auto& name : juce::Font::findAllTypefaceNames())
    {
        if (hasGlyph (juce::Font (name, 12.0f, juce::Font::plain), c))
        {
            family = name;
            break;
        }
    }

    found[c] = family;
    return family;
}

bool GlyphFallback::drawsWhole (const juce::String& text, const juce::Font& font)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isInvisible (c) || ! hasGlyph (font, c))
            return false;
    }

    return true;
}

juce::String GlyphFallback::shownText (const juce::String& text, const juce::Font& font)
{
    juce::String shown;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); ! isInvisible (c))
            shown += pieceFor (c, font).text;

    return shown;
}

void GlyphFallback::drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                    juce::Justification justification)
{
    const auto font = g.getCurrentFont();

    if (drawsWhole (text, font))
    {
        g.drawFittedText (text, area, justification, 1);
        return;
    }

    // Runs of one font each, laid out from x = 0 on one baseline.
    juce::GlyphArrangement glyphs;
    float x = 0.0f;
    Piece run { {}, font };
    const auto flush = [&]
    {
        if (run.text.isEmpty())
            return;

        glyphs.addLineOfText (run.font, run.text, x, 0.0f);
        x += run.font.getStringWidthFloat (run.text);
        run.text.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isInvisible (c))
            continue;

        auto piece = pieceFor (c, font);

        if (piece.font != run.font)
        {
            flush();
            run.font = piece.font;
        }

        run.text += piece.text;
    }

    flush();

    const auto width = (float) area.getWidth();

    if (x > width)
    {
        const auto dots = font.getStringWidthFloat ("...");

        while (glyphs.getNumGlyphs() > 0 && glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getRight() + dots > width)
            glyphs.removeRangeOfGlyphs (glyphs.getNumGlyphs() - 1, 1);

        const auto end = glyphs.getNumGlyphs() > 0 ? glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getRight() : 0.0f;
        glyphs.addLineOfText (font, "...", end, 0.0f);
    }

    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), (float) area.getX(), (float) area.getY(), width,
                          (float) area.getHeight(), justification);
    glyphs.draw (g);
}
