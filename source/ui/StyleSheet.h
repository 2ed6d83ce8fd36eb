#pragma once

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

/** The look-and-feel of the program: own colour ids and the vector icons that parameters and
    widgets take from the default look-and-feel.

    The plug-in core reads the icons and colours through core/LookAccess.h.
    One instance is the process-wide default (installStyleSheet); use it on the message thread.
*/
class StyleSheet : public juce::LookAndFeel_V4
{
public:
    /** Own colour ids (look them up with findColour on the default look-and-feel). */
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        outlineColourId = 10002,
        accentColourId = 10005,
        textColourId = 10006,
        secondaryTextColourId = 10007,
        widgetFillColourId = 10020,
        seedColourId = 10021,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        deepShadeColourId = 10034
    };

    StyleSheet();

    //==============================================================================
    /** Rebuilds all icons from the current own colours; the constructor and every scheme change call it. */
    void buildIcons();

    /** The vector icons (StyleSheetIcons.cpp), each in its own small coordinate box. Buttons and menus
        scale a copy into place; parameters and modulators take the path and colour it themselves. */
    juce::DrawablePath powerOffIcon, powerOnIcon, boltIcon, recordIcon, recordOnIcon, bigCircleIcon, bigCircleOnIcon;
    juce::DrawablePath layersIcon, playIcon, pauseIcon, playHoverIcon, playDisabledIcon, targetIcon, stopIcon, crossIcon;
    juce::DrawablePath skipForwardIcon, skipBackIcon, stopHoverIcon, uploadIcon, downloadIcon, newFolderIcon, shareIcon;
    juce::DrawablePath importIcon, exportIcon, closeIcon, cycleIcon, cycleTextIcon, cycleLimeIcon, radarIcon, radarTextIcon;
    juce::DrawablePath radarLimeIcon, noEntryIcon, noEntryRedIcon, rampIcon, rampGoldIcon, swapIcon, fastForwardIcon;
    juce::DrawablePath fastForwardBlueIcon, rewindIcon, rewindBlueIcon, detachIcon, listIcon, listGoldIcon, layoutIcon;
    juce::DrawablePath keysIcon, menuIcon, copyIcon, copyOnIcon, arrowUpIcon, arrowRightIcon, arrowUpGoldIcon, arrowDownIcon;
    juce::DrawablePath arrowDownGoldIcon, homeIcon, homeOnIcon, globeIcon, globeOnIcon, heptagonIcon, keyboardIcon;
    juce::DrawablePath speakerIcon, gridIcon, plusIcon, smallCrossIcon, penIcon, folderIcon, documentIcon, metronomeIcon;
    juce::DrawablePath slidersIcon, lockIcon, pinIcon, velocityIcon, aftertouchIcon, mpeXIcon, mpeYIcon, noteIcon, releaseIcon;
    juce::DrawablePath dollarIcon, checkIcon, searchIcon, zoomInIcon, cameraIcon, cloudIcon, bookIcon, userIcon, adsrIcon;
    juce::DrawablePath fadersIcon, noiseIcon, sineIcon, swatchIcon, gearIcon, linkIcon, refreshIcon, barsIcon, envelopeFollowerIcon;
    juce::DrawablePath automationIcon, lowPassIcon, highPassIcon, bandPassIcon, notchIcon, lowShelfIcon, highShelfIcon;
    juce::DrawablePath peakIcon, lpBpHpIcon, lpNotchHpIcon, lsPeakHsIcon;

    /** The installed default look-and-feel when it is a StyleSheet, else nullptr. Message thread. */
    static StyleSheet* getInstalled();

    //==============================================================================
    // Framework drawing (StyleSheetDrawing.cpp); the framework calls these on the message thread.
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isOpen, bool isMouseOver) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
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

    /** A table column's shown title: the name with its first character in upper case; "User_Name" reads "User". */
    static juce::String getTableHeaderTitle (const juce::String& columnName);
    /** The text a label shows: one "*" per character when its component name says it holds a password. */
    static juce::String getLabelDisplayText (const juce::Label&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
