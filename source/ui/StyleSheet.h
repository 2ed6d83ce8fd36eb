#pragma once

#include <array>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

/** The look-and-feel of the program: a palette of fifteen colours derived from one seed colour,
    published as the own colour ids below and as the framework's widget colour ids, the embedded
    typeface pair for all text, and the vector icons that parameters and widgets take.

    The plug-in core reads the icons and colours through core/shared/LookAccess.h.
    One instance is the process-wide default (installStyleSheet); components that want a palette
    of their own own further instances. Use them on the message thread.
*/
class StyleSheet : public juce::LookAndFeel_V4
{
public:
    /** Own colour ids (look them up with findColour). Ids between them that are not listed are
        not assigned. */
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        outlineColourId = 10002,
        accentColourId = 10005,
        textColourId = 10006,
        secondaryTextColourId = 10007,
        textAccentMix25ColourId = 10008,
        textAccentMix50ColourId = 10009,
        textAccentMix75ColourId = 10010,
        panelDarkColourId = 10017,
        widgetFillColourId = 10020,
        seedColourId = 10021,
        lavenderTextColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        orangeRedColourId = 10030,
        highlightColourId = 10031,
        tintColourId = 10032,
        whiteColourId = 10033,
        deepShadeColourId = 10034
    };

    /** The fifteen palette colours P0..P14 of one seed. */
    using Palette = std::array<juce::Colour, 15>;

    /** The embedded regular (SemiBold) and italic (SemiBold Italic) typefaces; one pair per process,
        shared by every StyleSheet alive. */
    struct Typefaces
    {
        juce::Typeface::Ptr regular;
        juce::Typeface::Ptr italic;

        /** The live pair, or a new one when none is alive. Any thread. */
        static std::shared_ptr<Typefaces> getShared();
    };

    StyleSheet();
    ~StyleSheet() override;

    /** The seed of a new StyleSheet: sky blue with brightness 0.1 and saturation 0.25. */
    static juce::Colour getDefaultSeed();

    /** The palette of a seed colour (pure; no state). */
    static Palette buildPalette (juce::Colour seed);

    /** Builds the palette of seed and sets the own ids, the framework colour-scheme slots, the icons and
        the framework widget colours from it. Tells no component: the caller sends a look-and-feel change
        when the new colours must show at once. Message thread. */
    void setColourScheme (juce::Colour seed);

    /** The palette of the last scheme (all transparent before the first). */
    const Palette& getPalette() const noexcept { return palette; }

    //==============================================================================
    /** The embedded italic face for fonts whose style says italic or oblique, else the regular one,
        whatever family the font names. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    /** Height 12 with the standard kerning (makeFont). */
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    /** Not read by the look; the editor shell keeps them in its settings. */
    float contrast = 0.0f;
    float sat = 0.0f;

    //==============================================================================
    /** Rebuilds all icons from the current own colours; the constructor and every scheme change call it. */
    void buildIcons();

    /** The vector icons (StyleSheetIcons.cpp), each in its own small coordinate box. Buttons and menus
        scale a copy into place; parameters and modulators take the path and colour it themselves. */
    juce::DrawablePath powerOffIcon, powerOnIcon, boltIcon, recordIcon, recordOnIcon, bigCircleIcon, bigCircleOnIcon;
    juce::DrawablePath layersIcon, playIcon, pauseIcon, playHoverIcon, playDisabledIcon, targetIcon, stopIcon,
        crossIcon;
    juce::DrawablePath skipForwardIcon, skipBackIcon, stopHoverIcon, uploadIcon, downloadIcon, newFolderIcon, shareIcon;
    juce::DrawablePath importIcon, exportIcon, closeIcon, cycleIcon, cycleTextIcon, cycleLimeIcon, radarIcon,
        radarTextIcon;
    juce::DrawablePath radarLimeIcon, noEntryIcon, noEntryRedIcon, rampIcon, rampGoldIcon, swapIcon, fastForwardIcon;
    juce::DrawablePath fastForwardBlueIcon, rewindIcon, rewindBlueIcon, detachIcon, listIcon, listGoldIcon, layoutIcon;
    juce::DrawablePath keysIcon, menuIcon, copyIcon, copyOnIcon, arrowUpIcon, arrowRightIcon, arrowUpGoldIcon,
        arrowDownIcon;
    juce::DrawablePath arrowDownGoldIcon, homeIcon, homeOnIcon, globeIcon, globeOnIcon, heptagonIcon, keyboardIcon;
    juce::DrawablePath speakerIcon, gridIcon, plusIcon, smallCrossIcon, penIcon, folderIcon, documentIcon,
        metronomeIcon;
    juce::DrawablePath slidersIcon, lockIcon, pinIcon, velocityIcon, aftertouchIcon, mpeXIcon, mpeYIcon, noteIcon,
        releaseIcon;
    juce::DrawablePath dollarIcon, checkIcon, searchIcon, zoomInIcon, cameraIcon, cloudIcon, bookIcon, userIcon,
        adsrIcon;
    juce::DrawablePath fadersIcon, noiseIcon, sineIcon, swatchIcon, gearIcon, linkIcon, refreshIcon, barsIcon,
        envelopeFollowerIcon;
    juce::DrawablePath automationIcon, lowPassIcon, highPassIcon, bandPassIcon, notchIcon, lowShelfIcon, highShelfIcon;
    juce::DrawablePath peakIcon, lpBpHpIcon, lpNotchHpIcon, lsPeakHsIcon;

    /** The installed default look-and-feel when it is a StyleSheet, else nullptr. Message thread. */
    static StyleSheet* getInstalled();

    //==============================================================================
    // Framework drawing (StyleSheetDrawing.cpp); the framework calls these on the message thread.
    /** Framework button bodies are QM_Button's body, so plain buttons match parameter buttons. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isOpen, bool isMouseOver) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    /** The framework's row; a text with characters the menu's font lacks (an emoji in a preset name) drawn
        in its place through GlyphFallback. */
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;
    /** Alerts stay silent: no system beep from the framework's message boxes. */
    void playAlertSound() override {}
    /** An alert's box: its icon whole, inside the column the alert keeps for it left of the text. */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    /** Where an alert's icon sits in a box of that size. */
    static juce::Rectangle<float> getAlertIconArea (juce::Rectangle<int> box);

    /** The font of a rotary slider's value text: height 12 at most (a third of the height), smaller
        where the text would not fit the width (7 at least). */
    static juce::Font getRotaryValueFont (const juce::String& text, float width, float height);
    /** A table column's shown title: the name with its first character in upper case; "User_Name" reads "User". */
    static juce::String getTableHeaderTitle (const juce::String& columnName);
    /** The text a label shows: one "*" per character when its component name says it holds a password. */
    static juce::String getLabelDisplayText (const juce::Label&);

private:
    void applyWidgetColours();

    std::shared_ptr<Typefaces> typefaces;
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};

/** The program's font: the given height and style flags (juce::Font::plain, bold, italic) with an
    extra kerning factor (0.075 for the standard small text). */
juce::Font makeFont (float height, int styleFlags = juce::Font::plain, float extraKerningFactor = 0.075f);
