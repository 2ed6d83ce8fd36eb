/*
 * Keeps a column of preset rows in step with the children of a ValueTree and paints each row. A
 * whole list or a single item comes in under the browser lock, which is released again before
 * resized() stacks the rows and fits the column's height to them. A row holds its tree node, not a
 * copy, so painting and dragging read it under the same lock; painting falls back on cached values
 * when the lock is busy. Hovering is a loop between paint(), which resets the fade, and a timer,
 * which advances it.
 */
#include "browser/SearchCols.h"

#include "core/shared/MySharedData.h"
#include "library/SearchModel.h"
#include "ui/GlyphFallback.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

namespace
{
// Tests that the property is there, not that it has text, so an item with an empty name still gets
// a row.
bool hasTitleOrName (const juce::ValueTree& item)
{
    return item.hasProperty ("name") || item.hasProperty ("title");
}
} // namespace

//==============================================================================
SearchCols::PresetColumn::PresetColumn() = default;
SearchCols::PresetColumn::~PresetColumn() = default;

void SearchCols::PresetColumn::setItems (juce::ValueTree list)
{
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());

        // An empty or invalid list drops the rows here; the loops below then find nothing to add
        // or trim.
        if (! list.isValid() || list.getNumChildren() == 0)
        {
            removeAllChildren();
            rows.clear();
        }

        boundList = list;
        int i = 0;

        // i counts accepted children only, so rows stay dense: with children A, one without name
        // or title, and C, row 0 shows A and row 1 shows C.
        for (const auto& child : list)
        {
            if (! hasTitleOrName (child))
                continue;

            if (i == rows.size())
            {
                addAndMakeVisible (rows.add (new PresetItem (child)));
            }
            else if (rows[i]->item != child)
            {
                // Existing row components are pointed at the new node instead of being rebuilt.
                // ValueTree compares by node identity, not content, so a row that already shows
                // this node is left alone.
                rows[i]->item = child;
                rows[i]->repaint();
            }

            ++i;
        }

        // Drops the surplus when the list has shrunk: going from five rows to three leaves i at 3,
        // and the last two rows go.
        while (rows.size() > i)
        {
            removeChildComponent (rows.getLast());
            rows.removeLast();
        }
    }

    resized();
}

// The item must already sit in its parent list, since its place there decides where the row goes.
// An orphan, an item without name or title, or one already shown changes nothing.
void SearchCols::PresetColumn::addItem (juce::ValueTree itemTree)
{
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        const auto parent = itemTree.getParent();

        if (! parent.isValid() || ! hasTitleOrName (itemTree))
            return;

        // One row per item: two presets of one name (the musician's own and a pack's) are two rows.
        for (auto* row : rows)
            if (row->item == itemTree)
                return;

        auto* row = new PresetItem (itemTree);
        const int index = parent.indexOf (itemTree);
        // An index at or past the end becomes -1, which appends: index 5 with three rows adds a
        // fourth, while index 1 puts the row second.
        rows.insert (index >= rows.size() ? -1 : index, row);
        addAndMakeVisible (row);
    }

    resized();
    repaint();
}

void SearchCols::PresetColumn::clear()
{
    removeAllChildren();
    rows.clear();
    // Reset together with the rows, so no selection carries over into the next list.
    selected = {};
    resized();
}

void SearchCols::PresetColumn::resized()
{
    for (int k = 0; k < rows.size(); ++k)
        rows[k]->setBounds (0, 20 * k, getWidth(), 20);

    // Leaves one empty row's height below the last row: three rows give 80 pixels, none gives 20.
    const int newHeight = 20 * (rows.size() + 1);

    // setSize() calls resized() again when the height changes; that nested pass finds the height
    // already right and goes no deeper.
    if (newHeight != getHeight())
        setSize (getWidth(), newHeight);
}

//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree itemTree) : item (itemTree) {}

SearchCols::PresetColumn::PresetItem::~PresetItem() = default;

// Places chips from the right edge leftwards, last tag first, and returns them in left-to-right
// order. The leftmost 120 pixels are kept free. With width 200 and three tags of 40 pixels, the
// last lies at 156 to 196; the next would start at 112, so two are hidden. A 20-pixel "+2" fits at
// 132. If the label needed 40, the shown chip would go and "+3" would take its place at 156.
juce::Array<std::pair<juce::String, juce::Rectangle<int>>>
SearchCols::PresetColumn::PresetItem::layoutTags (const juce::String& tags, int width, int height)
{
    juce::Array<std::pair<juce::String, juce::Rectangle<int>>> chips;
    juce::StringArray tokens;
    // Commas inside double quotes do not split. The quotes stay in the token, so it is trimmed
    // first to bring them to its ends, then unquoted.
    tokens.addTokens (tags, ",", "\"");
    const auto font = makeFont (10.0f);
    int x = width - 4, hidden = 0;

    for (int i = tokens.size(); --i >= 0;)
    {
        const auto token = tokens[i].trim().unquoted().trim();

        if (token.isEmpty())
            continue;

        const int e = (int) font.getStringWidthFloat (token) + 8;

        // Once one tag is hidden, the earlier ones are too, even if narrower, so the shown chips
        // are an unbroken run of the last tags.
        if (hidden > 0 || x - e < 120)
        {
            ++hidden;
            continue;
        }

        x -= e;
        chips.insert (0, { token, { x, (height - 16) / 2, e, 16 } });
        x -= 4;
    }

    // Tags that do not fit are counted in a "+N" chip, for which shown chips give way when needed.
    while (hidden > 0)
    {
        const auto label = "+" + juce::String (hidden);
        const int e = (int) font.getStringWidthFloat (label) + 8;

        // With no chips left the label is placed even if it reaches into the kept space, which
        // guarantees that the loop ends.
        if (x - e >= 120 || chips.isEmpty())
        {
            chips.insert (0, { label, { x - e, (height - 16) / 2, e, 16 } });
            break;
        }

        chips.remove (0);
        ++hidden;
        x = (chips.isEmpty() ? width : chips.getFirst().second.getX()) - 4;
    }

    return chips;
}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth(), h = getHeight();

    if (w < 30 || h < 10)
        return;

    juce::String title, tags;
    bool hasOwnLink = false, hasAssetPreview = false, even = false;
    {
        // Rows are painted on the message thread while the workers file replies; a busy lock keeps the
        // last text rather than waiting.
        const juce::ScopedTryLock browser (SearchModel::getBrowserLock());

        if (browser.isLocked())
        {
            title = item.hasProperty ("title") ? item["title"].toString() : item["name"].toString();
            tags = item["tags"].toString();
            hasOwnLink = item.hasProperty ("path") || item.hasProperty ("preview_link");
            hasAssetPreview = item.getChildWithName ("asset").hasProperty ("preview_link");
            const auto list = item.getParent();

            // Tries the remembered position before searching the whole list. A position past the
            // end yields an invalid tree, which differs from the item and so leads to a search.
            if (lastIndex < 0 || list.getChild (lastIndex) != item)
                lastIndex = list.indexOf (item);

            even = lastIndex >= 0 && lastIndex % 2 == 0;
            lastTitle = title;
            lastTags = tags;
            // Bit 1 is an own link, 2 an asset preview, 4 an even row: 5 means an even row with
            // its own link. The busy branch unpacks the same bits.
            lastFlags = (hasOwnLink ? 1 : 0) | (hasAssetPreview ? 2 : 0) | (even ? 4 : 0);
        }
        else
        {
            title = lastTitle;
            tags = lastTags;
            hasOwnLink = (lastFlags & 1) != 0;
            hasAssetPreview = (lastFlags & 2) != 0;
            even = (lastFlags & 4) != 0;

            // What the workers are filing may change the row: it is painted again once they let go.
            if (! repaintWhenFree)
            {
                // However many paints happen during the wait, one callback is pending. The safe
                // pointer covers a row deleted within those 20 ms.
                repaintWhenFree = true;
                juce::Timer::callAfterDelay (20,
                                             [safe = juce::Component::SafePointer<PresetItem> (this)]
                                             {
                                                 if (safe != nullptr)
                                                 {
                                                     // Cleared before repainting, so that a paint which
                                                     // finds the lock still busy can schedule another
                                                     // try.
                                                     safe->repaintWhenFree = false;
                                                     safe->repaint();
                                                 }
                                             });
            }
        }
    }

    auto colour = findColour (10001);
    colour = colour.withBrightness (colour.getBrightness() * 0.75f);
    const auto scaleBrightness = [&colour] (float factor)
    { colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * factor)); };

    if (selected)
    {
        scaleBrightness (2.0f);
    }
    else if (isMouseOver (false))
    {
        // Each paint under the mouse restarts the fade, so it runs from the moment the mouse
        // leaves.
        hoverTicks = 0;
        startTimer (10);
        scaleBrightness (1.5f);
    }
    else if (hoverTicks < 50)
    {
        // Falls from 1.5 to 1.0 over 50 ticks of 10 ms, about half a second; at tick 25 the factor
        // is 1.25.
        scaleBrightness (1.5f - (float) hoverTicks * 0.5f / 50.0f);
    }

    // Striping multiplies whatever the state gave: a brightness of 0.3 becomes 0.6 when selected,
    // then 0.45 on an even row.
    if (even)
        scaleBrightness (0.75f);

    g.fillAll (colour);

    const auto text = findColour (10006);
    g.setColour (text);
    g.setFont (makeFont (12.0f));

    if (! hasOwnLink && hasAssetPreview)
    {
        if (auto* look = StyleSheet::getInstalled())
            look->playIcon.drawWithin (g, juce::Rectangle<float> (4.0f, 4.0f, (float) h - 8.0f, (float) h - 8.0f),
                                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                                       0.5f);

        g.setColour (text);
        // The title starts after the square icon and stops 130 pixels before the right edge: in a
        // row 400 wide and 20 high it spans 20 to 270.
        GlyphFallback::drawFittedLine (g, title, { h, 0, w - 130 - h, h }, juce::Justification::centredLeft);
    }
    else
    {
        GlyphFallback::drawFittedLine (g, title, { 4, 0, (w - 130) - 4, h }, juce::Justification::centredLeft);
    }

    // The purchase or download of the row's item sits at the right end, where it was asked for; the tag
    // chips it would cover give way to it whole.
    const auto markFont = makeFont (11.0f, juce::Font::bold);
    const int markWidth = mark.isEmpty() ? 0 : (int) markFont.getStringWidthFloat (mark) + 14;
    const juce::Rectangle<int> markArea (w - markWidth - 3, (h - 16) / 2, markWidth, 16);

    if (tags.isNotEmpty())
    {
        g.setFont (makeFont (10.0f));

        // Measuring text and building paths is done only when the tags or the row size change;
        // other paints reuse the stored shapes.
        if (tags != chipTags || chipSize != juce::Point<int> (w, h))
        {
            chips = layoutTags (tags, w, h);
            chipTags = tags;
            chipSize = { w, h };
            chipShapes.clear();

            for (const auto& chip : chips)
                chipShapes.addRoundedRectangle (chip.second.toFloat(), 3.0f);

            chipOutlines.clear();
            juce::PathStrokeType (1.0f).createStrokedPath (chipOutlines, chipShapes);
        }

        // The clip set below must end with the chips, or it would cut away the mark drawn
        // afterwards.
        const juce::Graphics::ScopedSaveState kept (g);

        if (mark.isNotEmpty())
        {
            // Moves left to the start of any chip that comes within 4 pixels of the mark. With the
            // mark at 237, a chip from 200 to 240 sets the cut to 200, while one ending at 196
            // stays. The extra pixel takes in the chip's outline.
            int cut = markArea.getX();
            for (const auto& chip : chips)
                if (chip.second.getRight() > markArea.getX() - 4)
                    cut = juce::jmin (cut, chip.second.getX());
            g.excludeClipRegion ({ cut - 1, 0, w - cut + 1, h });
        }

        // The chips never overlap: all shapes, then all outlines, then all labels draw what chip after chip
        // would.
        g.setColour (findColour (10020).withAlpha (0.6f));
        g.fillPath (chipShapes);
        g.setColour (text.withAlpha (0.2f));
        g.fillPath (chipOutlines);
        g.setColour (text.withAlpha (0.8f));

        for (const auto& [token, area] : chips)
            g.drawFittedText (token, area, juce::Justification::centred, 1);
    }

    if (mark.isNotEmpty())
    {
        g.setColour (findColour (10034).withAlpha (0.85f));
        g.fillRoundedRectangle (markArea.toFloat(), 3.0f);
        g.setColour (markRunning ? text.withAlpha (0.6f) : text.interpolatedWith (juce::Colours::lightgreen, 0.35f));
        g.drawRoundedRectangle (markArea.toFloat().reduced (0.5f), 3.0f, 1.0f);
        g.setFont (markFont);
        g.drawText (mark, markArea, juce::Justification::centred, false);
    }
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    // At 50 ticks the fade has reached its plain colour, so the timer stops until the next hover.
    if (hoverTicks >= 50)
    {
        stopTimer();
        return;
    }

    ++hoverTicks;
    repaint();
}

void SearchCols::PresetColumn::PresetItem::mouseDown (const juce::MouseEvent&)
{
    repaint();
}

// The first non-empty of path, download link and preview link wins; a missing property reads as
// empty text and falls through.
juce::String SearchCols::PresetColumn::PresetItem::getDragDescription() const
{
    const juce::ScopedLock browser (SearchModel::getBrowserLock());
    auto description = item["path"].toString();

    if (description.isEmpty())
        description = item["download_link"].toString();

    if (description.isEmpty())
        description = item["preview_link"].toString();

    return description;
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // A drag starts once the mouse has moved 10 pixels, and not while another is under way.
    if (isDragAndDropActive() || juce::roundToInt (e.getDistanceFromDragStart()) <= 9)
        return;

    juce::String label;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        label = item.hasProperty ("title") ? item["title"].toString() : item["name"].toString();
    }

    juce::Image image (juce::Image::RGB, 200, 20, true);
    {
        juce::Graphics g (image);
        drawShadedPanel (g, image.getBounds().toFloat(), findColour (10001));
        g.setColour (findColour (10006));
        g.setFont (makeFont (12.0f));
        GlyphFallback::drawFittedLine (g, label, { 4, 4, 192, 12 }, juce::Justification::centredLeft);
        g.setColour (findColour (10020));
        g.drawRect (image.getBounds(), 1);
    }

    // The final argument lets the drag leave the window, where
    // shouldDropFilesWhenDraggedExternally() decides whether a file goes with it.
    startDragging (getDragDescription(), this, juce::ScaledImage (image, 1.0), true);
}

bool SearchCols::PresetColumn::PresetItem::shouldDropFilesWhenDraggedExternally (
    const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files, bool& canMoveFiles)
{
    const auto path = details.description.toString();

    // The description may be a link, which is no absolute path and is turned down here; so is a
    // file that no longer exists.
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return false;

    files.add (path);
    // The receiver may copy the file but not move it, so the preset stays where it is.
    canMoveFiles = false;
    return true;
}
