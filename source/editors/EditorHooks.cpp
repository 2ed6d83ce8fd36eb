#include "editors/EditorHooks.h"

#include "core/modulation/ADSRMod.h"
#include "core/modulation/AudioMod.h"
#include "core/modulation/CurveMod.h"
#include "core/modulation/EnvFollMod.h"
#include "core/modulation/MetaMod.h"
#include "core/modulation/SeqMod.h"
#include "core/modulation/WaveGenMod.h"
#include "core/shared/CoreHooks.h"
#include "editors/ADSRModUI.h"
#include "editors/AudioModUI.h"
#include "editors/BlankModUI.h"
#include "editors/CompressorUI.h"
#include "editors/CurveModUI.h"
#include "editors/EnvFollModUI.h"
#include "editors/FervaneUI.h"
#include "editors/ModRow.h"
#include "editors/MultiBandEQ_UI.h"
#include "editors/SeqModUI.h"
#include "editors/TovarelEditor.h"
#include "editors/WaveGenModUI.h"
#include "processors/CompressorProcessor.h"
#include "processors/FervaneProcessor.h"
#include "processors/MultiBandEQProcessor.h"
#include "processors/TovarelEQAP.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

namespace
{
/** The processor's own panel; none for the spectrum feed, which other panels show. */
juce::Component* createPanel (InternalPlugin& processor)
{
    if (auto* fervane = dynamic_cast<FervaneProcessor*> (&processor))
        return new FervaneUI (*fervane);
    if (auto* eq = dynamic_cast<TovarelEQAP*> (&processor))
        return new TovarelEditor (eq);
    if (auto* compressor = dynamic_cast<CompressorProcessor*> (&processor))
        return new CompressorUI (compressor);
    if (auto* crossover = dynamic_cast<MultiBandEQProcessor*> (&processor))
        return new MultiBandEQ_UI (*crossover);
    return nullptr;
}

/** The panel in the editor shell; the processors with an editor of their own first give the default
    look their seed colour (brightness 0.1), and the EQ's top bar shows the automation button. */
juce::AudioProcessorEditor* createEditor (InternalPlugin& processor)
{
    const auto seedColour = [&processor]() -> std::optional<juce::Colour>
    {
        if (dynamic_cast<FervaneProcessor*> (&processor) != nullptr)
            return juce::Colour (0xff6b8e23); // olive drab
        if (dynamic_cast<TovarelEQAP*> (&processor) != nullptr)
            return juce::Colour (0xff7fffd4);
        if (dynamic_cast<CompressorProcessor*> (&processor) != nullptr)
            return juce::Colour (0xff4682b4); // steel blue
        return std::nullopt;
    }();

    if (seedColour.has_value())
        if (auto* look = StyleSheet::getInstalled())
            look->setColourScheme (seedColour->withBrightness (0.1f));

    auto* editor = new AP_Editor (processor.createUIComponent(), &processor);
    if (dynamic_cast<TovarelEQAP*> (&processor) != nullptr)
        editor->getLayout().setAutomationButtonVisible (true);
    return editor;
}

/** The type's editor; the type chooser for the blank modulator; none for a macro, whose knob the
    rack's macro panel draws. */
juce::Component* createModEditor (AutoMod& modulator)
{
    if (auto* envelope = dynamic_cast<ADSRMod*> (&modulator))
        return new ADSRModUI (envelope);
    if (auto* audio = dynamic_cast<AudioMod*> (&modulator))
        return new AudioModUI (audio);
    if (auto* curve = dynamic_cast<CurveMod*> (&modulator))
        return new CurveModUI (curve);
    if (auto* follower = dynamic_cast<EnvFollMod*> (&modulator))
        return new EnvFollModUI (follower);
    if (auto* sequencer = dynamic_cast<SeqMod*> (&modulator))
        return new SeqModUI (sequencer);
    if (auto* oscillator = dynamic_cast<WaveGenMod*> (&modulator))
        return new WaveGenModUI (oscillator);
    if (dynamic_cast<MetaMod*> (&modulator) != nullptr)
        return nullptr;
    return new BlankModUI (AutoMod::Ptr (&modulator));
}
} // namespace

void installEditorHooks()
{
    auto& hooks = CoreHooks::get();
    hooks.createPanel = createPanel;
    hooks.createEditor = createEditor;
    hooks.createModEditor = createModEditor;

    ModRow::installInEditorShell();
}
