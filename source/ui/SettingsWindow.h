#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** A framed, titled window around one content panel (owned) drawn at a scale: a 24 px title bar with
    a "Desktop" button that floats it onto the desktop and an "X" that closes it. It owns itself: "X",
    hiding its content, or its processor going (when it was given one) deletes it. An embedded window
    floats itself when the program loses the keyboard focus (a click into a host's own interface), and
    a floating one is dragged by its title bar. Message thread. */
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       private juce::Timer,
                       private juce::FocusChangeListener
{
public:
    /** Takes content; scale is multiplied by the desktop's global scale. With a processor, the window
        closes when that processor is destroyed. */
    SettingsWindow (const juce::String& title, juce::Component* content, float scale,
                    const InternalPlugin* processor = nullptr);
    ~SettingsWindow() override;

    static constexpr int titleHeight = 24;

    juce::Component* getContent() const { return content.get(); }
    float getScale() const noexcept { return scale; }
    /** The scale the content is drawn at: getScale(), or less where the window would not fit on its
        backdrop (or, floating, on its display's work area) at that scale. */
    float getDrawnScale() const;
    /** Draws the content at newScale times the desktop's global scale, keeping the window's centre (inside
        its parent, when embedded). Message thread. */
    void setScale (float newScale);
    juce::Button& getCloseButton() { return closeButton; }
    juce::Button& getDesktopButton() { return desktopButton; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void parentSizeChanged() override;
    void componentVisibilityChanged (juce::Component& component) override;

private:
    /** Moves the window onto the desktop (once) and hides its "Desktop" button. */
    void floatOntoDesktop();
    /** Sizes the window around its scaled content, keeping its centre (inside its parent, when embedded). */
    void fitAroundContent();
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override {}

    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    float scale = 1.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
