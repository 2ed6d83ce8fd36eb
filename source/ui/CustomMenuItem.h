#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A popup-menu row with an icon, a text and a tick, for the menus that show icons beside their texts.
    A click on it chooses its item and closes the menu (it is triggered automatically). The menu owns it;
    it lives only while the menu is open. Message thread.
*/
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    /** Copies the icon's path, fill and stroke fill (drawn 1 wide). */
    CustomMenuItem (const juce::DrawablePath& icon, const juce::String& text, bool ticked);
    ~CustomMenuItem() override;

    /** 100 x 25. */
    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;

    const juce::String& getText() const noexcept { return text; }
    bool isTicked() const noexcept { return ticked; }
    const juce::DrawablePath& getIcon() const noexcept { return icon; }

private:
    juce::DrawablePath icon;
    juce::String text;
    bool ticked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};
