// Each modulator's editor. The modulators live in the core, a layer below the editors, so their
// createEditor is defined here, next to the editors it returns.

#include "core/CurveMod.h"
#include "core/SeqMod.h"
#include "core/WaveGenMod.h"
#include "editors/BlankModUI.h"

juce::Component* AutoMod::createEditor()
{
    return new BlankModUI (Ptr (this));
}

// The oscillator, the sequencer and the curve show a plain named component.
juce::Component* WaveGenMod::createEditor()
{
    return new juce::Component ("WaveGenModUI");
}

juce::Component* SeqMod::createEditor()
{
    return new juce::Component ("SeqModUI");
}

juce::Component* CurveMod::createEditor()
{
    return new juce::Component ("CurveModUI");
}
