#pragma once

#include <memory>
#include <optional>

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "editors/ModRow.h"
#include "support/GuiFixture.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/QM_Slider.h"

/** The process's shared data (link mode and source). */
inline std::shared_ptr<MySharedData> shared()
{
    return MySharedData::getInstance();
}

/** Ends any link mode a test left on. */
inline void resetLinkState()
{
    auto s = shared();
    s->linkMode = false;
    s->setLinkSource (nullptr);
}

/** The depth of mod's first link to a parameter sharing parameter's value store, or -2 without one. */
inline float depthOfLinkTo (AutoMod& mod, MidiParam& parameter)
{
    for (const auto& link : mod.getLinks())
        if (auto* target = link.target.get();
            target != nullptr && target->getValueObject() == parameter.getValueObject())
            return link.depth;
    return -2.0f;
}

/** Macro i of the processor's macro list, or null. */
inline AutoMod::Ptr macroOf (InternalPlugin& p, int i)
{
    const juce::ScopedLock sl (p.metaMods.getLock());
    return p.metaMods[i];
}

/** A rack over a row of the processor's three knobs, as an editor shows them, in a window. */
struct RackOnScreen
{
    static constexpr int rackHeight = 150;

    struct Content : juce::Component
    {
        explicit Content (TestProcessor& p) : rack (&p), drive (&p.drive), tone (&p.tone), cutoff (&p.cutoff)
        {
            addAndMakeVisible (rack);
            for (auto* knob : { &drive, &tone, &cutoff })
                addAndMakeVisible (*knob);
        }

        void resized() override
        {
            rack.setBounds (0, 0, getWidth(), rackHeight);
            int x = 10;
            for (auto* knob : { &drive, &tone, &cutoff })
            {
                knob->setBounds (x, rackHeight + 10, 60, 70);
                x += 70;
            }
        }

        ModRow rack;
        QM_Slider drive, tone, cutoff;
    };

    /** A second rack on screen goes elsewhere (topLeft): windows that overlap hide each other's
        content from the pointer. */
    RackOnScreen (TestProcessor& p, int width = 760, std::optional<juce::Point<int>> topLeft = {})
        : content (std::make_unique<Content> (p)), window (*content, width, rackHeight + 90)
    {
        content->setBounds (0, 0, width, rackHeight + 90);
        if (topLeft.has_value())
            window.getWindow().setTopLeftPosition (*topLeft);
        settle();
    }

    /** Lets the posted rebuilds run and the containers glide to their places (however slowly a
        loaded machine runs the animation). */
    void settle (int ms = 150)
    {
        pumpMessageLoop (ms);
        pumpMessageLoopUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); });
        pumpMessageLoop (20);
    }

    ModRow& rack() { return content->rack; }
    ModRow::ModContainer& container (int i) { return *rack().getContainer (i); }

    /** The centre of a component inside the window's content. */
    juce::Point<float> centreOf (juce::Component& c)
    {
        return content->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        window.click (centreOf (c), mods);
        pumpMessageLoop (20);
    }

    std::unique_ptr<Content> content;
    TestWindow window;
};
