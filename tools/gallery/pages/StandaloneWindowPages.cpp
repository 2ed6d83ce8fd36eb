// Gallery page of the standalone program's window with no audio device open: the editor with the line under
// it that says so and offers "Audio & Midi". The window is shown inside the page instead of on the desktop.

#include "GalleryPage.h"

#include "core/shared/MySharedData.h"
#include "standalone/QM_Plugin_Standalone_Window.h"
#include "support/TestProcessor.h"

namespace
{
struct NoDevicePage : juce::Component
{
    NoDevicePage()
    {
        if (auto* devices = shared->getAudioDeviceManager())
            devices->closeAudioDevice();

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<TestProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        window = std::make_unique<QM_Plugin_Standalone_Window> (
            "Fervane 5", std::unique_ptr<juce::AudioProcessorEditor> (processor->createEditor()));
        window->setAlwaysOnTop (false);
        window->removeFromDesktop();
        addAndMakeVisible (*window);
        setSize (window->getWidth(), window->getHeight());
    }

    ~NoDevicePage() override
    {
        window.reset();
        processor.reset();
    }

    void resized() override { window->setTopLeftPosition (0, 0); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<QM_Plugin_Standalone_Window> window;
};

const GalleryPageRegistration noDevicePage ({ "standalone-no-audio-device",
                                              "The standalone window with no audio device open: a line under the "
                                              "editor says so and offers \"Audio & Midi\"",
                                              320, 290, 1.0f, [] { return std::make_unique<NoDevicePage>(); } });
} // namespace
