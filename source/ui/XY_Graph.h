#pragma once

#include <array>

#include "ui/SyncRepaintComponent.h"

class InternalPlugin;
class MidiParam;

/** Base of the interactive graphs: binds up to three parameters of one processor (X and Y set from the
    mouse position, Z set to 1 by a press), maps between pixels and normalised values through four
    overridable hooks, and shows a picture that the subclass draws into the back one of two images. A
    child canvas repaints on the vertical blank and shows, in each frame, the picture drawn one frame
    earlier, then the bound point with its audio-rate modulation trail. While the graph cannot interact
    (disabled, or the processor switched off) the picture and the point freeze and the mouse changes
    nothing. Every use of a parameter or the processor checks that it is still alive. Message thread.
*/
class XY_Graph : public ColorShiftingComponent
{
public:
    /** processor: whose parameters are bound (weakly referenced; may be null). xIndex, yIndex: indices in its
        parameter array; -1 for either (or an index outside the array) leaves both unbound. */
    XY_Graph (InternalPlugin* processor, int xIndex, int yIndex);
    ~XY_Graph() override;

    /** Draws the subclass's picture into getBackImage(). */
    virtual void drawGraph() = 0;
    /** False while the graph (or a parent) is disabled or the live processor's "intPlugEnabled" is exactly 0;
        otherwise true when X or Y is unbound, else only while both are enabled. */
    virtual bool canInteract();
    /** Drawn over the picture on the canvas while the overlay is shown; empty here. */
    virtual void drawOverlay (juce::Graphics& g);
    virtual float xToValue (float x);
    virtual float yToValue (float y);
    virtual float valueToX (float value);
    virtual float valueToY (float value);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** Binds X, Y or Z (null unbinds). Subclasses keep X and Y bound together. */
    void setXParameter (MidiParam* p);
    void setYParameter (MidiParam* p);
    void setZParameter (MidiParam* p);
    MidiParam* getXParameter() const;
    MidiParam* getYParameter() const;
    MidiParam* getZParameter() const;

    /** Draws the base point, the modulated point and the audio-rate trail of X and Y. */
    void drawValuePoint (juce::Graphics& g);
    /** A 10 x 10 circle at (width x, (1 - y) height), filled at alpha 0.6 and outlined 1.3 px. */
    void drawPointMarker (juce::Graphics& g, float x, float y, juce::Colour colour);

    /** The image that drawGraph paints into (not the one shown). */
    juce::Image& getBackImage() { return images[(size_t) (1 - frontImage)]; }
    const juce::Image& getFrontImage() const { return images[(size_t) frontImage]; }
    bool hasDrawnFrame() const noexcept { return hasFrame; }

    bool showValuePoint = true;
    bool showOverlay = true;
    juce::TextButton infoButton { "i" };

    /** The cursor of a draggable graph: the dragging hand (the plain pointing hand on Linux, whose
        framework build decodes the dragging-hand image with undefined shifts). */
    static juce::MouseCursor getDragCursor();

    /** The largest image side: pictures of bigger graphs are stretched. */
    static constexpr int maxImageWidth = 1280, maxImageHeight = 720;
    /** Entries of the audio-rate modulation rings drawn as the trail. */
    static constexpr int trailLength = 48;

protected:
    /** The processor when it is still alive. */
    InternalPlugin* getProcessor() const;

    double lastFrameTime = 0.0;
    float framesPerSecond = 0.0f;

private:
    /** The child that repaints on the vertical blank and paints the graph. */
    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        ~GraphCanvas() override;
        void paint (juce::Graphics& g) override;

    private:
        XY_Graph& owner;
    };

    void paintCanvas (juce::Graphics& g, juce::Component& canvas);
    void setFromMouse (const juce::MouseEvent& e);

    juce::WeakReference<InternalPlugin> processor;
    juce::WeakReference<MidiParam> xParam, yParam, zParam;
    std::array<juce::Image, 2> images;
    int frontImage = 0;
    bool hasFrame = false;

    // The parameters whose gestures the current press began; only these are written and ended.
    juce::WeakReference<MidiParam> gestureX, gestureY, gestureZ;

    std::unique_ptr<GraphCanvas> canvas;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};
