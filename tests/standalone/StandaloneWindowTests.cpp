// The standalone program's main window around an editor: its opening size and how it follows the
// editor afterwards.

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include "core/shared/MySharedData.h"
#include "standalone/QM_Plugin_Standalone_Window.h"
#include "support/StubProcessor.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

namespace
{
class SizedEditor : public juce::AudioProcessorEditor
{
public:
    SizedEditor (juce::AudioProcessor& p, int w, int h) : juce::AudioProcessorEditor (p) { setSize (w, h); }
};
} // namespace

TEST (StandaloneWindow, OpensCentredAtLeast500By200AndThenFollowsTheEditor)
{
    struct Case
    {
        int editorWidth, editorHeight;
    };

    for (const auto c : { Case { 120, 80 }, Case { 900, 150 }, Case { 300, 640 } })
    {
        SCOPED_TRACE (juce::String (c.editorWidth) + " x " + juce::String (c.editorHeight));
        StubProcessor processor;
        auto editor = std::make_unique<SizedEditor> (processor, c.editorWidth, c.editorHeight);
        auto* shown = editor.get();
        QM_Plugin_Standalone_Window window ("Fervane 5", std::move (editor));

        EXPECT_TRUE (window.isVisible());
        EXPECT_EQ (window.getTitleBarHeight(), 20);
        EXPECT_EQ (window.getName(), "Fervane 5");
        EXPECT_EQ (window.getEditor(), shown);
        EXPECT_EQ (window.getContentComponent(), shown);
        EXPECT_TRUE (window.isResizable());

        // It opened centred at max (500, w) x max (200, h); setting the editor as content with resizing
        // to fit then gave it the editor's size, keeping the top-left corner.
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        const juce::Point<int> openedAt (area.getCentreX() - juce::jmax (500, c.editorWidth) / 2,
                                         area.getCentreY() - juce::jmax (200, c.editorHeight) / 2);
        EXPECT_EQ (window.getPosition(), openedAt);
        const auto frame = window.getContentComponentBorder();
        EXPECT_EQ (window.getWidth(), c.editorWidth + frame.getLeftAndRight());
        EXPECT_EQ (window.getHeight(), c.editorHeight + frame.getTopAndBottom());

        // From now on the window follows the editor.
        shown->setSize (700, 450);
        EXPECT_EQ (window.getWidth(), 700 + frame.getLeftAndRight());
        EXPECT_EQ (window.getHeight(), 450 + frame.getTopAndBottom());
        pumpMessageLoop (10);
    }
}

namespace
{
/** A device that opens at once and plays nothing: enough for the manager to have a device running. */
class QuietDevice : public juce::AudioIODevice
{
public:
    QuietDevice() : juce::AudioIODevice ("Quiet", "Quiet Test") {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "L", "R" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        inputs = ins;
        outputs = outs;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger inputs, outputs;
    bool opened = false, playing = false;
};

class QuietDeviceType : public juce::AudioIODeviceType
{
public:
    QuietDeviceType() : juce::AudioIODeviceType ("Quiet Test") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Quiet" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new QuietDevice(); }
};

Screen* findScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            return screen;
    return nullptr;
}
} // namespace

// With no audio device open a line under the editor says so and offers "Audio & Midi", which opens the audio
// settings; once a device runs the line goes and the window is the editor's size again.
TEST (StandaloneWindow, SaysWhenNoAudioDeviceIsOpenAndOffersAudioSettings)
{
    const auto shared = MySharedData::getInstance();
    auto* devices = shared->getAudioDeviceManager();
    ASSERT_NE (devices, nullptr);
    devices->closeAudioDevice();

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TestProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    auto* shown = editor.get();
    const auto editorHeight = shown->getHeight();
    QM_Plugin_Standalone_Window window ("Fervane 5", std::move (editor));
    pumpMessageLoop (20);

    auto& line = window.getNoDeviceLine();
    ASSERT_TRUE (line.isVisible());
    EXPECT_EQ (line.text.getText(), "No audio device is open, so nothing plays.");
    EXPECT_EQ (line.openButton.getButtonText(), "Audio & Midi");
    EXPECT_EQ (shown->getHeight(), editorHeight) << "the editor keeps its size";
    EXPECT_EQ (line.getY(), shown->getBottom()) << "the line is under the editor";
    EXPECT_LE (line.getBottom(), window.getHeight());
    EXPECT_EQ (line.getWidth(), shown->getWidth());

    ASSERT_EQ (findScreen(), nullptr);
    line.openButton.triggerClick();
    ASSERT_TRUE (pumpMessageLoopUntil ([] { return findScreen() != nullptr; }, 2000));
    juce::Component::SafePointer<Screen> screen (findScreen());
    auto* settings = dynamic_cast<SettingsWindow*> (screen->getHosted());
    ASSERT_NE (settings, nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (settings->getContent()->getChildComponent (0)),
               nullptr);
    delete screen.getComponent();

    devices->addAudioDeviceType (std::make_unique<QuietDeviceType>());
    devices->setCurrentAudioDeviceType ("Quiet Test", true);
    ASSERT_NE (devices->getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! line.isVisible(); }, 2000)) << "the line stays with a device";
    EXPECT_EQ (window.getHeight(), editorHeight + window.getContentComponentBorder().getTopAndBottom());
    EXPECT_EQ (window.getContentComponentBorder().getBottom(), window.getBorderThickness().getBottom());

    devices->closeAudioDevice();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return line.isVisible(); }, 3000)) << "a closed device brings it back";
}
