#pragma once

// Shared pieces of the ten-band EQ panel tests: a recording spectrum layer and a gesture spy.

#include <vector>

#include "core/parameters/MidiParam.h"
#include "editors/ParaFreqGraph.h"
#include "processors/TovarelEQAP.h"

/** Records what the graph asks of a spectrum display. */
struct RecordingLayer : SpectrumLayer
{
    void setAnalysisSize (int w, int h) override { size = { w, h }; }
    void drawSpectrum (juce::Graphics&) override { ++draws; }
    void setHighlight (juce::Colour c, float centre, float halfWidth) override
    {
        highlight = c;
        highlightCentre = centre;
        highlightHalfWidth = halfWidth;
        ++highlights;
    }
    void setFadeBase (float base) override { fadeBase = base; }
    void setBothGradientFills (juce::ColourGradient g) override
    {
        gradient = g;
        ++fills;
    }
    void setDifferenceMode (bool on) override { difference = on; }
    void setDifferenceRange (float bottom, float top) override { rangeBottom = bottom, rangeTop = top; }
    void setOptions (int type, int colour, int length) override { options = { type, colour, length }; }
    void setRunning (bool on) override { running = on; }
    bool isRunning() const override { return running; }
    int getFramesRendered() const override { return frames; }

    juce::Point<int> size;
    int draws = 0, highlights = 0, fills = 0;
    juce::Colour highlight;
    float highlightCentre = -1.0f, highlightHalfWidth = -1.0f;
    float fadeBase = -1.0f;
    juce::ColourGradient gradient;
    bool difference = false;
    bool running = false;
    int frames = 0;
    float rangeBottom = 0.0f, rangeTop = 0.0f;
    std::array<int, 3> options { -1, -1, -1 };
};

/** Installs hooks that give every graph recording layers (remembered per analyser) and a plain options
    panel; removes them when it goes. */
struct RecordingSpectra
{
    RecordingSpectra()
    {
        ParaFreqGraph::SpectrumHooks hooks;
        hooks.makeLayer = [this] (FFTProcessor& analyser)
        {
            auto layer = std::make_unique<RecordingLayer>();
            layers.push_back ({ &analyser, layer.get() });
            return std::unique_ptr<SpectrumLayer> (std::move (layer));
        };
        hooks.makeOptionsPanel = [] (ParaFreqGraph&) { return std::make_unique<juce::Component>(); };
        ParaFreqGraph::setSpectrumHooks (std::move (hooks));
    }
    ~RecordingSpectra() { ParaFreqGraph::setSpectrumHooks ({}); }

    RecordingLayer* of (const FFTProcessor& analyser) const
    {
        for (auto& [a, layer] : layers)
            if (a == &analyser)
                return layer;
        return nullptr;
    }

    std::vector<std::pair<const FFTProcessor*, RecordingLayer*>> layers;
};

/** Counts the host gestures begun and ended on a set of parameters (on what the host sees of them). */
struct GestureSpy : juce::AudioProcessorParameter::Listener
{
    explicit GestureSpy (const std::vector<MidiParam*>& params)
    {
        for (auto* p : params)
        {
            auto* hostSide = p->getMaster() != nullptr ? p->getMaster() : p;
            hostSide->addListener (this);
            watched.push_back (hostSide);
        }
    }
    ~GestureSpy() override
    {
        for (auto* p : watched)
            p->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    std::vector<MidiParam*> watched;
    int begins = 0, ends = 0;
};

/** Every band parameter of an EQ. */
inline std::vector<MidiParam*> allBandParameters (TovarelEQAP& eq)
{
    std::vector<MidiParam*> result;
    for (int b = 0; b < TovarelEQAP::numBands; ++b)
        for (int k = 0; k < 4; ++k)
            result.push_back (eq.getBandParameter (b, k));
    return result;
}

/** Pumps the message loop so posted change messages arrive. */
inline void pumpMessages (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
