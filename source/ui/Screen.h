#pragma once

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

/** A backdrop over a display's work area, black at 70 % opacity, that hosts one window (usually a
    SettingsWindow): on the anchor's display, centred on the anchor (kept inside the work area), or without
    an anchor centred on the main display. It owns itself and the hosted window: a click on the
    backdrop deletes both once its button is released; the window going away (deleted, hidden, or moved onto the desktop) deletes
    the backdrop and leaves the window alone. Without a hosted component it is never shown. Message
    thread. */
class Screen : public juce::Component, public juce::ComponentListener, private juce::DeletedAtShutdown
{
public:
    Screen (juce::Component* hosted, std::function<void (juce::Component*)> onClose = {},
            juce::Component* anchor = nullptr);
    ~Screen() override;

    juce::Component* getHosted() const { return hosted.get(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

private:
    /** Stops listening to the hosted component and lets go of it without deleting it. */
    void releaseHosted();
    /** Puts the hosted window's centre on the anchor's (or the backdrop's) centre, inside the backdrop. */
    void placeHosted();

    std::unique_ptr<juce::Component> hosted;
    std::function<void (juce::Component*)> onClose;
    bool pressedOnBackdrop = false;
    /** The anchor's centre on the screen when the backdrop opened; none without an anchor. */
    std::optional<juce::Point<int>> anchorCentre;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
