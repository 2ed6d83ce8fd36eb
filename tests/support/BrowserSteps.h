#pragma once

#include "GuiFixture.h"
#include "browser/SearchLayout.h"

/** One thing a musician does in the browser's search panel. */
struct Step
{
    enum Kind
    {
        search, // click the box, type the text, Return
        clear,  // the clear mark, then Escape
        local,  // the "Local" toggle
        online, // the "Online" toggle
        card,   // the card of that pack
        explore // the magnifier ("Explore") of that pack's card, which must be focused
    } kind;
    const char* text = "";
};

/** The pack card of that name, or nullptr. */
SearchCols::PackColumn::PackItem* findPackCard (SearchLayout& panel, const juce::String& name);

/** Does the step through `window`, which shows `root` with `panel` inside it. False, with the step left off,
    where the click did not start editing the search box, no card has that name or the card shows no
    magnifier. Settling is the caller's. */
bool performStep (TestWindow& window, juce::Component& root, SearchLayout& panel, const Step& step);
