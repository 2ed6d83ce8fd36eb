// Gallery pages of the spectrum displays and the panels around them: FFTScope over a crossover EQ
// running noise (rainbow and highlight colours) with the spectrum options panel, the crossover EQ's own
// panel, and limiter strips at several amounts of gain reduction.

#include "GalleryPage.h"

#include "core/frame/SimpleLimiter.h"
#include "editors/FFTScope.h"
#include "editors/LimiterControl.h"
#include "editors/MultiBandEQ_UI.h"
#include "processors/MultiBandEQProcessor.h"
#include "support/GuiFixture.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

namespace
{
/** A crossover EQ running pink-ish noise: low band down, high band up, so the spectrum has a shape. */
struct NoisyCrossover
{
    NoisyCrossover()
    {
        // The parameter is set through its 0..1 value, so the decibel figure is first converted by
        // that parameter's own range. The caption drawn in SpectrumPage::paint quotes both gains
        // as text, so change it together with these numbers.
        eq.getParam (1)->setNormalisedValue (eq.getParam (1)->getMaxRange().convertTo0to1 (-18.0f), false);
        eq.getParam (4)->setNormalisedValue (eq.getParam (4)->getMaxRange().convertTo0to1 (6.0f), false);
        // Started once both gains are in place, so the feed never carries noise from an unshaped
        // crossover.
        driver.start();
    }

    ~NoisyCrossover() { driver.stop(); }

    /** About a second of audio, long enough for the trail to build up. */
    void run()
    {
        // Ten waits of ten blocks make 100 blocks; at 480 samples and 48 kHz a block is 10 ms, so
        // that is one second.
        for (int i = 0; i < 10; ++i)
            driver.waitForBlocks (10);
    }

    // Declared before the driver, which is built on it and, as members are destroyed in reverse
    // order, goes first.
    MultiBandEQProcessor eq;
    ProcessDriver driver { eq, 48000.0, 480, ProcessDriver::noise (0.5f, 3) };
};

struct SpectrumPage : juce::Component
{
    SpectrumPage()
    {
        addAndMakeVisible (rainbow);
        addAndMakeVisible (highlight);
        addAndMakeVisible (options);
        // The scope's view and the options panel each hold a colour mode. Both get 2 so that the
        // panel agrees with the lower scope, while the upper one keeps its default.
        highlight.getView().options.colourMode = 2;
        options.colourMode = 2;
        options.lengthChoice = 1;
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        drawShadedBox (g, getLocalBounds().toFloat().reduced (4.0f), findColour (StyleSheet::panelColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (12.0f));
        // Captions take x from their component but have y typed in: 10 and 182 are 20 px above the
        // tops 30 and 202 set in resized(), so moving a box means changing both places.
        g.drawText ("FFTScope (noise, Low -18 dB, Hi +6 dB)", rainbow.getX(), 10, 320, 16, juce::Justification::left);
        g.drawText ("FFTScope, highlight colour", highlight.getX(), 182, 320, 16, juce::Justification::left);
        g.drawText ("GraphOptions", options.getX(), 10, 166, 16, juce::Justification::left);
    }

    void resized() override
    {
        // These bounds fix the registered page size with a 16 px margin: 352 + 166 + 16 = 534 wide
        // and 202 + 140 + 16 = 358 high.
        rainbow.setBounds (16, 30, 320, 140);
        highlight.setBounds (16, 202, 320, 140);
        options.setBounds (352, 30, 166, 200);
    }

    // One source feeds both scopes and the panel through pointers to its spectrumFeed, so it has
    // to stay the first member: built before them and destroyed after them.
    NoisyCrossover source;
    FFTScope rainbow { &source.eq.spectrumFeed };
    FFTScope highlight { &source.eq.spectrumFeed };
    FFTGraphView::GraphOptions options { &source.eq.spectrumFeed };
};

void runSpectrum (TestWindow&, juce::Component& c)
{
    auto& page = static_cast<SpectrumPage&> (c);
    page.highlight.getView().setHighlight (juce::Colour (0xff40c0ff), 0.55f, 0.3f);
    page.options.updateButtons();
    // The noise runs last, with the highlight colour and the buttons already set.
    page.source.run();
}

const GalleryPageRegistration spectrum ({ "spectrum", "FFTScope on a crossover EQ running noise; GraphOptions", 534,
                                          358, 1.0f, [] { return std::make_unique<SpectrumPage>(); }, runSpectrum });
const GalleryPageRegistration spectrum2x ({ "spectrum-2x", "The spectrum page at scale 2", 534, 358, 2.0f,
                                            [] { return std::make_unique<SpectrumPage>(); }, runSpectrum });

//==============================================================================
struct CrossoverPage : juce::Component
{
    CrossoverPage()
    {
        // The page takes ownership of the component made here and relies on it being a
        // MultiBandEQ_UI, as the next line dereferences the result of the cast.
        panel.reset (dynamic_cast<MultiBandEQ_UI*> (source.eq.createUIComponent()));
        addAndMakeVisible (*panel);
    }

    void resized() override { panel->setBounds (getLocalBounds()); }

    // Outlives the panel, which was created from its processor.
    NoisyCrossover source;
    std::unique_ptr<MultiBandEQ_UI> panel;
};

void runCrossover (TestWindow&, juce::Component& c)
{
    static_cast<CrossoverPage&> (c).source.run();
}

const GalleryPageRegistration crossover ({ "crossover-eq", "MultiBandEQ_UI (450 x 250) running noise", 450, 250, 1.0f,
                                           [] { return std::make_unique<CrossoverPage>(); }, runCrossover });
const GalleryPageRegistration crossover2x ({ "crossover-eq-2x", "The crossover EQ panel at scale 2", 450, 250, 2.0f,
                                             [] { return std::make_unique<CrossoverPage>(); }, runCrossover });

//==============================================================================
/** Limiter strips: about 6 dB and 20 dB of gain reduction, and one switched off. */
struct LimiterPage : juce::Component
{
    LimiterPage()
    {
        // The reduction is the level's distance above the threshold: 1.0 is 0 dB, 6 dB over -6.
        // For the second strip 2.5 is about +8 dB, 20 dB over -12.
        reduce (limiters[0], -6.0f, 1.0f);
        reduce (limiters[1], -12.0f, 2.5f);
        reduce (limiters[2], -6.0f, 1.0f);
        limiters[2].setEnabled (false);

        for (auto& strip : strips)
            addAndMakeVisible (strip);
    }

    /** Runs a steady block through the limiter until its ramp has settled. */
    static void reduce (SimpleLimiter& limiter, float thresholdDb, float level)
    {
        limiter.setThreshold (thresholdDb);
        limiter.setAttack (441.0f);
        limiter.setRelease (22050.0f);
        juce::AudioBuffer<float> block (2, 4410);
        // A constant value instead of a tone gives the gain a fixed target to settle on.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), level, block.getNumSamples());
        limiter.process (block);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (12.0f));
        const char* captions[] = { "6 dB", "20 dB", "off" };
        // Captions, strips and limiters are matched by index, so the three arrays must keep the
        // same order.
        for (int i = 0; i < 3; ++i)
            g.drawText (captions[i], strips[i].getX(), 6, strips[i].getWidth(), 16, juce::Justification::centred);
    }

    void resized() override
    {
        // Strips start at x 12, 96 and 180; the last ends at 252, which with a 12 px margin gives
        // the page width of 264.
        for (int i = 0; i < 3; ++i)
            strips[i].setBounds (12 + i * 84, 28, 72, 280);
    }

    SimpleLimiter limiters[3];
    LimiterControl strips[3] { LimiterControl (limiters[0]), LimiterControl (limiters[1]),
                               LimiterControl (limiters[2]) };
};

void refreshLimiters (TestWindow&, juce::Component& c)
{
    // The strips were constructed before the constructor body ran reduce(), so they are refreshed
    // here from the limiters' settled state.
    for (auto& strip : static_cast<LimiterPage&> (c).strips)
        strip.refreshFromLimiter();
}

const GalleryPageRegistration limiter ({ "limiter", "LimiterControl at 6 dB and 20 dB of reduction, and off", 264, 320,
                                         1.0f, [] { return std::make_unique<LimiterPage>(); }, refreshLimiters });
const GalleryPageRegistration limiter2x ({ "limiter-2x", "The limiter strips at scale 2", 264, 320, 2.0f,
                                           [] { return std::make_unique<LimiterPage>(); }, refreshLimiters });
} // namespace
