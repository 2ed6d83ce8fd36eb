/*
 * Decides for each character whether a font draws it, and if not what stands in: a glyph of an
 * installed family, the character's code, or nothing. The test compares the character's glyph with
 * the one for a code point taken to be missing. Two routes use it: drawFittedLine splits a line
 * into runs of one font and draws them itself, while withFallbacks wraps the font in a
 * FallbackTypeface that makes the choice inside the framework's text layout. Both get families
 * from findInstalledFamily and typefaces from installedTypeface, which remember their answers in
 * static maps.
 */
#include "ui/GlyphFallback.h"

#include <algorithm>
#include <map>
#include <vector>

namespace
{
/** A code point no font has a glyph for (the last private-use one): it gives the font's missing-glyph mark. */
constexpr juce::juce_wchar surelyMissing = 0x10fffd;

bool isInvisible (juce::juce_wchar c)
{
    // Variation selectors, the zero-width non-joiner and joiner, and the supplementary variation
    // selectors.
    return (c >= 0xfe00 && c <= 0xfe0f) || c == 0x200c || c == 0x200d || (c >= 0xe0100 && c <= 0xe01ef);
}

/** An installed family's own typeface. The look answers every font with the embedded typeface whatever its
    family, so the family is asked of the system's font list directly. Kept for the families that drew a
    character; message thread. */
juce::Typeface::Ptr installedTypeface (const juce::String& family)
{
    // One typeface object per family also matters to FallbackTypeface::sourceOf, which finds a
    // known fallback by comparing pointers.
    static std::map<juce::String, juce::Typeface::Ptr> kept;

    if (const auto known = kept.find (family); known != kept.end())
        return known->second;

    return kept[family] = juce::Typeface::createSystemTypefaceFor (juce::Font (family, 12.0f, juce::Font::plain));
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

    // offsets holds the start of the first glyph and then the end of each, so the second entry is
    // the first glyph's advance, at a font height of 1.
    return { outline, offsets.size() > 1 ? offsets[1] : 0.0f };
}

// A font without c gives its missing-glyph mark instead of failing, so c counts as drawn when
// either its outline or its advance differs from the mark's. ASCII and blanks are let through
// first: a blank's empty outline could match an empty mark.
bool drawsItself (juce::Typeface& typeface, juce::juce_wchar c)
{
    if (c < 0x80 || juce::CharacterFunctions::isWhitespace (c))
        return true;

    const auto own = glyphOf (typeface, c);
    const auto mark = glyphOf (typeface, surelyMissing);
    return ! (own.first == mark.first && juce::approximatelyEqual (own.second, mark.second));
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
        return { juce::String::charToString (c),
                 juce::Font (installedTypeface (family)).withHeight (font.getHeight()) };

    return { codeOf (c), font };
}

/** A typeface that draws what its base draws as the base does, and each other character as one glyph: from
    the installed family that has it, as its code ("U+1F525") in the base's glyphs, or, when invisible, as
    nothing. One glyph per character keeps a text editor's caret and selections in place. Glyph numbers
    carry their source in the bits above sourceShift. */
class FallbackTypeface final : public juce::Typeface
{
public:
    explicit FallbackTypeface (juce::Typeface::Ptr baseFace)
        : Typeface (baseFace->getName(), baseFace->getStyle()), base (std::move (baseFace))
    {
    }

    // Vertical metrics are the base's alone, so a line keeps its height whatever glyphs fall back.
    float getAscent() const override { return base->getAscent(); }
    float getDescent() const override { return base->getDescent(); }
    float getHeightToPointsFactor() const override { return base->getHeightToPointsFactor(); }
    bool isHinted() const override { return base->isHinted(); }

    float getStringWidth (const juce::String& text) override
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions (text, glyphs, offsets);
        return offsets.getLast();
    }

    // Fills xOffsets with one more entry than glyphs: the start, then the end of each glyph.
    // Characters of the base gather in run; a character of another source flushes that run first,
    // so that glyphs stay in text order and x is where the new one starts.
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        float x = 0.0f;
        xOffsets.add (x);
        juce::String run; // characters the base draws, passed to it together so its kerning stays

        const auto flush = [&]
        {
            if (run.isEmpty())
                return;

            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            base->getGlyphPositions (run, runGlyphs, runOffsets);

            for (int i = 0; i < runGlyphs.size(); ++i)
            {
                glyphs.add (runGlyphs[i]);
                // Offsets within a run start at 0, so they are shifted by x: at x = 10, run
                // offsets 0, 5, 11 add 15 and 21, and x becomes 21.
                xOffsets.add (x + runOffsets[i + 1]);
            }

            x += runOffsets.getLast();
            run.clear();
        };

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            const auto source = sourceOf (c);

            if (source == baseSource)
            {
                run += juce::String::charToString (c);
                continue;
            }

            flush();
            float width = 0.0f;

            if (source == codeSource)
                width = base->getStringWidth (codeOf (c));
            else if (source != invisibleSource)
                width = glyphOf (*fallbackFace (source), c).second;

            // The low 22 bits keep the character itself, which needs at most 21: U+1F525 from the
            // first fallback (source 1) becomes 0x41F525. Base glyphs keep their numbers, as their
            // source is 0.
            glyphs.add ((source << sourceShift) | (int) c);
            x += width;
            xOffsets.add (x);
        }

        flush();
    }

    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
    {
        const auto source = glyphNumber >> sourceShift;
        const auto c = (juce::juce_wchar) (glyphNumber & ((1 << sourceShift) - 1));

        if (source == baseSource)
            return base->getOutlineForGlyph (glyphNumber, path);

        if (source == invisibleSource)
            return false;

        if (source != codeSource)
        {
            const auto face = fallbackFace (source);
            // The number carries the character, not the family's glyph index, so that index is
            // looked up again here.
            return face->getOutlineForGlyph (firstGlyphOf (*face, c), path);
        }

        // The code, in the base's own glyphs side by side.
        juce::Array<int> codeGlyphs;
        juce::Array<float> offsets;
        base->getGlyphPositions (codeOf (c), codeGlyphs, offsets);

        for (int i = 0; i < codeGlyphs.size(); ++i)
        {
            juce::Path outline;
            base->getOutlineForGlyph (codeGlyphs[i], outline);
            path.addPath (outline, juce::AffineTransform::translation (offsets[i], 0.0f));
        }

        return true;
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override
    {
        const auto source = glyphNumber >> sourceShift;

        if (source == baseSource)
            return base->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

        if (source == invisibleSource)
            return nullptr;

        if (source != codeSource)
        {
            const auto c = (juce::juce_wchar) (glyphNumber & ((1 << sourceShift) - 1));
            const auto face = fallbackFace (source);
            return face->getEdgeTableForGlyph (firstGlyphOf (*face, c), transform, fontHeight);
        }

        // The framework's default builds the table from getOutlineForGlyph, which comes back to
        // this class for the code's joined outline.
        return Typeface::getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }

private:
    /** Glyph sources: the base, an installed family (its index in fallbacks + 1), the code, nothing. Base glyph
        numbers stay below 1 << sourceShift (character codes or a font's glyph indices). */
    static constexpr int sourceShift = 22;
    // Families take 1 to 0xfc, below the two reserved numbers, so a family's source does not
    // collide with them.
    static constexpr int baseSource = 0, codeSource = 0xfe, invisibleSource = 0xfd;

    static int firstGlyphOf (juce::Typeface& typeface, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        return glyphs.isEmpty() ? 0 : glyphs.getFirst();
    }

    // Returns a counted pointer copied under the lock, so the caller can use the face after the
    // lock is released.
    juce::Typeface::Ptr fallbackFace (int source)
    {
        const juce::ScopedLock sl (lock);
        return fallbacks[(size_t) source - 1];
    }

    // Picks a character's source once and keeps it. fallbacks only grows, so a source number
    // already packed into a glyph keeps meaning the same family. The order matters: invisible
    // characters are caught before the base is asked, so a base that has a glyph for one still
    // shows nothing.
    int sourceOf (juce::juce_wchar c)
    {
        const juce::ScopedLock sl (lock);

        if (const auto known = sources.find (c); known != sources.end())
            return known->second;

        int source = codeSource;

        if (isInvisible (c))
            source = invisibleSource;
        else if (drawsItself (*base, c))
            source = baseSource;
        else if (const auto family = GlyphFallback::findInstalledFamily (c); family.isNotEmpty())
        {
            const auto face = installedTypeface (family);
            auto found = std::find (fallbacks.begin(), fallbacks.end(), face);

            // Once 252 families are in use a new one is not added, and the character is shown as
            // its code.
            if (found == fallbacks.end() && fallbacks.size() < (size_t) invisibleSource - 1)
                found = fallbacks.insert (fallbacks.end(), face);

            if (found != fallbacks.end())
                source = (int) (found - fallbacks.begin()) + 1;
        }

        return sources[c] = source;
    }

    juce::Typeface::Ptr base;
    std::vector<juce::Typeface::Ptr> fallbacks;
    std::map<juce::juce_wchar, int> sources;
    juce::CriticalSection lock;
};
} // namespace

bool GlyphFallback::hasGlyph (const juce::Font& font, juce::juce_wchar c)
{
    if (c < 0x80 || juce::CharacterFunctions::isWhitespace (c))
        return true;

    auto typeface = font.getTypefacePtr();
    return typeface != nullptr && drawsItself (*typeface, c);
}

juce::String GlyphFallback::findInstalledFamily (juce::juce_wchar c)
{
    static std::map<juce::juce_wchar, juce::String> found;

    if (const auto known = found.find (c); known != found.end())
        return known->second;

    // The usual symbol families first, then every other; only the one found keeps its typeface open.
    const auto installed = juce::Font::findAllTypefaceNames();
    juce::StringArray names;

    for (const auto* usual : { "Symbola", "Noto Sans Symbols2", "Noto Sans Symbols" })
        if (installed.contains (usual))
            names.add (usual);

    names.addArray (installed);
    // Keeps the first of each name, so the usual families stay in front of the full list.
    names.removeDuplicates (false);

    for (const auto& name : names)
    {
        const auto typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (name, 12.0f, juce::Font::plain));

        if (typeface != nullptr && drawsItself (*typeface, c))
            return found[c] = name;
    }

    // An empty answer is remembered too, so a character that no family draws costs one scan of the
    // fonts.
    return found[c] = {};
}

bool GlyphFallback::drawsWhole (const juce::String& text, const juce::Font& font)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // An invisible character counts as not drawn even if the font has a glyph for it, so the
        // text takes the route that leaves it out.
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

        // A change of font ends the run. Codes come in the caller's font, so they join the
        // ordinary characters around them.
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

        // Drops glyphs from the end until the dots fit: with width 100 and dots 12 wide, the last
        // kept glyph ends at 88 or before. When none fits, the dots stand alone at 0.
        while (glyphs.getNumGlyphs() > 0 && glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getRight() + dots > width)
            glyphs.removeRangeOfGlyphs (glyphs.getNumGlyphs() - 1, 1);

        const auto end = glyphs.getNumGlyphs() > 0 ? glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getRight() : 0.0f;
        glyphs.addLineOfText (font, "...", end, 0.0f);
    }

    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), (float) area.getX(), (float) area.getY(), width,
                          (float) area.getHeight(), justification);
    glyphs.draw (g);
}

juce::Font GlyphFallback::withFallbacks (const juce::Font& font)
{
    auto typeface = font.getTypefacePtr();

    if (typeface == nullptr)
        return font;

    // A font made from a typeface starts at default sizes, so height, horizontal scale and kerning
    // are set again. Each call makes a new wrapper with empty maps, and the font keeps it alive by
    // reference count.
    return juce::Font (juce::Typeface::Ptr (new FallbackTypeface (typeface)))
        .withHeight (font.getHeight())
        .withHorizontalScale (font.getHorizontalScale())
        .withExtraKerningFactor (font.getExtraKerningFactor());
}
