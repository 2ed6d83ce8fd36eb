// Gallery pages of the shape-driven modulator editors: the curve modulator's editor in rack-sized slots
// beside a curve editor with a selected point, its position marker and the bend handle under the mouse;
// the wave generator's editor in the same slots, one hovered (its wave chooser shown), one with a square.

#include "GalleryPage.h"

#include "core/modulation/CurveMod.h"
#include "core/modulation/WaveGenMod.h"
#include "core/modulation/WaveGenerator.h"
#include "editors/CurveEditor.h"
#include "editors/CurveModUI.h"
#include "editors/WaveGenModUI.h"
#include "support/CurveTestSupport.h"
#include "support/GuiFixture.h"
#include "ui/StyleSheet.h"

namespace
{
/** The page's curve: five points, the second segment bent. */
void setShape (Curve& curve)
{
    setCurvePoints (curve, { { 0.0f, 0.1f }, { 0.2f, 0.85f }, { 0.55f, 0.35f }, { 0.8f, 0.7f }, { 1.0f, 0.0f } });
    {
        const juce::ScopedLock sl (curve.getLock());
        curve.getPoints()[1]->curve_x = 0.3f;
        curve.getPoints()[1]->curve_y = 0.15f;
    }
    curve.update (0.0f, 1.0f);
}

/** Two curve modulator editors (300 x 100 and 242 x 126) and a curve editor with a marked position. */
struct CurvePage : juce::Component
{
    CurvePage()
    {
        for (auto* m : { &mod, &smallMod })
        {
            *m = new CurveMod();
            setShape (static_cast<CurveMod*> (m->get())->getCurve());
            uis.push_back (std::unique_ptr<juce::Component> ((*m)->createEditor()));
            addAndMakeVisible (*uis.back());
        }

        setShape (curve);
        curve.lastPosition = 0.42f;
        addAndMakeVisible (editor);
        setSize (900, 150);
    }

    ~CurvePage() override { uis.clear(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (12.0f));
        g.drawText ("CurveModUI 300 x 100", 8, 2, 300, 16, juce::Justification::left);
        g.drawText ("242 x 126", 320, 2, 242, 16, juce::Justification::left);
        g.drawText ("CurveEditor: selection, position, bend handle", 580, 2, 310, 16, juce::Justification::left);
    }

    void resized() override
    {
        uis[0]->setBounds (8, 20, 300, 100);
        uis[1]->setBounds (320, 20, 242, 126);
        editor.setBounds (580, 20, 300, 100);
    }

    /** Selects the third point and leaves the mouse over the bent segment before it. */
    void arrange (TestWindow& window)
    {
        const auto at = [this] (float x, float y) { return getLocalPoint (&editor, editor.toPixels (x, y)); };
        window.click (at (0.55f, 0.35f));
        window.mouseMove (at (0.4f, 0.9f));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    AutoMod::Ptr mod, smallMod;
    std::vector<std::unique_ptr<juce::Component>> uis;
    Curve curve;
    CurveEditor editor { curve };
};

void arrangeCurvePage (TestWindow& window, juce::Component& page)
{
    if (auto* curvePage = dynamic_cast<CurvePage*> (&page))
        curvePage->arrange (window);
}

const GalleryPageRegistration curvePage ({ "curve-editor",
                                           "Curve modulator editors at 300 x 100 and 242 x 126, and a curve editor "
                                           "with a selected point, the play position and a bend handle",
                                           900, 150, 1.0f, [] { return std::make_unique<CurvePage>(); },
                                           arrangeCurvePage });

const GalleryPageRegistration curvePage2 ({ "curve-editor_x2", "Curve editors at scale 2", 900, 150, 2.0f,
                                            [] { return std::make_unique<CurvePage>(); }, arrangeCurvePage });

/** Two wave generator editors (300 x 100 and 242 x 126), as a running modulator shows them. */
struct WavePage : juce::Component
{
    WavePage()
    {
        for (int i = 0; i < 2; ++i)
        {
            mods[i] = new WaveGenMod();
            auto& generator = *static_cast<WaveGenMod*> (mods[i].get())->getGenerator();
            generator.setWaveType (i == 0 ? 0 : 4);
            generator.phaseIncrement = i == 0 ? 0.0004f : 0.0006f;
            generator.displayPhase = 2.0f;
            uis[i].reset (mods[i]->createEditor());
            addAndMakeVisible (*uis[i]);
        }
        setSize (600, 150);
    }

    ~WavePage() override
    {
        for (auto& ui : uis)
            ui.reset();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (12.0f));
        g.drawText ("WaveGenModUI 300 x 100 (hovered)", 8, 2, 300, 16, juce::Justification::left);
        g.drawText ("242 x 126, square", 330, 2, 242, 16, juce::Justification::left);
    }

    void resized() override
    {
        uis[0]->setBounds (8, 20, 300, 100);
        uis[1]->setBounds (330, 20, 242, 126);
    }

    /** The mouse over the first graph: its chooser fades in. */
    void arrange (TestWindow& window)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        window.mouseMove ({ 120.0f, 50.0f });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (WaveGeneratorGraph::fadeInMs + 200);
    }

    std::array<AutoMod::Ptr, 2> mods;
    std::array<std::unique_ptr<juce::Component>, 2> uis;
};

void arrangeWavePage (TestWindow& window, juce::Component& page)
{
    if (auto* wavePage = dynamic_cast<WavePage*> (&page))
        wavePage->arrange (window);
}

const GalleryPageRegistration wavePage ({ "wave-generator-editor",
                                          "Wave generator editors at 300 x 100 (hovered: the wave chooser) and "
                                          "242 x 126 (a square wave)",
                                          600, 150, 1.0f, [] { return std::make_unique<WavePage>(); },
                                          arrangeWavePage });

const GalleryPageRegistration wavePage2 ({ "wave-generator-editor_x2", "Wave generator editors at scale 2", 600, 150,
                                           2.0f, [] { return std::make_unique<WavePage>(); }, arrangeWavePage });
} // namespace
