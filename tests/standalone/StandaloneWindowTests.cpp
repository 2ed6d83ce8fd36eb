// The standalone program's main window around an editor: its opening size and how it follows the
// editor afterwards.

#include <gtest/gtest.h>

#include <juce_audio_utils/juce_audio_utils.h>

#include "core/shared/MySharedData.h"
#include "standalone/QM_Plugin_Standalone_Window.h"
#include "support/GuiFixture.h"
#include "support/QuietDevice.h"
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
    ASSERT_TRUE (pumpMessageLoopUntil ([] { return findScreen() != nullptr; }));
    juce::Component::SafePointer<Screen> screen (findScreen());
    auto* settings = dynamic_cast<SettingsWindow*> (screen->getHosted());
    ASSERT_NE (settings, nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (settings->getContent()->getChildComponent (0)),
               nullptr);
    delete screen.getComponent();

    devices->addAudioDeviceType (std::make_unique<QuietDeviceType>());
    devices->setCurrentAudioDeviceType ("Quiet Test", true);
    ASSERT_NE (devices->getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! line.isVisible(); })) << "the line stays with a device";
    EXPECT_EQ (window.getHeight(), editorHeight + window.getContentComponentBorder().getTopAndBottom());
    EXPECT_EQ (window.getContentComponentBorder().getBottom(), window.getBorderThickness().getBottom());

    devices->closeAudioDevice();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return line.isVisible(); })) << "a closed device brings it back";
}

// The title bar's maximise, as the program has it (the framework's own title bar, no window manager): the
// window grows until the editor fills the display one way, keeping its proportions, and all of it stays
// on the display, whichever way round the editor's shape and the display's differ; the next click gives back
// the size and place it had. A double click on the title bar does the same.
TEST (StandaloneWindow, MaximiseFitsTheEditorToTheDisplayAndTheNextClickRestores)
{
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    struct Case
    {
        const char* shape;
        int panelWidth, panelHeight;
    };
    const Case cases[] = { { "tall", 300, 640 }, { "wide", 900, 150 }, { "square", 400, 400 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        TestProcessor::Setup setup;
        setup.name = "Maximise Test";
        setup.knobs = 1;
        setup.panel = [c]
        {
            auto* panel = new juce::Component();
            panel->setSize (c.panelWidth, c.panelHeight);
            return panel;
        };
        MySharedData::getInstance()->getSettings (setup.name).removeProperty ("width", nullptr);
        TestProcessor processor (setup);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        auto* shown = editor.get();
        QM_Plugin_Standalone_Window window ("Fervane 5", std::move (editor));
        pumpMessageLoop (50);
        ASSERT_NE (window.getPeer(), nullptr);
        ASSERT_NE (window.getMaximiseButton(), nullptr);

        const auto before = window.getBounds();
        const auto editorBefore = shown->getBounds();
        const auto aspect = (float) shown->getWidth() / (float) shown->getHeight();
        DesktopPointer pointer (window);
        // The button in the first round, a double click on the title (which the framework turns into the
        // button's click) in the second.
        int round = 0;
        const auto maximise = [&]
        {
            auto* button = window.getMaximiseButton();
            if (round == 0)
                pointer.click (window.getLocalPoint (button, button->getLocalBounds().getCentre()).toFloat());
            else
                pointer.doubleClick ({ (float) window.getWidth() / 2.0f, 10.0f });
            pumpMessageLoop (150);
        };

        for (; round < 2; ++round)
        {
            SCOPED_TRACE (round);
            maximise();
            const auto fitted = window.getBounds();
            EXPECT_TRUE (area.contains (fitted)) << fitted.toString() << " on " << area.toString();
            EXPECT_TRUE (area.contains (shown->getScreenBounds())) << shown->getScreenBounds().toString();
            // Grown until one side meets the display (give or take a few pixels of the scaling's rounding).
            EXPECT_TRUE (fitted.getWidth() >= area.getWidth() - 8 || fitted.getHeight() >= area.getHeight() - 8)
                << fitted.toString();
            EXPECT_GT (shown->getWidth(), editorBefore.getWidth());
            EXPECT_NEAR ((float) shown->getWidth() / (float) shown->getHeight(), aspect, aspect * 0.03f);

            maximise();
            EXPECT_EQ (window.getBounds(), before) << "the next click restores";
            EXPECT_EQ (shown->getBounds(), editorBefore);
        }
    }
}
