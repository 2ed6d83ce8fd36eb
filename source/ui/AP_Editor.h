#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/AP_Layout.h"

class InternalPlugin;
class MySharedData;

/*  The editor every processor returns: the processor's own panel inside the top bar layout. The shell
    restores the stored width and (master only) the seed colour, scales the layout uniformly when the
    window is resized (keeping the width-to-height relation, the 4 px under the layout included), falls
    back to a mini view for compact panels, makes Enabled momentary under presses while "Live" is on,
    keeps plain character keys from the host, has the preset mark looked at after each press and stores its
    settings when it closes. Message thread.
*/
class AP_Editor : public juce::AudioProcessorEditor, private juce::Timer, private juce::ChangeListener
{
public:
    /** Takes ownership of panel (may be null) and keeps a plain pointer to processor, which outlives
        the editor. Sized around the panel by the layout. Message thread. */
    AP_Editor (juce::Component* panel, juce::AudioPluginInstance* processor);
    ~AP_Editor() override;

    /** The processor this editor shows. */
    juce::AudioPluginInstance* getProcessor() const noexcept { return processorInstance; }
    /** The processor's own panel, or null. */
    juce::Component* getPanel() const noexcept { return layout.getProcessorComponent(); }
    AP_Layout& getLayout() noexcept { return layout; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Taken out of its window: components stop painting until the next paint. */
    void parentHierarchyChanged() override;
    /** Also tells the shared data that an editor paints (components paint only then). */
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    /** Space under the scaled layout. */
    static constexpr int bottomMargin = 4;
    /** Below this share of the layout's width the layout is no longer scaled down. */
    static constexpr float smallestScale = 0.985f;

    /** Keeps the editor's height at width x (layout height / layout width) + bottomMargin, within the
        size limits, so a host that asks it gets the size the shell settles on. */
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void setLayoutSize (int width, int height);
        /** The height that goes with a width. */
        int heightForWidth (int width) const;
        /** Whether the shell keeps a height at a width instead of setting shellHeight: it does for
            heights between its own and the one the fixed aspect ratio gives. */
        bool isHeightKept (int width, int height, float shellHeight) const;

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

    private:
        float layoutWidth = 1.0f, layoutHeight = 1.0f;
    };

    Constrainer& getShellConstrainer() noexcept { return constrainer; }

private:
    void timerCallback() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    bool isMiniViewPanel() const;

    juce::AudioPluginInstance* processorInstance;
    Constrainer constrainer;
    AP_Layout layout;
    std::shared_ptr<MySharedData> sharedData;
    InternalPlugin* processor;
    /** The press began a gesture on Enabled that the release has to end. */
    bool liveGestureOpen = false;
    bool liveGestureIsOwn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
