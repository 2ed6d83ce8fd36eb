#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/** A backdrop over the main display's work area, black at 70 % opacity, that hosts one window
    (usually a SettingsWindow) centred on it. It owns itself and the hosted window: a click on the
    backdrop deletes both; the window going away (deleted, hidden, or moved onto the desktop) deletes
    the backdrop and leaves the window alone. Without a hosted component it is never shown. Message
    thread. */
class Screen : public juce::Component, public juce::ComponentListener, private juce::DeletedAtShutdown
{
public:
    Screen (juce::Component* hosted, std::function<void (juce::Component*)> onClose = {});
    ~Screen() override;

    juce::Component* getHosted() const { return hosted.get(); }

    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

private:
    /** Stops listening to the hosted component and lets go of it without deleting it. */
    void releaseHosted();

    std::unique_ptr<juce::Component> hosted;
    std::function<void (juce::Component*)> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
