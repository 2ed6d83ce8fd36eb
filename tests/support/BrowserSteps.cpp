/*
 * Finds pack cards by name and plays one browser step as mouse clicks and key presses sent to a
 * test window. performStep looks a card up through findPackCard, scrolls it into view, and clicks
 * at a point converted from the component's own coordinates to the root's. A step whose target is
 * missing returns false before anything is scrolled.
 */
#include "BrowserSteps.h"

#include "library/SearchModel.h"

SearchCols::PackColumn::PackItem* findPackCard (SearchLayout& panel, const juce::String& name)
{
    const juce::ScopedLock sl (SearchModel::getBrowserLock());

    for (auto* card : panel.columns.packColumn.cards)
        if (card->pack["name"].toString() == name)
            return card;

    return nullptr;
}

bool performStep (TestWindow& window, juce::Component& root, SearchLayout& panel, const Step& step)
{
    const auto centreOf = [&root] (juce::Component& c)
    { return root.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat(); };
    auto& box = panel.searchBox;

    switch (step.kind)
    {
        case Step::search:
            // The click has to open the editor first, since the keys that follow go to the window
            // and not to the box itself.
            window.click (centreOf (box));

            if (! box.isBeingEdited())
                return false;

            for (auto c : juce::String (step.text))
                window.keyPress (juce::KeyPress ((int) c, 0, c));

            window.keyPress (juce::KeyPress (juce::KeyPress::returnKey));
            return true;
        case Step::clear:
            // Aims 8 pixels in from the right edge and 15 down: in a box 200 wide, the point (192,
            // 15).
            window.click (root.getLocalPoint (&box, juce::Point<float> ((float) box.getWidth() - 8.0f, 15.0f)));
            window.keyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            return true;
        case Step::local: window.click (centreOf (panel.localButton)); return true;
        case Step::online: window.click (centreOf (panel.onlineButton)); return true;
        case Step::card:
        {
            auto* card = findPackCard (panel, step.text);

            if (card == nullptr)
                return false;

            // Scroll before centreOf runs: it converts through the card's current position, so a
            // point taken earlier would miss the moved card.
            panel.columns.packViewport.setViewPosition (0, card->getY());
            window.click (centreOf (*card));
            return true;
        }
        case Step::explore:
        {
            auto* card = findPackCard (panel, step.text);

            if (card == nullptr || ! card->viewButton.isShowing())
                return false;

            panel.columns.packViewport.setViewPosition (0, card->getY());
            window.click (centreOf (card->viewButton));
            return true;
        }
    }

    return false;
}
