#pragma once

#include <memory>

#include "ui/SyncRepaintComponent.h"

class CompressorProcessor;
class MidiParam;

/** The compressor's scrolling level history: one pixel column per history point, the input and output
    levels in the lower zone and the gain change in the upper zone (split by a draggable separator kept
    in the settings as "graph_separator_prop"), drawn over a backdrop coloured after the gain curve. An
    overlay (always with "info" on, else while hovered) shows readouts at the pointer, the threshold
    line with its handle, grids and labels. Scrolling pauses while the pointer is over the graph or the
    transport stops; a zoom handle sets the points per second. Message thread; the history queues are
    read here only.
*/
class CompHistGraph : public SyncRepaintComponent
{
public:
    /** Drag handle of the history's speed: right and up scroll faster (20..2000 points per second). */
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (CompressorProcessor& processor);
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

    private:
        CompressorProcessor& processor;
        float rateAtMouseDown = 100.0f;
    };

    /** processor: the compressor shown; must outlive the graph. Reads "infoEnabled" and
        "graph_separator_prop" from its settings tree. */
    explicit CompHistGraph (CompressorProcessor& processor);
    /** Writes "infoEnabled" and "graph_separator_prop" back. */
    ~CompHistGraph() override;

    void paint (juce::Graphics& g) override;
    /** From 30 x 30 px on: history image and history length follow the size; histories refilled. */
    void resized() override;
    void lookAndFeelChanged() override;
    /** The whole history image is drawn again at the next paint (the threshold moved, colours changed). */
    void markBackgroundDirty() noexcept { backgroundDirty = true; }
    bool isBackgroundDirty() const noexcept { return backgroundDirty; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** Moves the queued points into the histories and scrolls the history image (paint calls it). */
    void updateHistory();

    // Geometry: h the height, s the separator; levels below h s + 10, gain above h s.
    float levelToY (float db) const noexcept;
    float yToLevel (float y) const noexcept;
    float gainToY (float gainDb) const noexcept;

    /** A history entry counted from the write position (any offset, wrapped into the history). */
    float inputAt (int offset) const noexcept;
    float outputAt (int offset) const noexcept;
    float gainAt (int offset) const noexcept;
    /** The offset from the write position of the point drawn at column x (clamped into the graph). */
    int offsetForColumn (int x) const noexcept;

    /** True while the pointer is over the graph or one of its buttons. */
    bool isHovered() const;
    /** True while the history stands still: hovered, or the transport is not playing. */
    bool isPaused() const;

    int getHistoryLength() const noexcept { return historyLength; }
    int getWritePosition() const noexcept { return writePosition; }
    float getSeparator() const noexcept { return separator; }
    bool isInfoOn() const noexcept { return infoButton.getToggleState(); }
    const juce::Image& getHistoryImage() const noexcept { return historyImage; }

    juce::TextButton infoButton { "i", "info" };
    ZoomButton zoomButton;

    static constexpr float floorLevel = -60.0f;
    static constexpr float minSeparator = 0.1f, maxSeparator = 0.7f;

private:
    void drawBackdrop (juce::Graphics& g);
    void drawOverlay (juce::Graphics& g);
    void drawReadouts (juce::Graphics& g);
    void drawGrids (juce::Graphics& g);
    void drawNewColumns (int k, int n);
    bool isNearThreshold (float y) const;
    bool isNearSeparator (juce::Point<float> p) const;
    MidiParam& thresholdParam() const;
    float thresholdDb() const;
    /** Index into the histories of offset from the write position, wrapped (never negative). */
    int wrap (int index) const noexcept;

    CompressorProcessor& processor;
    juce::Image historyImage { juce::Image::ARGB, 400, 400, true };
    int pixelScale = 1; ///< pixels of the history image per component unit
    juce::Array<float> inputHistory, outputHistory, gainHistory;
    int historyLength = 500;
    int writePosition = 0;
    float lastInputY = 100.0f, lastOutputY = 100.0f, lastGainY = 100.0f;
    bool backgroundDirty = true;
    float separator = 0.33f;
    bool separatorDrag = false;
    juce::WeakReference<MidiParam> thresholdGrab; ///< set while the threshold line is dragged
    juce::Point<float> mousePosition { -1.0f, -1.0f };
    bool pointerInside = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};
