// Gallery pages of the look: the palette of three seed colours with the shading of nested panels.

#include "GalleryPage.h"

#include "ui/ColorShiftingComponent.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

namespace
{
/** A panel that shades itself one level below its parent and names its depth. */
struct NestedPanel : ColorShiftingComponent
{
    // Builds the nest recursively: starting at depth 1, each panel creates the next until depth 4,
    // whose inner stays null.
    explicit NestedPanel (int depthToShow) : depth (depthToShow)
    {
        if (depth < 4)
        {
            inner = std::make_unique<NestedPanel> (depth + 1);
            addAndMakeVisible (*inner);
        }
    }

    void paint (juce::Graphics& g) override
    {
        // Must precede the findColour calls below, so that they read the shifted colours. A parent
        // paints before its children, so its own shift has been made by the time the inner panel
        // takes its turn.
        shiftColours();
        drawShadedBox (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (11.0f));
        g.drawText (juce::String (depth), 4, 2, 20, 14, juce::Justification::topLeft);
    }

    void resized() override
    {
        // The innermost panel has nothing to place. The extra 8 px at the top start the inner
        // panel at y = 18, clear of the number, which ends at 16. Each level loses 20 px of width
        // and 28 of height, so a height of 114 shrinks to 86, 58 and 30.
        if (inner != nullptr)
            inner->setBounds (getLocalBounds().reduced (10).withTrimmedTop (8));
    }

    int depth;
    std::unique_ptr<NestedPanel> inner;
};

/** One seed: its fifteen palette colours and five levels of nested shading, on its own look. */
struct SchemeRow : juce::Component
{
    SchemeRow (juce::String titleToShow, juce::Colour seed) : title (std::move (titleToShow))
    {
        // The seed is applied before the look is installed, and nested then inherits the look as a
        // child of this row.
        sheet.setColourScheme (seed);
        setLookAndFeel (&sheet);
        addAndMakeVisible (nested);
    }

    // The Component base is destroyed after the sheet member, so the look is detached while the
    // sheet still exists.
    ~SchemeRow() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (14.0f, juce::Font::bold));
        g.drawText (title, 10, 6, 400, 18, juce::Justification::left);
        g.setFont (makeFont (12.0f, juce::Font::italic));
        // Ends at x = 640, just short of the nested panels, which start at 650 on a 900 px wide
        // row.
        g.drawText ("Italic: the quick brown fox", 420, 6, 220, 18, juce::Justification::left);

        const auto& palette = sheet.getPalette();
        for (int i = 0; i < (int) palette.size(); ++i)
        {
            // With a pitch of 42 px the fifteenth swatch spans x = 598 to 636. The lower 16 px of
            // its height are kept for the label.
            const juce::Rectangle<float> swatch (10.0f + 42.0f * (float) i, 30.0f, 38.0f, 60.0f);
            // Black goes under every swatch, so a palette colour with transparency is seen against
            // the same base in each row, whatever the row's background.
            g.setColour (juce::Colours::black);
            g.fillRect (swatch.withTrimmedBottom (16.0f));
            g.setColour (palette[(size_t) i]);
            g.fillRect (swatch.withTrimmedBottom (16.0f));
            g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.3f));
            g.drawRect (swatch.withTrimmedBottom (16.0f), 1.0f);
            g.setColour (findColour (StyleSheet::textColourId));
            g.setFont (makeFont (11.0f));
            g.drawText ("P" + juce::String (i), swatch.withTrimmedTop (46.0f), juce::Justification::centred);
        }

        g.setFont (makeFont (11.0f));
        g.setColour (findColour (StyleSheet::accentColourId));
        g.drawText ("accent 10005", 10, 96, 120, 16, juce::Justification::left);
        g.setColour (findColour (StyleSheet::lavenderTextColourId));
        g.drawText ("link 10023", 130, 96, 120, 16, juce::Justification::left);
        g.setColour (findColour (StyleSheet::textAccentMix25ColourId));
        g.drawText ("label 10008", 250, 96, 120, 16, juce::Justification::left);
        g.setColour (findColour (StyleSheet::highlightColourId));
        g.fillRect (370, 96, 120, 16);
        // Drawn after the highlight fill, so the tint is seen on the colour it is paired with.
        g.setColour (findColour (StyleSheet::tintColourId));
        g.drawText ("tint 10032 on 10031", 370, 96, 140, 16, juce::Justification::left);
    }

    void resized() override { nested.setBounds (getWidth() - 250, 8, 240, getHeight() - 16); }

    juce::String title;
    // Each row owns its sheet, so one seed does not recolour the others. It is declared before
    // nested and therefore outlives it.
    StyleSheet sheet;
    NestedPanel nested { 1 };
};

struct PalettePage : juce::Component
{
    PalettePage()
    {
        rows.push_back (std::make_unique<SchemeRow> ("Default seed (dark)", StyleSheet::getDefaultSeed()));
        rows.push_back (std::make_unique<SchemeRow> ("Sky blue seed (light)", juce::Colour (0xff87ceeb)));
        rows.push_back (std::make_unique<SchemeRow> ("Crimson seed (dark, saturated)", juce::Colour (0xff8b1a2b)));
        for (auto& row : rows)
            addAndMakeVisible (*row);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        // Each pass cuts a strip off the remaining area while the height is still that of the
        // whole page: 390 / 3 gives 130 px per row.
        for (auto& row : rows)
            row->setBounds (area.removeFromTop (getHeight() / (int) rows.size()));
    }

    std::vector<std::unique_ptr<SchemeRow>> rows;
};

// PalettePage does not size itself, so the rows' fixed x positions rely on the 900 px width given
// here.
const GalleryPageRegistration palettePage ({ "palette",
                                             "Palettes P0..P14 of three seeds, with four nested shading levels",
                                             900,
                                             390,
                                             1.0f,
                                             [] { return std::make_unique<PalettePage>(); },
                                             {} });
} // namespace
