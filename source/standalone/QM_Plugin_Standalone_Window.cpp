#include "standalone/QM_Plugin_Standalone_Window.h"

#include "core/shared/MySharedData.h"
#include "ui/StyleSheet.h"
#include "standalone/QM_PluginStandaloneApp.h"

QM_Plugin_Standalone_Window::QM_Plugin_Standalone_Window (const juce::String& title,
                                                          std::unique_ptr<juce::AudioProcessorEditor> editorToShow)
    : juce::DocumentWindow (title, juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                | juce::DocumentWindow::closeButton,
                            true),
      editor (std::move (editorToShow)), sharedData (MySharedData::getInstance())
{
    setTitleBarHeight (20);
    setResizable (true, false);

    const auto editorWidth = editor != nullptr ? editor->getWidth() : 0;
    const auto editorHeight = editor != nullptr ? editor->getHeight() : 0;
    centreWithSize (juce::jmax (minimumOpeningWidth, editorWidth), juce::jmax (minimumOpeningHeight, editorHeight));
    setWantsKeyboardFocus (true);

    if (editor != nullptr)
    {
        setContentNonOwned (editor.get(), true);
        editor->resized();
    }

    setVisible (true);
}

QM_Plugin_Standalone_Window::~QM_Plugin_Standalone_Window()
{
    clearContentComponent();
    editor.reset();
    sharedData.reset();
}

void QM_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (StyleSheet::backgroundColourId));
}

void QM_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = QM_PluginStandaloneApp::getInstance())
        app->systemRequestedQuit();
}
