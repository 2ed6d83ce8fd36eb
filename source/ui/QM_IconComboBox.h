#pragma once

#include <functional>

#include "ui/ColorShiftingComponent.h"

/** A combo box whose items are vector icons with ids and names. The selected item shows as its icon,
    with its name when the box is wider than 35 px; a click opens a one-column popup of icon rows.
    Owners fill it and read the selection; the ids serve the owners only, popup and painting use list
    positions. Message thread. */
class QM_IconComboBox : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        public juce::ChangeBroadcaster
{
public:
    explicit QM_IconComboBox (const juce::String& name = {});
    ~QM_IconComboBox() override;

    /** Appends a copy of icon with its id and name; id -1 becomes the item's 1-based position. */
    void addItem (const juce::DrawablePath& icon, int id, const juce::String& name);
    /** Removes every item; nothing is selected until an owner selects again. */
    void clear();

    int getNumItems() const { return ids.size(); }
    int getItemId (int index) const { return ids[index]; }
    juce::String getItemName (int index) const { return names[index]; }

    int getSelectedIndex() const { return selectedIndex; }
    /** The selected item's id, or 0 when the selection is outside the items. */
    int getSelectedId() const;
    /** Selects the first item with that id without notifying anyone; an unknown id changes nothing. */
    void setSelectedId (int id);
    /** Selects index (unchecked) and, when it changed, calls onChange and sends a change message. */
    void setSelectedIndex (int index);

    /** Called synchronously inside every notifying selection change. */
    std::function<void()> onChange;

    /** The popup as showPopup shows it; public so it can be inspected and shown elsewhere. */
    juce::PopupMenu buildPopup() const;
    juce::PopupMenu::Options getPopupOptions();
    void showPopup();
    /** A popup result: 0 (dismissed) or the current row do nothing, row r + 1 selects r and notifies. */
    void handlePopupResult (int result);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

private:
    int selectedIndex = 0;
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> ids;
    juce::StringArray names;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_IconComboBox)
};
