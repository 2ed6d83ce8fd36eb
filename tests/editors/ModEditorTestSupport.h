#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/GuiFixture.h"
#include "support/TestSupport.h"

/** A modulator and its typed editor in a window, by default at the size the rack's wide container gives
    an editor (242 x 126); setUp runs on the modulator before the editor is made. */
template <typename Editor, typename Mod>
struct ModEditorOnScreen
{
    explicit ModEditorOnScreen (int w = 242, int h = 126, std::function<void (Mod&)> setUp = {})
        : mod (new Mod()), editor (makeEditor (*mod, setUp)), window (*editor, w, h)
    {
        editor->setBounds (0, 0, w, h);
        pumpMessageLoop (30);
    }

    static std::unique_ptr<Editor> makeEditor (Mod& m, const std::function<void (Mod&)>& setUp)
    {
        if (setUp)
            setUp (m);
        return std::make_unique<Editor> (&m);
    }

    /** The centre of a child in the editor's coordinates. */
    juce::Point<float> centreOf (juce::Component& c) const
    {
        return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    /** A point of a child (its own coordinates) in the editor's. */
    juce::Point<float> at (juce::Component& c, float x, float y) const
    {
        return editor->getLocalPoint (&c, juce::Point<float> (x, y));
    }

    juce::ReferenceCountedObjectPtr<Mod> mod;
    std::unique_ptr<Editor> editor;
    TestWindow window;
};
