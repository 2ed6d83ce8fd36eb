/*
 * Shows one chosen icon and lets the user pick another from a popup. The items live in three
 * parallel arrays that addItem and clear change together, so one position finds an item's icon,
 * name and id. A press runs showPopup, whose answer arrives later in handlePopupResult and ends in
 * setSelectedIndex, which notifies listeners. setSelectedId moves the same selection but only
 * repaints.
 */
#include "ui/QM_IconComboBox.h"

#include "ui/CustomMenuItem.h"
#include "ui/QM_ComboBox.h"
#include "ui/StyleSheet.h"

namespace
{
// Carries over the path, both fills and the stroke type, and nothing else of the source drawable.
std::unique_ptr<juce::DrawablePath> copyIcon (const juce::DrawablePath& icon)
{
    auto copy = std::make_unique<juce::DrawablePath>();
    copy->setPath (icon.getPath());
    copy->setFill (icon.getFill());
    copy->setStrokeFill (icon.getStrokeFill());
    copy->setStrokeType (icon.getStrokeType());
    return copy;
}
} // namespace

QM_IconComboBox::QM_IconComboBox (const juce::String& name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

QM_IconComboBox::~QM_IconComboBox() = default;

void QM_IconComboBox::addItem (const juce::DrawablePath& icon, int id, const juce::String& name)
{
    // The OwnedArray takes over the released pointer and deletes the copy on clear or destruction.
    icons.add (copyIcon (icon).release());
    names.add (name);
    // icons has already grown here, so its size is the new item's 1-based position: a third item
    // added with -1 gets id 3.
    ids.add (id == -1 ? icons.size() : id);
}

void QM_IconComboBox::clear()
{
    icons.clear();
    ids.clear();
    names.clear();
    selectedIndex = -1;
}

int QM_IconComboBox::getSelectedId() const
{
    // Covers -1 after clear and the initial index 0 of a box without items.
    return juce::isPositiveAndBelow (selectedIndex, ids.size()) ? ids[selectedIndex] : 0;
}

void QM_IconComboBox::setSelectedId (int id)
{
    const auto index = ids.indexOf (id);

    if (index >= 0 && index != selectedIndex)
    {
        selectedIndex = index;
        repaint();
    }
}

void QM_IconComboBox::setSelectedIndex (int index)
{
    if (index == selectedIndex)
        return;

    // Stored before the callbacks run, so an onChange that reads the selection sees the new one.
    selectedIndex = index;

    if (onChange)
        onChange();

    sendChangeMessage();
    repaint();
}

juce::PopupMenu QM_IconComboBox::buildPopup() const
{
    juce::PopupMenu menu;

    // Row ids start at 1 because a menu result of 0 means dismissed.
    for (int i = 0; i < ids.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (*icons[i], names[i], i == selectedIndex), nullptr,
                            "title");

    return menu;
}

juce::PopupMenu::Options QM_IconComboBox::getPopupOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jlimit (20, 30, getHeight()));
}

void QM_IconComboBox::showPopup()
{
    // The menu outlives this call; forComponent passes a null box if the component is deleted
    // before the menu closes.
    buildPopup().showMenuAsync (getPopupOptions(), juce::ModalCallbackFunction::forComponent (
                                                       +[] (int result, QM_IconComboBox* box)
                                                       {
                                                           if (box != nullptr)
                                                               box->handlePopupResult (result);
                                                       },
                                                       this));
}

void QM_IconComboBox::handlePopupResult (int result)
{
    if (result == 0 || result - 1 == selectedIndex)
        return;

    setSelectedIndex (result - 1);
}

void QM_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    showPopup();
}

void QM_IconComboBox::paint (juce::Graphics& g)
{
    shiftColours();

    const auto w = getWidth();
    const auto h = getHeight();

    if (w < 10 || h < 10)
        return;

    paintComboBackground (g, *this);

    if (! juce::isPositiveAndBelow (selectedIndex, ids.size()))
        return;

    auto& icon = *icons[selectedIndex];
    const auto& name = names[selectedIndex];
    // A 30 px high box gets a 22 px icon with 4 px margins; the name then starts at x = 30.
    const auto s = (float) juce::jmax (h - 8, 0);

    if (name.isNotEmpty() && w > 35)
    {
        if (icon.getPath().getBounds().getWidth() > 0.0f)
            icon.drawWithin (g, { 4.0f, 4.0f, s, s }, juce::RectanglePlacement::centred, 1.0f);

        g.setColour (findColour (StyleSheet::textColourId));
        g.drawText (name, h, 0, w - h, h, juce::Justification::centredLeft, true);
        return;
    }

    // Without a name, or at 35 px width or less, the icon is stretched over the whole box inside
    // the margins.
    icon.drawWithin (g, { 4.0f, 4.0f, (float) juce::jmax (w - 8, 0), (float) juce::jmax (h - 8, 0) },
                     juce::RectanglePlacement::stretchToFit, 1.0f);
}
