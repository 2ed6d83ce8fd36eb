#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "ui/XY_Graph.h"

class FFTProcessor;
class MidiParam;
class TovarelEQAP;

/** What the frequency graph asks of the spectrum display of one analyser: sized from the graph's
    resized, drawn into the graph's picture, coloured by the graph's options. The graph puts an
    FFTGraphView behind each of the EQ's analysers; ParaFreqGraph::setSpectrumHooks plugs in others
    (tests record what the graph asks of them). Message thread. */
class SpectrumLayer
{
public:
    virtual ~SpectrumLayer() = default;

    virtual void setAnalysisSize (int width, int height) = 0;
    /** Paints the current spectrum over the whole given area (already holding the graph's picture). */
    virtual void drawSpectrum (juce::Graphics& g) = 0;
    /** Highlights the selected band: centre and half width as fractions of the width. */
    virtual void setHighlight (juce::Colour colour, float centre, float halfWidth) = 0;
    virtual void setFadeBase (float base) = 0;
    virtual void setBothGradientFills (juce::ColourGradient gradient) = 0;
    /** Plots the difference of output and input in dB between bottomDb and topDb instead of a magnitude. */
    virtual void setDifferenceMode (bool shouldShowDifference) = 0;
    virtual void setDifferenceRange (float bottomDb, float topDb) = 0;
    /** The graph's three option values (display type, colour mode, length choice). */
    virtual void setOptions (int displayType, int colourMode, int lengthChoice) = 0;
    /** Starts or stops the display's work: the graph runs only the displays it shows. */
    virtual void setRunning (bool shouldRun) = 0;
    virtual bool isRunning() const = 0;
    /** Pictures made so far; the graph redraws while a shown display makes new ones. */
    virtual int getFramesRendered() const = 0;
};

/** Frequency-response graph of the ten-band EQ: the response of every band in use, their summed curve,
    two handles per band (the value the user set and the value after modulation), a frequency and dB
    grid and the EQ's spectra behind them. A press near a handle selects that band and drags it
    (frequency on x, the band's second parameter on y); a double click on an empty spot puts the next
    free band there; a right click on a handle opens the menus of both of its parameters. The vertical
    range grows at once to show every curve and handle and shrinks slowly after a hold.

    Change messages tell the owner that the selection or a band value changed. Message thread only;
    the EQ must outlive the graph. */
class ParaFreqGraph : public XY_Graph, public juce::ChangeBroadcaster
{
public:
    explicit ParaFreqGraph (TovarelEQAP* processor);
    ~ParaFreqGraph() override;

    /** Selects band (-1 none): tells the EQ, binds X and Y to its frequency and second parameter and
        sends a change message. Nothing when it is already the selected band. */
    void setSelectedBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    /** The band's effective handle, or with unmodulated its set handle (from the host values). */
    juce::Point<float> getBandHandlePosition (int band, bool unmodulated);
    /** y of the band's effective second-parameter value, read as a gain of v * 48 - 24 dB. */
    float valueToBandY (int band);
    /** y of a normalised second-parameter value v. */
    float gainValueToY (float v) const;
    float yToValue (float y) override;

    /** Copies the option values into the spectra and colours them (display type 0 "Out", 1 "In/Out",
        2 "Diff"; colour mode 0 "Spectrum", 1 "Mono", 2 "Highlight"), then runs the spectra the type shows. */
    void applySpectrumOptions (int displayType, int colourMode);
    /** Runs the spectra that the display type shows while the graph is showing (on screen, itself and its
        parents visible) and stops the others. Called on every change of either. */
    void updateRunningSpectra();
    /** Shows or hides the options panel as the "fft" button says. */
    void onOptionsClicked();

    //==============================================================================
    /** Widens the stored dB range at once to the wanted one, or after the hold moves it 10 % of the way
        per call; the wanted range covers the summed curve's peak (given, in dB), +/-24 dB and every band
        in use, plus a tenth. One call per drawing. */
    void updateRange (float summedPeakDb);
    float getRangeTop() const noexcept { return rangeTop; }
    float getRangeBottom() const noexcept { return rangeBottom; }
    int getRangeHold() const noexcept { return rangeHold; }

    /** The transform from curve space (point index, dB) to graph pixels for the current summed curve
        and range. */
    juce::AffineTransform getCurveTransform() const;
    /** Band i's curve (or the summed curve for -1) as the last drawing drew it, in graph pixels. */
    juce::Path getDrawnCurve (int band) const;
    /** How often the background, bands and summed curve were drawn; a new spectrum frame alone redraws
        none of them. */
    int getCurvePictures() const noexcept { return curvePictures; }

    //==============================================================================
    /** The graph's two parameter menus (X's, then Y's) in one menu. Every item is renumbered and routed
        to the parameter and choice it was built for, so sub-menu items (learn, quantisation, base key)
        reach their own parameter. */
    struct ParameterMenu
    {
        struct Route
        {
            juce::WeakReference<MidiParam> parameter;
            int itemId = 0;
        };

        juce::PopupMenu menu;
        /** Indexed by result id - firstRouteId. */
        std::vector<Route> routes;

        static constexpr int firstRouteId = 100;
    };
    ParameterMenu buildParameterMenus() const;
    /** Runs a result of buildParameterMenus' menu on its own parameter; 0 and unknown ids do nothing. */
    static void handleRoutedResult (int result, const ParameterMenu& menu, juce::Component* component);

    //==============================================================================
    /** Replacements for the spectrum views and the options panel (FFTGraphView and its GraphOptions when
        unset): a layer per analyser and the options panel, which writes spectrumOptions and calls
        applySpectrumOptions. */
    struct SpectrumHooks
    {
        std::function<std::unique_ptr<SpectrumLayer> (FFTProcessor&)> makeLayer;
        std::function<std::unique_ptr<juce::Component> (ParaFreqGraph&)> makeOptionsPanel;
    };
    static void setSpectrumHooks (SpectrumHooks hooks);

    struct SpectrumOptions
    {
        int displayType = 1;
        int colourMode = 2;
        int lengthChoice = 1;
    };
    /** The spectrum view state, read from and written to the EQ's settings ("fft_display", "fft_color",
        "fft_length"). */
    SpectrumOptions spectrumOptions;
    /** Stores a length choice (outside 0..2: 1) and gives its length (FFTGraphView::GraphOptions::
        lengthMsForChoice) to the EQ's three analysers. */
    void setSpectrumLength (int choice);

    SpectrumLayer* getInputView() const noexcept { return inputView.get(); }
    SpectrumLayer* getOutputView() const noexcept { return outputView.get(); }
    SpectrumLayer* getDifferenceView() const noexcept { return differenceView.get(); }
    juce::Component* getOptionsPanel() const noexcept { return options.get(); }

    /** Runs after every change of the selection made through setSelectedBand. */
    std::function<void (int band)> onBandSelected;

    juce::TextButton optionsButton { "fft" };

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void resized() override;
    void drawGraph() override;
    void drawOverlay (juce::Graphics& g) override;

    /** Pixels within which a press hits a handle. */
    static constexpr float handleHitRadius = 16.0f;
    static constexpr int rangeHoldDrawings = 30;

private:
    void bindBand (int band);
    /** The band index whose handle lies within reach of position, or -1. */
    int findBandAt (juce::Point<float> position);
    void showParameterMenus();
    void drawBand (juce::Graphics& g, int band, float zeroDbY);
    float effectiveBandX (int band) const;
    /** Everything the curves' picture depends on: size, range, selection, options, colours and bands. */
    juce::MemoryBlock describeCurves();
    /** Draws the background, the bands and the summed curve into curvesImage, sized like the given image. */
    void drawCurves (const juce::Image& like);

    TovarelEQAP* processor;
    int selectedBand = 0;
    juce::Path summedCurve;
    std::unique_ptr<juce::Component> options;
    std::unique_ptr<SpectrumLayer> inputView, outputView, differenceView;
    float rangeTop = 24.0f, rangeBottom = -24.0f;
    int rangeHold = rangeHoldDrawings;
    std::array<juce::Path, 11> drawnCurves;
    /** The picture without the spectra: redrawn only when describeCurves changes, copied under every
        spectrum frame. */
    juce::Image curvesImage;
    juce::MemoryBlock lastCurves, lastPicture;
    int unchangedDrawings = 0;
    int curvePictures = 0;
    /** Tells the graph when it starts or stops showing; made last, so it goes first. */
    std::unique_ptr<juce::ComponentMovementWatcher> showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};

/** Executes a choice of the frequency graph's parameter menus on parameter: learn, beat and pitch
    quantisation and base key as the knob's menu does; 11 opens the parameter's link viewer 10 px left
    of and above the mouse for the processor of the editor around component; 12 toggles the inverted
    flag; anything else does nothing. Message thread. */
void handleParameterMenuResult (int id, MidiParam* parameter, juce::Component* component);
