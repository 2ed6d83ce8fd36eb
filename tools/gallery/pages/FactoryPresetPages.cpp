// Gallery pages of the main processor's editor with a shipped preset loaded from its installed file
// ("editor-factory-preset", at scales 1 and 2): the preset box shows its name and the knobs its values,
// while the processor runs a pulsing noise.

#include "GalleryPage.h"
#include "GallerySignals.h"

#include "core/presets/FactoryPresets.h"
#include "core/shared/MySharedData.h"
#include "processors/FervaneProcessor.h"
#include "support/GuiFixture.h"
#include "ui/StyleSheet.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct FactoryPresetPage : juce::Component
{
    explicit FactoryPresetPage (const juce::String& presetName)
    {
        installed = FactoryPresets::installMissing();
        MySharedData::getInstance()->getSettings (processor->getName()).removeProperty ("UISeedColor", nullptr);
        processor->loadPreset (presetName, true);
        for (int waited = 0; processor->isLoading() && waited < 5000; waited += 20)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // The power switch is the user's setting, not the preset's.
        processor->params[FervaneProcessor::enabledIndex]->setCurrentValue (1.0f);

        editor.reset (processor->createEditor());
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        driver = std::make_unique<ProcessDriver> (*processor, 48000.0, 480, pulsingNoise (48000.0));
        driver->start();
    }

    /** About 0.6 s of the noise, so meters, scope and curve show it, then a still picture. */
    static void showNoiseBriefly (TestWindow&, juce::Component& c)
    {
        auto& page = static_cast<FactoryPresetPage&> (c);
        runAudioBriefly (*page.driver, page);
        page.driver->stop();
    }

    ~FactoryPresetPage() override
    {
        driver->stop();
        editor.reset();
        // Later pages' processors would load the installed "Default" after their prepare.
        for (const auto& file : installed)
            file.deleteFile();
        // The editor recoloured the process-wide look; later pages start from its own seed again.
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            sheet->setColourScheme (StyleSheet::getDefaultSeed());
    }

    void resized() override { editor->setBounds (getLocalBounds()); }

    std::unique_ptr<juce::AudioProcessor> owner { createPluginFilter() };
    FervaneProcessor* processor = dynamic_cast<FervaneProcessor*> (owner.get());
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<ProcessDriver> driver;
    juce::Array<juce::File> installed;
};

const GalleryPageRegistration factoryPreset ({ "editor-factory-preset",
                                               "The editor with the shipped preset \"Drum Crush\" loaded", 608, 243,
                                               1.0f, [] { return std::make_unique<FactoryPresetPage> ("Drum Crush"); },
                                               FactoryPresetPage::showNoiseBriefly, 2 });

const GalleryPageRegistration factoryPreset2 (
    { "editor-factory-preset-x2", "The editor with the shipped preset \"Drum Crush\" loaded, scale 2", 608, 243, 2.0f,
      [] { return std::make_unique<FactoryPresetPage> ("Drum Crush"); }, FactoryPresetPage::showNoiseBriefly, 6 });
} // namespace
