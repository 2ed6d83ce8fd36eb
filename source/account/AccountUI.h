#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/*  The account window's content: a strip of three section tabs ("MY ACCOUNT", "NEWS", "GET UPDATES") and a
    viewport showing the chosen section (profile, news, updates). Hidden sections keep running; all three
    go with the window. Message thread.
*/
class AccountUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit AccountUI (InternalPlugin& processor);
    ~AccountUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    class SectionSelector : public juce::Component, public juce::ChangeBroadcaster
    {
    public:
        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        /** Selects a section (clamped to 0..2) and sends a change message. */
        void select (int index);
        int selected = 0;
    };

    SectionSelector& getSelector() noexcept { return selector; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component* getSection (int index) const { return sections[index]; }
    InternalPlugin& getProcessor() const noexcept { return processor; }

    static constexpr int numSections = 3;

private:
    juce::OwnedArray<juce::Component> sections;
    juce::Viewport viewport;
    SectionSelector selector;
    InternalPlugin& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
