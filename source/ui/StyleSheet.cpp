/*
 * Turns one seed colour into the colours of the whole interface and supplies its fonts.
 * setColourScheme builds a palette of related shades, publishes it under the application's own
 * colour ids, and then lets applyWidgetColours map it onto the ids that JUCE's widgets look up.
 * Later steps read what earlier ones stored, so their order matters. The typeface pair is shared
 * between style sheets through a weak pointer, and each sheet keeps it alive through its own
 * member.
 */
#include "ui/StyleSheet.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "ui/EmbeddedAssets.h"

namespace
{
const juce::Colour goldenrod { 0xffdaa520 };

/** Holder of the process's typeface pair: handed to every new StyleSheet while one is alive. */
struct TypefaceHolder
{
    juce::SpinLock lock;
    std::weak_ptr<StyleSheet::Typefaces> pair;
};
} // namespace

std::shared_ptr<StyleSheet::Typefaces> StyleSheet::Typefaces::getShared()
{
    static TypefaceHolder holder;
    // Held while the fonts load, so a second caller arriving meanwhile waits and receives the same
    // pair instead of loading another.
    const juce::SpinLock::ScopedLockType sl (holder.lock);

    if (auto live = holder.pair.lock())
        return live;

    const auto load = [] (const char* resourceName)
    {
        int size = 0;
        const auto* bytes = EmbeddedAssets::getBytes (resourceName, size);
        return juce::Typeface::createSystemTypefaceFor (bytes, (size_t) size);
    };

    auto made = std::make_shared<Typefaces>();
    made->regular = load ("PoppinsSemiBold_ttf");
    made->italic = load ("PoppinsSemiBoldItalic_ttf");
    holder.pair = made;
    return made;
}

juce::Font makeFont (float height, int styleFlags, float extraKerningFactor)
{
    return juce::Font (height, styleFlags).withExtraKerningFactor (extraKerningFactor);
}

//==============================================================================
StyleSheet::StyleSheet() : typefaces (Typefaces::getShared())
{
    setColour (accentColourId, goldenrod);
    setColourScheme (getDefaultSeed());
    buildIcons();
    setDefaultSansSerifTypeface (typefaces->regular);
}

StyleSheet::~StyleSheet() = default;

juce::Colour StyleSheet::getDefaultSeed()
{
    // Keeps little more than the hue of sky blue: at a brightness of about 0.1 the seed is nearly
    // black and takes the dark branch of buildPalette.
    return juce::Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f);
}

// Works in two passes: first the surfaces p[2] to p[6] are stepped in brightness, each from an
// earlier one, and only then are their saturation and hue adjusted. Adjusting earlier would carry
// the change into the shades derived afterwards. p[3] is the darkest surface for light and dark
// seeds alike, and the text is near white for both.
StyleSheet::Palette StyleSheet::buildPalette (juce::Colour seed)
{
    Palette p;
    // A translucent seed is made opaque, so its alpha does not spread into the surfaces.
    p[0] = p[1] = seed.withAlpha (1.0f);

    const auto v = p[1].getBrightness();
    const auto s = p[1].getSaturation();

    if (v >= 0.5f)
    {
        // Squeezes brightness 0.5 to 1.0 into 0.5 to about 0.67, so a seed at 0.9 gives 0.632 and
        // near-white text stays readable. From here p[4], p[5] and p[6] get steadily darker.
        p[2] = p[1].withBrightness ((float) (((double) v - 0.5) * 0.33 + 0.5));
        p[3] = p[2].withMultipliedBrightness (0.3f);
        p[4] = p[2].darker (0.1f);
        p[5] = p[4].darker (0.25f);
        p[6] = p[5].darker (0.4f);
    }
    else
    {
        // Lifts brightness into 0.1 to 0.25, so even a black seed leaves room for a darker p[3]; a
        // seed at 0.1 gives 0.13. Here p[4], p[5] and p[6] get steadily brighter.
        p[2] = p[1].withBrightness ((float) ((double) v * 0.3 + 0.1));
        p[3] = p[2].darker (0.25f);
        p[4] = p[2].brighter (0.1f);
        p[5] = p[4].brighter (0.25f);
        p[6] = p[5].brighter (0.1f);
    }

    // Text comes from the widget fill before that one is desaturated below.
    p[8] = p[9] = p[5].withLightness (0.95f).withAlpha (0.9f);
    // The saturations are set from the seed's, not multiplied step by step: with a seed at 0.25,
    // p[6] gets 0.25, p[5] and p[4] get 0.2, p[2] and p[3] get 0.15. Hue turns are fractions of
    // the full circle, so 0.02 is about 7 degrees and 0.04 about 14.
    p[6] = p[6].withSaturation (s);
    p[5] = p[5].withSaturation (0.8f * s).withRotatedHue (0.02f);
    p[4] = p[4].withSaturation (0.8f * s).withRotatedHue (0.02f);
    p[2] = p[2].withSaturation (0.6f * s).withRotatedHue (0.04f);
    p[3] = p[3].withSaturation (0.6f * s).withRotatedHue (0.04f);

    // The accent takes the hue opposite the seed's. Its saturation is kept at 0.5 or more before
    // the blend, so a grey or faint seed still gives a visible accent: 0.25 is raised to 0.5. The
    // fixed brightness makes it independent of how dark the seed is, and 15 % goldenrod warms it.
    p[7] = p[1].withRotatedHue (0.5f)
               .withSaturation (juce::jlimit (0.5f, 1.0f, s))
               .withBrightness (0.8f)
               .interpolatedWith (goldenrod, 0.15f);

    // Three even steps from the text colour towards the accent; they need both p[7] and p[8] to be
    // final.
    p[10] = p[8].interpolatedWith (p[7], 0.25f);
    p[11] = p[8].interpolatedWith (p[7], 0.5f);
    p[12] = p[8].interpolatedWith (p[7], 0.75f);
    p[13] = p[8];
    p[14] = p[5];
    return p;
}

void StyleSheet::setColourScheme (juce::Colour seed)
{
    // Stored before anything else, because applyWidgetColours reads the member and not the seed.
    palette = buildPalette (seed);
    const auto& p = palette;

    setColour (seedColourId, p[1]);
    setColour (backgroundColourId, p[2]);
    setColour (panelColourId, p[4]);
    setColour (widgetFillColourId, p[5]);
    setColour (outlineColourId, p[6]);
    setColour (accentColourId, p[7]);
    setColour (textColourId, p[8]);
    setColour (secondaryTextColourId, p[9]);
    setColour (textAccentMix25ColourId, p[10]);
    setColour (textAccentMix50ColourId, p[11]);
    setColour (textAccentMix75ColourId, p[12]);
    setColour (whiteColourId, juce::Colour (0xffffffff));
    setColour (lavenderTextColourId, juce::Colour (0xffaaaaee).interpolatedWith (p[8], 0.3f));
    setColour (deepShadeColourId, p[3]);
    setColour (redColourId, juce::Colour (0xffff0000));
    setColour (orangeRedColourId, juce::Colour (0xffff4500));
    setColour (greenColourId, juce::Colour (0xff008000));
    setColour (blueColourId, juce::Colour (0xff0000ff));
    setColour (greyColourId, juce::Colour (0xff808080));
    setColour (yellowColourId, juce::Colour (0xffffff00));
    setColour (lightBlueColourId, juce::Colour (0xffadd8e6));
    setColour (highlightColourId, p[10].withAlpha (0.15f));
    setColour (tintColourId, p[11].withLightness (0.9f));
    setColour (panelDarkColourId, p[4].darker (0.4f));

    // Slots of the framework's scheme, set in place: framework drawing that reads the scheme directly
    // shows them, the colour ids keep the values set here and below.
    auto& scheme = getCurrentColourScheme();
    scheme.setUIColour (ColourScheme::windowBackground, p[2]);
    scheme.setUIColour (ColourScheme::widgetBackground, p[2]);
    scheme.setUIColour (ColourScheme::menuText, p[8]);
    scheme.setUIColour (ColourScheme::defaultText, juce::Colour (0xffffff00));
    scheme.setUIColour (ColourScheme::defaultFill, juce::Colour (0xff008000));
    scheme.setUIColour (ColourScheme::menuBackground, juce::Colour (0xff008000));

    buildIcons();
    // Comes after the ids above are set, since its table looks up lavenderTextColourId with
    // findColour.
    applyWidgetColours();
}

void StyleSheet::applyWidgetColours()
{
    using namespace juce;
    const auto& p = palette;
    const auto clear = Colours::transparentBlack;
    // darker (0.4) divides each colour channel by 1.4, leaving about 71 %. The alpha of 0.85 then
    // replaces the colour's own, so text at 0.9 also ends at 0.85.
    const auto fadedDark = [] (Colour c) { return c.darker (0.4f).withAlpha (0.85f); };

    // Built anew on each call, so the entries follow the current palette. JUCE widgets fall back
    // to these values only for ids that have not been set on the component itself, so a colour set
    // on one widget still wins.
    const std::initializer_list<std::pair<int, Colour>> table {
        { FileSearchPathListComponent::backgroundColourId, p[5] },
        { ResizableWindow::backgroundColourId, p[5] },
        { DocumentWindow::textColourId, p[8] },
        { AlertWindow::backgroundColourId, p[2] },
        { AlertWindow::textColourId, p[8] },
        { AlertWindow::outlineColourId, p[5] },
        { ProgressBar::backgroundColourId, p[2] },
        { CaretComponent::caretColourId, p[8] },
        { TextEditor::backgroundColourId, p[2] },
        { TextEditor::textColourId, p[8] },
        { TextEditor::highlightColourId, p[8].withAlpha (0.4f) },
        { TextEditor::highlightedTextColourId, p[8] },
        { TextEditor::outlineColourId, p[5] },
        { TextEditor::focusedOutlineColourId, p[6] },
        { ListBox::backgroundColourId, p[3] },
        { ListBox::outlineColourId, p[6] },
        { ListBox::textColourId, p[8] },
        { FileChooserDialogBox::titleTextColourId, p[8] },
        { TreeView::backgroundColourId, p[4] },
        { TreeView::selectedItemBackgroundColourId, p[5] },
        { TreeView::oddItemsColourId, p[4].withRotatedHue (0.02f) },
        { TreeView::evenItemsColourId, p[4].withRotatedHue (-0.02f) },
        { DirectoryContentsDisplayComponent::highlightColourId, p[4] },
        { DirectoryContentsDisplayComponent::textColourId, p[8].withBrightness (0.8f) },
        { ScrollBar::backgroundColourId, clear },
        { ScrollBar::thumbColourId, p[5] },
        { ScrollBar::trackColourId, clear },
        { ComboBox::backgroundColourId, p[3].withAlpha (0.75f) },
        { ComboBox::textColourId, p[8].withBrightness (0.8f) },
        { ComboBox::outlineColourId, p[6] },
        { ComboBox::buttonColourId, p[6] },
        { ComboBox::arrowColourId, p[5] },
        { TabbedComponent::backgroundColourId, clear },
        { TabbedComponent::outlineColourId, clear },
        { TabbedButtonBar::tabOutlineColourId, p[4] },
        { TabbedButtonBar::tabTextColourId, p[8] },
        { TabbedButtonBar::frontOutlineColourId, p[4].withMultipliedBrightness (1.3f) },
        { TabbedButtonBar::frontTextColourId, p[7] },
        { Label::backgroundColourId, clear },
        { Label::textColourId, p[8] },
        { Label::outlineColourId, clear },
        { PopupMenu::backgroundColourId, p[3].withAlpha (0.99f) },
        { PopupMenu::textColourId, p[8] },
        { PopupMenu::headerTextColourId, p[8].brighter (0.4f) },
        { PopupMenu::highlightedBackgroundColourId, p[6].withAlpha (0.5f) },
        { PopupMenu::highlightedTextColourId, p[8].brighter (0.4f) },
        { Slider::backgroundColourId, p[3] },
        { Slider::thumbColourId, p[2].withBrightness (0.8f) },
        { Slider::trackColourId, p[2].withBrightness (0.66f) },
        { Slider::rotarySliderFillColourId, p[4].brighter (0.4f) },
        { Slider::rotarySliderOutlineColourId, p[4].brighter (0.4f) },
        { Slider::textBoxTextColourId, fadedDark (p[8]) },
        { Slider::textBoxBackgroundColourId, fadedDark (p[2]) },
        { Slider::textBoxHighlightColourId, fadedDark (p[8]) },
        { Slider::textBoxOutlineColourId, fadedDark (p[5]) },
        { TextButton::buttonColourId, p[5].withAlpha (0.5f) },
        { TextButton::buttonOnColourId, p[5] },
        { TextButton::textColourOffId, p[8] },
        { TextButton::textColourOnId, p[8].withMultipliedBrightness (1.3f) },
        { MidiKeyboardComponent::whiteNoteColourId, p[5].withBrightness (0.75f) },
        { MidiKeyboardComponent::blackNoteColourId, p[5].withBrightness (0.1f) },
        { MidiKeyboardComponent::keySeparatorLineColourId, p[3].withAlpha (0.5f) },
        { MidiKeyboardComponent::mouseOverKeyOverlayColourId, p[7].withAlpha (0.4f) },
        { MidiKeyboardComponent::keyDownOverlayColourId, p[7].withAlpha (0.7f) },
        { MidiKeyboardComponent::shadowColourId, p[3].withAlpha (0.5f) },
        { KeyboardComponentBase::upDownButtonBackgroundColourId, p[4] },
        { KeyboardComponentBase::upDownButtonArrowColourId, p[8] },
        { TooltipWindow::backgroundColourId, p[2] },
        { TooltipWindow::textColourId, p[8] },
        { TooltipWindow::outlineColourId, p[5] },
        { HyperlinkButton::textColourId, findColour (lavenderTextColourId) },
    };

    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

StyleSheet* StyleSheet::getInstalled()
{
    // Null when the default look and feel is some other class, so callers must check the result.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    // Only the style name decides. The requested typeface name and weight are ignored, so "Bold
    // Italic" gives the italic face and "Bold" the same face as "Regular".
    const auto style = font.getTypefaceStyle();
    const auto italic = style.containsIgnoreCase ("Italic") || style.containsIgnoreCase ("Oblique");
    return italic ? typefaces->italic : typefaces->regular;
}

juce::Font StyleSheet::getPopupMenuFont()
{
    // Combo boxes and labels take their font from here too, so a change of this height alters all
    // three.
    return makeFont (12.0f);
}

juce::Font StyleSheet::getComboBoxFont (juce::ComboBox&)
{
    return getPopupMenuFont();
}

juce::Font StyleSheet::getLabelFont (juce::Label&)
{
    // The label is not consulted, so a font set on it has no effect on what this returns.
    return getPopupMenuFont();
}
