/*
 * Frames the processor's editor in a desktop window, adds a strip below it while no audio device
 * is open, and fits the editor to the display on maximise. Device changes and a one-second timer
 * both lead to updateNoDeviceLine, which alters the window's height and leaves the editor's size
 * alone. The strip's height enters the layout through getContentComponentBorder, so the placing of
 * the content and the fit both allow for it.
 */
#include "standalone/QM_Plugin_Standalone_Window.h"

#include "core/shared/MySharedData.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"
#include "standalone/QM_PluginStandaloneApp.h"

QM_Plugin_Standalone_Window::NoDeviceLine::NoDeviceLine()
{
    setName ("No Audio Device");
    text.setText ("No audio device is open, so nothing plays.", juce::dontSendNotification);
    text.setFont (makeFont (13.0f));
    text.setJustificationType (juce::Justification::centredRight);
    text.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (text);
    openButton.setTooltip ("Choose an audio device");
    addAndMakeVisible (openButton);
    setVisible (false);
}

void QM_Plugin_Standalone_Window::NoDeviceLine::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::deepShadeColourId));
}

void QM_Plugin_Standalone_Window::NoDeviceLine::resized()
{
    auto area = getLocalBounds().reduced (4, 3);
    openButton.setBounds (area.removeFromRight (110));
    area.removeFromRight (8);
    // The look-and-feel behind findColour is searched for through the parents, and the line has
    // none yet in its constructor.
    text.setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));
    text.setBounds (area);
}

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
    // This mainly settles where the window is centred: setting the content below resizes it to the
    // editor plus its frame.
    centreWithSize (juce::jmax (minimumOpeningWidth, editorWidth), juce::jmax (minimumOpeningHeight, editorHeight));
    setWantsKeyboardFocus (true);

    if (editor != nullptr)
    {
        // The editor member keeps ownership; passing true makes the window follow each later size
        // change of the editor.
        setContentNonOwned (editor.get(), true);
        editor->resized();
    }

    // The base class is named because ResizableWindow, in debug builds, warns about children added
    // beside the content component.
    Component::addChildComponent (noDeviceLine);
    noDeviceLine.openButton.onClick = [this]
    {
        // Without an editor, or with one of another type, the button does nothing.
        if (auto* shell = dynamic_cast<AP_Editor*> (editor.get()))
            shell->getLayout().showAudioSettings();
    };
    if (auto* devices = sharedData != nullptr ? sharedData->getAudioDeviceManager() : nullptr)
        devices->addChangeListener (this);
    // The listener only hears of later changes, so the present state is read once before the
    // window shows.
    updateNoDeviceLine();
    startTimer (1000);

    setVisible (true);
}

QM_Plugin_Standalone_Window::~QM_Plugin_Standalone_Window()
{
    // Timer and listener go first, so no update reaches a half-dismantled window. The content is
    // then detached before the editor it points to is deleted.
    stopTimer();
    if (auto* devices = sharedData != nullptr ? sharedData->getAudioDeviceManager() : nullptr)
        devices->removeChangeListener (this);
    clearContentComponent();
    editor.reset();
    sharedData.reset();
}

void QM_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (StyleSheet::backgroundColourId));
}

juce::BorderSize<int> QM_Plugin_Standalone_Window::getContentComponentBorder()
{
    auto border = juce::DocumentWindow::getContentComponentBorder();
    if (noDeviceLineShown)
        border.setBottom (border.getBottom() + NoDeviceLine::height);
    return border;
}

void QM_Plugin_Standalone_Window::resized()
{
    juce::DocumentWindow::resized();
    if (! noDeviceLineShown)
        return;
    // This is the base border, without the strip's share: the bottom 26 px of the area are what
    // the overridden border keeps free of the editor.
    auto area = juce::DocumentWindow::getContentComponentBorder().subtractedFrom (getLocalBounds());
    noDeviceLine.setBounds (area.removeFromBottom (NoDeviceLine::height));
}

void QM_Plugin_Standalone_Window::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateNoDeviceLine();
}

void QM_Plugin_Standalone_Window::updateNoDeviceLine()
{
    auto* devices = sharedData != nullptr ? sharedData->getAudioDeviceManager() : nullptr;
    const auto show = devices != nullptr && devices->getCurrentAudioDevice() == nullptr;
    // The timer asks every second, so an unchanged state must leave before any layout work.
    if (show == noDeviceLineShown)
        return;

    // The editor keeps its size; the window grows or shrinks by the line.
    const auto content = getContentComponent() != nullptr ? getContentComponent()->getBounds() : juce::Rectangle<int>();
    // The content was measured under the old border; the flag changes now so that the size below
    // uses the new one. With an 800 x 600 editor the window grows by 26 px when the line appears.
    noDeviceLineShown = show;
    noDeviceLine.setVisible (show);
    if (show)
        noDeviceLine.toFront (false);
    if (! content.isEmpty())
        setSize (content.getWidth() + getContentComponentBorder().getLeftAndRight(),
                 content.getHeight() + getContentComponentBorder().getTopAndBottom());
    // Without content setSize is skipped, and this call still places the line.
    resized();
}

void QM_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = QM_PluginStandaloneApp::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
bool QM_Plugin_Standalone_Window::isFittedToDisplay() const
{
    // Only the size is compared, so moving a fitted window keeps it fitted, while resizing it ends
    // that state even though the saved bounds remain.
    return boundsBeforeFit.has_value() && getBounds().withZeroOrigin() == fittedSize;
}

juce::Rectangle<int> QM_Plugin_Standalone_Window::fittedEditorSize (juce::Rectangle<int> workArea)
{
    // The room is the work area less the title bar, the frame and, while it shows, the 26 px line.
    const auto frame = getContentComponentBorder();
    const auto room = frame.subtractedFrom (workArea.withZeroOrigin());
    auto* constrainer = editor->getConstrainer();

    // What the editor makes of a width: its constrainer settles the height (and keeps the limits).
    const auto settled = [&] (int width)
    {
        juce::Rectangle<int> bounds (0, 0, width, room.getHeight());
        if (constrainer != nullptr)
            constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        return bounds;
    };
    const auto fits = [&] (juce::Rectangle<int> r)
    { return r.getWidth() <= room.getWidth() && r.getHeight() <= room.getHeight(); };

    // The widest width whose settled size fits.
    int low = 1, high = juce::jmax (1, room.getWidth());
    // Without a constrainer the whole room fits at once and is the answer.
    if (fits (settled (high)))
        return settled (high);
    // A middle that fits raises low, one that does not lowers high, until they are neighbours.
    // With a room 1000 wide the first width tried is 500.
    while (high - low > 1)
    {
        const auto middle = (low + high) / 2;
        (fits (settled (middle)) ? low : high) = middle;
    }
    return settled (low);
}

void QM_Plugin_Standalone_Window::maximiseButtonPressed()
{
    if (editor == nullptr)
        return;

    if (isFittedToDisplay())
    {
        const auto before = *boundsBeforeFit;
        boundsBeforeFit.reset();
        // The editor goes first because its change resizes the window; setBounds then has the last
        // word on size and place.
        editor->setSize (editorSizeBeforeFit.getWidth(), editorSizeBeforeFit.getHeight());
        setBounds (before);
        return;
    }

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        return;
    const auto area = display->userArea;

    // Saved before the editor changes, as that already resizes the window. A window resized by
    // hand after a fit also comes here, and its current bounds replace the older ones.
    boundsBeforeFit = getBounds();
    editorSizeBeforeFit = editor->getBounds().withZeroOrigin();
    const auto size = fittedEditorSize (area);
    // The window follows the editor; it then goes to the top of the work area, centred across it.
    editor->setSize (size.getWidth(), size.getHeight());
    // getWidth() is already the fitted width: a work area centred at 960 and a window 1200 wide
    // give x = 360.
    setTopLeftPosition (area.getCentreX() - getWidth() / 2, area.getY());
    // Read back from the window, frame included, because isFittedToDisplay compares it with the
    // window's own size.
    fittedSize = getBounds().withZeroOrigin();
}
