#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "ui/ColorShiftingComponent.h"

class FFTProcessor;

/*  The spectrum display of the effect panels. Not a component: a thread object that a component owns and
    paints through. Every 20 ms its thread "FFT_Render_Thread" pulls a display spectrum from an
    FFTProcessor, keeps a peak hold per display point, turns the held spectrum into an outline path, draws
    it into a half-size work image whose old content fades and drifts right and up a little each frame (a
    smoke trail), and publishes image and path through a double buffer. The owner's paint calls
    drawSpectrum, which scales the front image to the full area and strokes the front path over it.

    Threads. The message thread calls setAnalysisSize, drawSpectrum and the setters; the render thread runs
    the frames. The view's lock guards the images, the paths, the fills and the hand-over. A frame takes the
    image handles, the point count and the image fill under the lock at its start and works on them outside
    it; a frame during which setAnalysisSize ran is dropped at the hand-over. The render thread takes no
    other lock of ours: the feed's own query lock is inside its spectrum calls, its size lock and the
    message-manager lock never. The feed's length may change (message thread) while a frame runs.

    Frames are skipped while the feed is active but fewer than N / 4 new samples wait. Once the feed has
    been quiet for more than the activity window (100 ms) the frames go on without a new spectrum for a
    few seconds, so the held peaks fall, the drawing fades out and the trail turns grey and fades.
*/
class FFTGraphView : public juce::Thread
{
public:
    /** processor: the feed shown; not owned, must outlive the view (may be null: nothing is drawn).
        Posts the start of the render thread to the message thread. Message thread. */
    explicit FFTGraphView (FFTProcessor* processor);
    /** Stops the render thread (2000 ms time-out) before anything is freed. Message thread. */
    ~FFTGraphView() override;

    /** Starts or stops the render thread. A stopped view asks its feed for nothing; started again, it
        begins from a cleared picture, so no spectrum of an earlier moment shows. Stopping waits for the
        thread (stopTimeoutMs). A view renders from construction until told otherwise. Message thread. */
    void setRendering (bool shouldRender);
    bool isRendering() const { return isThreadRunning(); }

    /** Stores the owner's drawing area; images become half of it (integer halves, clamped to 20..1024 per
        side) and the display points clamp(image width, 128, 512), all cleared. Message thread. */
    void setAnalysisSize (int width, int height);
    /** Draws the front image scaled to the drawing area and strokes the front path over it; nothing for an
        area under 50 x 50 or before the first setAnalysisSize. Message thread, from the owner's paint. */
    void drawSpectrum (juce::Graphics& g);

    /** Takes the gradient's colours for both fills: the image fill over the image width, the outline over
        the view width. Message thread. */
    void setBothGradientFills (juce::ColourGradient gradient);
    /** In the options' colour mode 2 ("Highlight") only: fills that peak in colour at centre (fraction of
        the width) and fall to a dark, grey edge at centre +- halfWidth. Message thread. */
    void setHighlight (juce::Colour colour, float centre, float halfWidth);
    /** Base of the work image's alpha kept per frame (the frame keeps min (r x 0.1 + base, 0.98)). */
    void setFadeBase (float base) noexcept { fadeBase.store (base); }

    /** Rainbow of the spectrum: purple with saturation 0.7 and brightness 0.65, its hue turned in fifths,
        transparent at both ends, from (0, 0) to (500, 0). */
    static juce::ColourGradient makeSpectrumGradient();

    //==============================================================================
    /** The options panel of a spectrum display: display type, colour mode and analysis length, three
        buttons each. A view keeps one as the holder of its options; the graph that shows them owns another
        and copies the values into its views. Message thread. */
    class GraphOptions : public ColorShiftingComponent
    {
    public:
        /** processor: receives the analysis length; not owned, may be null. */
        explicit GraphOptions (FFTProcessor* processor);
        ~GraphOptions() override;

        /** Sets each button's toggle state to whether its row's value is its index. Only once the panel is
            ready to paint. */
        void updateButtons();

        /** The analysis length of a stored choice: 0 -> 50 ms, 1 -> 100 ms, 2 -> 250 ms; anything else
            (a damaged or foreign settings file) -> 100 ms. */
        static float lengthMsForChoice (int choice) noexcept;
        /** A stored choice kept inside 0..2 (outside: 1, the 100 ms default). */
        static int sanitiseLengthChoice (int choice) noexcept;

        /** Called after a type or colour click with (displayType, colourMode); not called while empty. */
        std::function<void (int displayType, int colourMode)> onChange;
        /** Called after a length click with the chosen length (0..2). */
        std::function<void (int lengthChoice)> onLengthChange;

        juce::OwnedArray<juce::TextButton> lengthButtons;
        juce::OwnedArray<juce::TextButton> typeButtons;
        juce::OwnedArray<juce::DrawableButton> colourButtons;

        int displayType = 0;  ///< 0 "Out", 1 "In/Out", 2 "Diff"
        int colourMode = 0;   ///< 0 "Spectrum", 1 "Mono", 2 "Highlight"
        int lengthChoice = 0; ///< 0 "S" 50 ms, 1 "M" 100 ms, 2 "L" 250 ms

        void paint (juce::Graphics& g) override;
        void resized() override;
        void lookAndFeelChanged() override;

    private:
        void buildColourIcons();
        void lengthClicked (int index);
        void typeOrColourClicked();

        FFTProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphOptions)
    };

    //==============================================================================
    /** One peak-hold step over n points: a new value above the held one (in magnitude, in difference
        mode) replaces it; otherwise the held value moves 0.25 toward 0 (never past it). A non-finite new
        value counts as no value. */
    static void holdPeaks (float* held, const float* fresh, int n, bool differenceMode) noexcept;
    /** The outline of n held values on a w x h image: sub-paths at (0, 0) and (0, 1), then from (0, h) up
        to the first point, through every point, down to (w, h). Non-finite values are no point. */
    static void buildOutline (juce::Path& path, const float* held, int n, float w, float h, bool differenceMode,
                              float rangeLowDb, float rangeHighDb);
    /** y of a held value on an image h high: magnitude (0.99 - value x 0.125) x h, difference (1 - (value -
        lo) / (hi - lo)) x h. */
    static float valueToY (float value, float h, bool differenceMode, float rangeLowDb, float rangeHighDb) noexcept;

    /** One frame of the render loop at the system-timer time nowMs; the thread calls it every 20 ms.
        Returns whether a picture was handed over. Render thread (a test may call it while the thread is
        stopped). */
    bool renderFrame (juce::uint32 nowMs);

    /** Plot the difference spectrum as a stroke; set by the owner before the first frame. */
    std::atomic<bool> differenceMode { false };
    /** dB range of the difference plot; the next frame uses it. Any thread. */
    void setDifferenceRange (float lowDb, float highDb) noexcept
    {
        differenceRangeLow.store (lowDb);
        differenceRangeHigh.store (highDb);
    }
    /** Holder of the display type, colour mode and length; never shown by the view. */
    GraphOptions options;

    //==============================================================================
    // Read-outs (any thread unless said otherwise).
    int getViewWidth() const noexcept { return viewWidth.load(); }
    int getViewHeight() const noexcept { return viewHeight.load(); }
    int getImageWidth() const noexcept { return imageWidth.load(); }
    int getImageHeight() const noexcept { return imageHeight.load(); }
    /** Display points after the first setAnalysisSize, 0 before. */
    int getNumPoints() const noexcept { return numPoints.load(); }
    float getActivityLevel() const noexcept { return activityLevel.load(); }
    bool isAudioActive() const noexcept { return audioActive.load(); }
    /** Pictures handed over since construction. */
    int getFramesRendered() const noexcept { return framesRendered.load(); }
    /** A copy of the held values (render thread, or while the thread is stopped). */
    std::vector<float> getHeldPoints() const { return heldPoints; }
    /** A copy of the front image (message thread). */
    juce::Image getFrontImage() const;

    static constexpr float maxActivity = 100.0f;
    static constexpr int activityWindowMs = 100;
    static constexpr int frameIntervalMs = 20;
    static constexpr int stopTimeoutMs = 2000;
    /** Frames rendered without a new spectrum after the feed went quiet (3 s). */
    static constexpr int idleSettleFrames = 150;

    /** Runs inside each frame after the drawing, before the hand-over; for tests that need a frame in
        progress. Set before the thread starts. */
    std::function<void()> frameHook;

private:
    void run() override;
    void startRenderThreadAsync();
    static juce::Image makeImage (int w, int h);

    FFTProcessor* processor;

    // Render thread only.
    std::vector<float> spectrumPoints, heldPoints;
    juce::Path renderPath;
    juce::uint32 renderedGeneration = 0;
    int idleFramesLeft = 0;
    juce::Random random;

    std::atomic<float> activityLevel { 0.0f };
    std::atomic<float> fadeBase { 0.9f };
    std::atomic<bool> audioActive { true };
    std::atomic<float> differenceRangeLow { -24.0f }, differenceRangeHigh { 24.0f };
    std::atomic<int> framesRendered { 0 };

    // Guarded by lock.
    juce::ColourGradient imageFill, outlineFill;
    juce::Image images[2];
    juce::Path paths[2];
    juce::Image workImage;
    juce::uint32 sizeGeneration = 0;
    std::atomic<int> frontIndex { 0 };
    juce::CriticalSection lock;

    std::atomic<bool> quit { false };
    std::atomic<bool> renderingWanted { true };
    std::atomic<int> viewWidth { 300 }, viewHeight { 300 };
    std::atomic<int> imageWidth { 150 }, imageHeight { 150 };
    std::atomic<int> numPoints { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FFTGraphView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
