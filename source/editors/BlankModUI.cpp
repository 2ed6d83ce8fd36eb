#include "editors/BlankModUI.h"

const char* const BlankModUI::typeNames[numTypes] = { "adsr", "lfo", "Audio", "env fol", "Seq", "Curve" };
const int BlankModUI::typeIds[numTypes] = { AutoMod::adsrType,        AutoMod::waveGenType, AutoMod::audioType,
                                            AutoMod::envFollowerType, AutoMod::sequencerType, AutoMod::curveType };

BlankModUI::BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> m) : modulator (std::move (m))
{
    for (int i = 0; i < numTypes; ++i)
    {
        auto button = std::make_unique<juce::TextButton> (typeNames[i]);
        const int typeId = typeIds[i];
        button->onClick = [this, typeId]
        {
            // The handler may delete this editor; copy what the call needs first.
            if (auto callback = onTypeChosen)
                callback (typeId);
        };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }
}

BlankModUI::~BlankModUI()
{
    buttons.clear();
}

juce::TextButton* BlankModUI::getTypeButton (int index) const
{
    return juce::isPositiveAndBelow (index, (int) buttons.size()) ? buttons[(size_t) index].get() : nullptr;
}

void BlankModUI::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float side = juce::jmax (0.0f, juce::jmin ((h - 4.0f) / 2.0f, (w - 8.0f) / 3.0f));
    const float x0 = (w - (3.0f * side + 8.0f)) / 2.0f;
    const float y0 = (h - (2.0f * side + 4.0f)) / 2.0f;

    for (int k = 0; k < (int) buttons.size(); ++k)
        buttons[(size_t) k]->setBounds (juce::Rectangle<float> (x0 + (float) (k % 3) * (side + 4.0f),
                                                                y0 + (float) (k / 3) * (side + 4.0f), side, side)
                                            .toNearestInt());
}
