/*
 * Fills the pack and item columns from a shared ValueTree and turns clicks and scrolling into
 * searches, purchases, downloads and loads. Requests go out through client, and their results come
 * back as tree changes, which the listener callbacks repost to the message thread before a column
 * is touched. Purchases and item downloads are recorded in purchaseStates and itemDownloads;
 * refreshMarks copies those states onto the rows and cards, so it has to run after a state changes
 * or a row is added. A purchase reports its own end, while item downloads are polled by the timer.
 * A null client turns the service requests off and leaves the columns usable.
 */
#include "browser/SearchCols.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"
#include "library/SearchModel.h"
#include "ui/StyleSheet.h"

namespace
{
// Gives an invalid tree when the results have no "packs" child yet; such a tree has no children,
// so counting them is fine, but rebuildColumns tests for it.
juce::ValueTree packsOf (const juce::ValueTree& results)
{
    return results.getChildWithName ("packs");
}
} // namespace

//==============================================================================
bool isCompleteImageFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() <= 0)
        return false;

    juce::FileInputStream in (file);

    // Fewer than 4 bytes cannot hold the signature read next.
    if (! in.openedOk() || in.getTotalLength() < 4)
        return false;

    unsigned char head[4] {};

    if (in.read (head, 4) != 4)
        return false;

    // The signature outranks the extension: a JPEG saved as "a.png" is checked as a JPEG. The
    // extension decides only when neither signature matches, so a ".png" with a damaged start must
    // still end like a PNG.
    const auto extension = file.getFileExtension().toLowerCase();
    const bool pngSignature = head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
    const bool jpegSignature = head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    const bool isPng = pngSignature || (! jpegSignature && extension == ".png");
    const bool isJpeg = jpegSignature || (! pngSignature && (extension == ".jpg" || extension == ".jpeg"));

    if (isPng)
    {
        if (in.getTotalLength() < 12)
            return false;

        // A PNG's last chunk is 12 bytes long: 4 of length, 4 of type and 4 of checksum. The type
        // therefore sits at tail[4] to tail[7].
        unsigned char tail[12] {};

        if (! in.setPosition (in.getTotalLength() - 12) || in.read (tail, 12) != 12)
            return true;

        return tail[4] == 'I' && tail[5] == 'E' && tail[6] == 'N' && tail[7] == 'D';
    }

    if (isJpeg)
    {
        unsigned char tail[2] {};

        if (! in.setPosition (in.getTotalLength() - 2) || in.read (tail, 2) != 2)
            return true;

        // The end marker has to be the very last two bytes of the file.
        return tail[0] == 0xFF && tail[1] == 0xD9;
    }

    return true;
}

//==============================================================================
SearchCols::SearchCols (InternalPlugin* p) : processor (p)
{
    // False keeps the ownership here: the columns are members, and a viewport that owned them
    // would delete them a second time.
    packViewport.setViewedComponent (&packColumn, false);
    presetViewport.setViewedComponent (&presetColumn, false);
    addAndMakeVisible (packViewport);
    addAndMakeVisible (presetViewport);

    packViewport.getVerticalScrollBar().addListener (this);
    presetViewport.getVerticalScrollBar().addListener (this);

    // Listening to itself with the nested flag set brings the presses on rows, cards and their
    // children to mouseDown and mouseDoubleClick here, with eventComponent still naming the child
    // that was hit.
    removeMouseListener (this);
    addMouseListener (this, true);

    // The pack column's bar stands on the left, the item column's on the right. Only vertical bars
    // are shown, since resized fits the columns to the width.
    packViewport.setScrollBarPosition (false, true);
    packViewport.setScrollBarsShown (true, false, false, false);
    presetViewport.setScrollBarsShown (true, false, false, false);

    // Without shared data or a library, client stays null, and the methods below test for that
    // before they ask the service for anything.
    if (sharedData != nullptr)
        if (auto* library = sharedData->getLibraryManager())
            client = &library->getServiceClient();

    statusLine.setJustificationType (juce::Justification::centredLeft);
    statusLine.setFont (juce::Font (13.0f));
    statusLine.setMinimumHorizontalScale (0.8f);
    addChildComponent (statusLine);
}

// The first lambda does the blocking request away from the message thread and returns a second
// one, which carries the outcome back to purchaseEnded. Everything the request needs is captured
// by value, apart from this.
bool SearchCols::startPurchase (int id, bool pack)
{
    // The purchase is only cancelled with this panel and may outlive the shared data: it keeps the
    // library's client alive itself.
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    if (client == nullptr || library == nullptr || purchases.isRunning())
        return false;
    auto buyer = library->shareServiceClient();

    // Looked up before the request starts, because the row or card may be gone by the time the
    // reply arrives.
    const auto name = findShownName (id, pack);
    const bool started = purchases.start (
        [this, buyer, id, pack, name]() -> ServiceCall::ReplyStep
        {
            juce::String failure;
            const bool bought = pack ? buyer->purchasePack (id, &failure) : buyer->purchasePreset (id, &failure);
            // Runs on the message thread, only while this panel (which owns the call) exists.
            return [this, id, pack, name, bought, failure] { purchaseEnded (id, pack, name, bought, failure); };
        });

    if (started)
    {
        // The pack flag is part of the key, since a preset and a pack can share a number: {true,
        // 7} and {false, 7} are separate entries.
        purchaseStates[{ pack, id }] = ActionState::running;
        // Replacing the word inside the text keeps its ellipsis: "Buying…" becomes "Buying Warm
        // Keys…" for an item of that name.
        showStatus (buyingText().replace ("Buying", "Buying " + name), false);
        refreshMarks();
    }
    return started;
}

// Overwrites the running state, so the "Buying…" mark goes at the refreshMarks below. A failure
// leaves no mark on the row or card; its reason shows in the status line alone, with a general
// wording when the service gave none.
void SearchCols::purchaseEnded (int id, bool pack, const juce::String& name, bool bought, const juce::String& failure)
{
    purchaseStates[{ pack, id }] = bought ? ActionState::done : ActionState::failed;

    if (bought)
        showStatus ("Bought " + name, false);
    else
        showStatus ("Could not buy " + name + ": " + (failure.isNotEmpty() ? failure : "the service refused it"), true);

    refreshMarks();
}

SearchCols::ActionState SearchCols::getPurchaseState (int id, bool pack) const
{
    const auto found = purchaseStates.find ({ pack, id });
    return found == purchaseStates.end() ? ActionState::none : found->second;
}

// Downloads are keyed by the full path of their cache file, so the address must resolve to the
// same path here as in downloadItem. An address without a cache path counts as none.
SearchCols::ActionState SearchCols::getItemDownloadState (const juce::URL& url) const
{
    const auto file = resolveDownloadCachePath (url);
    const auto found = itemDownloads.find (file.getFullPathName());
    return file == juce::File() || found == itemDownloads.end() ? ActionState::none : found->second.state;
}

// Clips carry a "title" and presets a "name", so the presence of "title" decides which one is
// read. When nothing shown has the id, the result is a text such as "pack 12".
juce::String SearchCols::findShownName (int id, bool pack) const
{
    const juce::ScopedLock browser (SearchModel::getBrowserLock());

    if (pack)
    {
        for (auto* card : packColumn.cards)
            if (clampedInt (card->pack, "id", -1) == id)
                return card->pack["name"].toString().isNotEmpty() ? card->pack["name"].toString()
                                                                  : card->pack["pack_name"].toString();
    }
    else
    {
        for (auto* row : presetColumn.rows)
            if (clampedInt (row->item, "id", -1) == id)
                return row->item.hasProperty ("title") ? row->item["title"].toString() : row->item["name"].toString();
    }

    return (pack ? "pack " : "preset ") + juce::String (id);
}

void SearchCols::showStatus (const juce::String& text, bool error)
{
    // An empty text hides the line, so it is not kept as an error.
    statusError = error && text.isNotEmpty();
    statusLine.setColour (juce::Label::textColourId, statusError
                                                         ? juce::Colour (0xffff7a6e)
                                                         : findColour (StyleSheet::textColourId).withAlpha (0.85f));
    statusLine.setColour (juce::Label::backgroundColourId, findColour (StyleSheet::deepShadeColourId).withAlpha (0.6f));
    statusLine.setText (text, juce::dontSendNotification);
    statusLine.setTooltip (text);

    // The layout is redone only when the line appears or goes, because that is when the columns
    // lose or regain its 22 pixels. A change from one text to another needs no new layout.
    if (statusLine.isVisible() != text.isNotEmpty())
    {
        statusLine.setVisible (text.isNotEmpty());
        resized();
    }
}

void SearchCols::packDownloadStarted (const juce::String& packName)
{
    showStatus (downloadingText().replace ("Downloading", "Downloading " + packName), false);
}

// Asks the library for the recorded result instead of being told it. An outcome that is neither
// done nor failed is reported as stopped.
void SearchCols::packDownloadEnded (const juce::String& packName, int packId)
{
    auto* library = sharedData != nullptr ? sharedData->getLibraryManager() : nullptr;
    if (library == nullptr)
        return;

    const auto result = library->getPackDownloadResult (packId);

    if (result.outcome == PackDownloader::Outcome::done)
        showStatus (packName + " is installed", false);
    else if (result.outcome == PackDownloader::Outcome::failed)
        showStatus ("Could not download " + packName + ": " + result.reason, true);
    else
        showStatus ("Stopped downloading " + packName, false);
}

// Works out what each row and card should say and repaints just those where that changed, which
// keeps it cheap enough to run on every timer tick. It also starts and stops the timer that
// follows the item downloads.
void SearchCols::refreshMarks()
{
    // Nothing bought or downloaded here yet: no row or card has a mark.
    if (purchaseStates.empty() && itemDownloads.empty())
        return;

    bool anyRunning = false;

    for (auto& [file, download] : itemDownloads)
        anyRunning = anyRunning || download.state == ActionState::running;

    for (auto* row : presetColumn.rows)
    {
        int id = -1;
        juce::URL url;
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            // Items with a "title" get no purchase mark: they are bought through purchaseClip,
            // which records nothing in purchaseStates, and their id could match that of a preset.
            id = row->item.hasProperty ("title") ? -1 : clampedInt (row->item, "id", -1);
            url = getItemDownloadUrl (row->item);
        }

        const auto bought = id == -1 ? ActionState::none : getPurchaseState (id, false);
        const auto fetched = url.isEmpty() ? ActionState::none : getItemDownloadState (url);
        juce::String mark;
        bool running = false;

        // A running action wins over a finished one, and a purchase over a download of the same
        // standing. An owned preset that is being fetched therefore shows "Downloading…" first and
        // "Owned" again afterwards. Failures give an empty mark.
        if (bought == ActionState::running)
            mark = buyingText(), running = true;
        else if (fetched == ActionState::running)
            mark = downloadingText(), running = true;
        else if (bought == ActionState::done)
            mark = "Owned";
        else if (fetched == ActionState::done)
            mark = "Downloaded";

        if (mark != row->mark || running != row->markRunning)
        {
            row->mark = mark;
            row->markRunning = running;
            row->repaint();
        }
    }

    for (auto* card : packColumn.cards)
    {
        int id = -1;
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            id = clampedInt (card->pack, "id", -1);
        }

        const auto state = id == -1 ? ActionState::none : getPurchaseState (id, true);
        const bool buying = state == ActionState::running, bought = state == ActionState::done;

        // The card is laid out again as well as repainted, so that its arrangement can follow the
        // new flags and not just its drawing.
        if (buying != card->buying || bought != card->bought)
        {
            card->buying = buying;
            card->bought = bought;
            card->resized();
            card->repaint();
        }
    }

    // Only item downloads keep the timer going; purchases end through their own callback. The
    // running check avoids restarting the interval on each call.
    if (anyRunning && ! isTimerRunning())
        startTimer (100);
    else if (! anyRunning)
        stopTimer();
}

// Polls the downloads every 100 ms. An entry leaves the running state once, so its end is
// announced once; when several end in the same tick, the last by path stays on the status line.
// The refreshMarks at the end stops the timer when none is left running.
void SearchCols::timerCallback()
{
    if (client == nullptr)
        return stopTimer();

    for (auto& [path, download] : itemDownloads)
    {
        if (download.state != ActionState::running)
            continue;

        const juce::File file (path);

        // The client no longer working on the file means that the download ended, well or badly;
        // the file on disk tells which.
        if (client->isDownloading (file))
            continue;

        // A finished download leaves its file; a failed one leaves nothing.
        download.state = file.existsAsFile() ? ActionState::done : ActionState::failed;
        if (download.state == ActionState::done)
            showStatus ("Downloaded " + download.name, false);
        else
            showStatus ("Could not download " + download.name + ": the service did not send it", true);
    }

    refreshMarks();
}

// The scroll bar listeners go first, so that changes to the bars caused by detaching the columns
// cannot reach scrollBarMoved during the teardown.
SearchCols::~SearchCols()
{
    stopTimer();
    packViewport.getVerticalScrollBar().removeListener (this);
    presetViewport.getVerticalScrollBar().removeListener (this);
    packViewport.setViewedComponent (nullptr, false);
    presetViewport.setViewedComponent (nullptr, false);
}

void SearchCols::setResults (juce::ValueTree resultsTree)
{
    // Assigning a ValueTree shares the data rather than copying it. If listeners are registered on
    // results, the assignment also calls valueTreeRedirected, which posts the rebuild; nothing is
    // refilled here directly.
    results = resultsTree;
}

void SearchCols::resized()
{
    auto area = getLocalBounds();

    if (statusLine.isVisible())
        statusLine.setBounds (area.removeFromBottom (statusHeight).reduced (4, 1));

    // Packs take 40 percent of the width and items the rest: 200 and 300 pixels of 500.
    packViewport.setBounds (area.withWidth (juce::roundToInt ((float) area.getWidth() * 0.4f)));
    presetViewport.setBounds (area.withTrimmedLeft (packViewport.getWidth()));

    // The columns keep where they were scrolled to; a focused card stays whole in a view that shrank (the
    // details strip the focus brings).
    const int t = packViewport.getScrollBarThickness();
    // The bar's thickness is taken off whether or not the bar is showing, so a bar that appears
    // later does not change the column's width. A 200 pixel viewport with an 8 pixel bar gives a
    // column of 188.
    packColumn.setBounds (t + 4, packColumn.getY(), packViewport.getWidth() - 4 - t, packColumn.getHeight());
    presetColumn.setBounds (4, presetColumn.getY(), presetViewport.getWidth() - 4 - t, presetColumn.getHeight());
    packColumn.revealFocusedCard();
}

void SearchCols::clearColumns()
{
    packColumn.clear();
    presetColumn.clear();
    // Clearing the column leaves its bound list in place, so that is dropped separately; otherwise
    // loadMorePresets would go on counting the old list's items.
    presetColumn.boundList = {};
    presetColumn.setItems ({});
}

//==============================================================================
void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // The weak reference covers the time until the posted step runs: the columns may be deleted by
    // then, and the step does nothing. The tree is captured as a handle to the same data, and ==
    // below compares that identity, not the contents.
    juce::WeakReference<SearchCols> weak (this);
    juce::MessageManager::callAsync (
        [weak, tree]
        {
            auto* self = weak.get();

            if (self == nullptr)
                return;

            // A row shows its item's new text and tags (a description filed again, tags learnt later).
            for (auto* row : self->presetColumn.rows)
                if (row->item == tree)
                    row->repaint();

            for (auto* card : self->packColumn.cards)
                if (card->pack == tree)
                    card->refreshUI();
        });
}

void SearchCols::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    juce::WeakReference<SearchCols> weak (this);
    // Parent and child are captured by value because the references passed in are not valid once
    // this callback has returned.
    juce::MessageManager::callAsync (
        [weak, parent, child]
        {
            if (auto* self = weak.get())
            {
                self->handleChildAdded (parent, child);
                // New rows and cards take the marks of the actions under way.
                self->refreshMarks();
            }
        });
}

void SearchCols::valueTreeRedirected (juce::ValueTree& tree)
{
    juce::WeakReference<SearchCols> weak (this);
    juce::MessageManager::callAsync (
        [weak, tree]
        {
            if (auto* self = weak.get())
                if (tree == self->results)
                    self->rebuildColumns();
        });
}

// Sorts a new child by its depth in the tree, which runs results, packs, pack, item list, item. A
// new pack refills the columns, an item of the focused pack adds a single row, and an item of
// another pack may lead to a request to the library for that pack.
void SearchCols::handleChildAdded (juce::ValueTree parent, juce::ValueTree child)
{
    juce::ValueTree grandParent;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        grandParent = parent.getParent();
    }

    if (parent == results)
    {
        packColumn.addPacks (parent);
    }
    else if (parent == packsOf (results))
    {
        rebuildColumns();
    }
    else if (packColumn.focusedPack.isValid() && grandParent == packColumn.focusedPack)
    {
        presetColumn.addItem (child);
    }
    else if (grandParent.hasType ("pack"))
    {
        juce::String packName;
        bool differs = false;
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            packName = child["pack"].toString();
            differs = packName == grandParent["name"].toString()
                      && clampedInt (child, "id", -1) != clampedInt (grandParent, "id", -1);
        }

        // The comparison was made under the browser lock, but the library is called after its
        // release, so the lock is not held while the library works.
        if (differs && processor != nullptr && sharedData != nullptr)
            if (auto* library = sharedData->getLibraryManager())
                library->getPack (processor->getName(), packName,
                                  client == nullptr || client->query.searchOnline ? LibraryManager::Ask::service
                                                                                  : LibraryManager::Ask::never);
    }
}

// Leaves the columns as they are, rather than emptying them, while the component cannot paint or
// the results have no pack list.
void SearchCols::rebuildColumns()
{
    if (! isReadyToPaint())
        return;

    juce::ValueTree packs, items;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        packs = packsOf (results);
    }

    if (! packs.isValid())
        return;

    packColumn.addPacks (packs);

    // Tested after addPacks, because that call can focus the first card when none was focused.
    if (packColumn.focusedPack.isValid())
    {
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            items = packColumn.focusedPack.getChildWithName ("presets");

            // A pack holds its items under "presets" or "clips"; the second is tried when the
            // first is missing.
            if (! items.isValid())
                items = packColumn.focusedPack.getChildWithName ("clips");
        }

        if (items.isValid())
            presetColumn.setItems (items);

        loadMorePresets();
    }

    refreshMarks();
}

//==============================================================================
void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    int rowIndex = -1, cardIndex = -1;

    // Climbs from the component that was hit to the row or card around it, so a press on a card's
    // button counts as a press on that card. If neither is found, both indices stay -1 and just
    // the common steps at the end run.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* row = dynamic_cast<PresetColumn::PresetItem*> (c); row != nullptr && presetColumn.rows.contains (row))
        {
            rowIndex = presetColumn.rows.indexOf (row);
            break;
        }

        if (auto* card = dynamic_cast<PackColumn::PackItem*> (c); card != nullptr && packColumn.cards.contains (card))
        {
            cardIndex = packColumn.cards.indexOf (card);
            break;
        }
    }

    const bool developer = sharedData != nullptr && sharedData->isDeveloperAccount();

    if (rowIndex >= 0)
    {
        // The row's own item: rows skip unnamed items and may come from a list bound before, so the
        // row's index says nothing about the bound list.
        juce::ValueTree item, itemPack;
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            item = presetColumn.rows[rowIndex]->item;
            // Two levels up: the item's parent is the list and the list's parent is the pack. The
            // item may belong to a pack other than the focused one, and the focus then moves
            // there.
            itemPack = item.getParent().getParent();
        }

        presetColumn.selected = item;

        for (auto* row : presetColumn.rows)
            row->selected = item.isValid() && row->item == item;

        presetColumn.repaint();

        if (itemPack.isValid())
            packColumn.setFocusedPack (itemPack);

        if (developer && e.mods.isRightButtonDown())
            showTreeInspector (item);

        // The position is relative to the component hit, so the active edge is its last 20 pixels:
        // x above 280 in a row 300 wide.
        if (item.isValid() && e.getPosition().x > e.eventComponent->getWidth() - 20)
        {
            const auto file = resolveDownloadCachePath (getItemDownloadUrl (item));

            // The cache file chooses the action: while it is missing the press downloads the item,
            // and once it is there the press buys it.
            if (file.existsAsFile())
            {
                if (client != nullptr)
                {
                    const int id = clampedInt (item, "id", -1);

                    if (item.hasProperty ("title"))
                        client->purchaseClip (id);
                    else
                        startPurchase (id, false);
                }
            }
            else
            {
                downloadItem (item);
            }
        }
    }
    else if (cardIndex >= 0)
    {
        auto packTree = packColumn.cards[cardIndex]->pack;
        packColumn.setFocusedPack (packTree);

        // Runs before the item list is read below, so that items the hook adds to the pack are
        // included.
        if (onFillPack)
            onFillPack (packTree);

        juce::ValueTree items;
        int id = -1;
        juce::String name;
        bool hasName = false;
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            items = packTree.getChildWithName ("presets");

            if (! items.isValid())
                items = packTree.getChildWithName ("clips");

            id = packTree.getProperty ("id", -1);
            hasName = packTree.hasProperty ("name");
            name = packTree["name"].toString();
        }

        if (items.isValid())
            presetColumn.setItems (items);
        else
            presetColumn.clear();

        if (client != nullptr)
        {
            auto& query = client->query;
            // "All" holds every result already: nothing to ask for, and no pack to keep in the query.
            const bool all = id == -1 && name == "All";

            // A pack is asked for by id when it has one and by name otherwise. Id 42 gives packId
            // 42 and an empty packName; a pack "Bass" without an id gives -1 and "Bass". "All"
            // gives -1 and an empty name, so no pack limits the query.
            if (all || id != -1)
            {
                query.packId = id;
                query.packName = {};
            }
            else if (hasName)
            {
                query.packId = -1;
                query.packName = name;
            }

            // The page counters belong to the list scrolled before; kept, they would make the new
            // pack's search start part way through.
            query.page = 1;
            query.numPages = 1;

            // Requests still queued (the next pages of the lists shown) stay: dropping them would leave
            // the lists short.
            if (! all && query.searchOnline)
                client->search (API_Adaptor::SearchQuery (query), false);
        }

        presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationAsync);

        if (developer && e.mods.isRightButtonDown())
            showTreeInspector (packTree);
    }

    loadMorePresets();
    refreshMarks();

    juce::ValueTree focus;

    // A selected item outranks the focused pack. With neither, the hook receives an invalid tree.
    if (presetColumn.selected.isValid())
        focus = presetColumn.selected;
    else if (packColumn.focusedPack.isValid())
        focus = packColumn.focusedPack;

    if (onFocusChanged)
        onFocusChanged (focus);
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (presetColumn.rows.isEmpty())
        return;

    auto* row = dynamic_cast<PresetColumn::PresetItem*> (e.eventComponent);

    if (row == nullptr || ! presetColumn.rows.contains (row))
        return;

    // The item under the pointer (see mouseDown).
    juce::ValueTree item;
    {
        // The copy is detached from the tree the search threads write to, so the decision and the
        // load below work on fixed values without holding the lock.
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        item = row->item.createCopy();
    }

    // Without a client the column shows samples.
    const auto kind = client != nullptr ? client->query.kind : API_Adaptor::QueryKind::clipsAndClipPacks;
    const auto load = ItemLoad::decide (kind, item, ItemLoad::From::resultRow);

    // Cases that break go on to hide the browser. A download, or nothing to load, returns and
    // leaves it open.
    switch (load.action)
    {
        case ItemLoad::Action::presetByName:
            if (processor == nullptr)
                return;

            processor->applyPresetMetadata (item.createCopy(), false);
            processor->loadPreset (load.presetName, false);
            break;

        case ItemLoad::Action::servicePreset:
            if (processor == nullptr)
                return;

            processor->loadServicePreset (load.presetName, load.serviceId, item);
            break;

        case ItemLoad::Action::localFile:
            if (processor != nullptr)
                processor->onPresetNameChanged (load.file.getFullPathName());
            break;

        case ItemLoad::Action::download: downloadItem (item); return;
        case ItemLoad::Action::nothing: return;
    }

    if (onHideBrowser)
        onHideBrowser();
}

//==============================================================================
void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar == nullptr || ! bar->isVisible())
        return;

    const auto total = (int) bar->getMaximumRangeLimit();

    // Near the end means within 15 units of it: with a total of 1000, a view ending at 984 is
    // ignored and one ending at 985 goes on. Totals up to 30 are too short to count as a scrolled
    // list.
    if (bar->getCurrentRange().getEnd() + 15.0 < total || total <= 30)
        return;

    // Further pages come from the service, whose results are not listed with "Online" off.
    const bool online = client != nullptr && client->query.searchOnline;

    if (bar == &packViewport.getVerticalScrollBar())
    {
        juce::ValueTree packs;
        int n = 0;
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            packs = packsOf (results);
            n = packs.getNumChildren();
        }

        // Packs already in the tree are shown before more are requested. With 25 packs the limit
        // goes from 10 to 20 to 30, and the next time the service is asked for a page.
        if (packColumn.shownPackLimit < n)
        {
            packColumn.shownPackLimit += 10;
            packColumn.addPacks (packs);
        }
        else if (online && ! client->isThreadRunning())
        {
            client->searchNextPage();
        }
    }
    else if (bar == &presetViewport.getVerticalScrollBar())
    {
        // Scrolling calls this many times near the end; the thread check keeps a request in
        // progress from being followed by more.
        if (online && ! client->isThreadRunning())
        {
            if (packColumn.focusedPack.isValid())
            {
                const juce::ScopedLock browser (SearchModel::getBrowserLock());
                client->query.packId = packColumn.focusedPack.getProperty ("id", 0);
            }

            client->searchNextPage();
        }
    }
}

// Asks for one step at a time. Since rebuildColumns calls this again after new results, pages keep
// coming until the column fills or the pack is complete.
void SearchCols::loadMorePresets()
{
    // More of a pack comes from the service only; with "Online" off the column lists the files here.
    if (client == nullptr || ! client->query.searchOnline || ! packColumn.focusedPack.isValid())
        return;

    int shown = 0, listed = 0, count = 1, id = -1;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        shown = presetColumn.boundList.getNumChildren();
        listed = packColumn.focusedPack.getChildWithName ("presets").getNumChildren();
        count = packColumn.focusedPack.getProperty ("preset_count", 1);
        id = packColumn.focusedPack.getProperty ("id", -1);
    }

    // A visible scroll bar means the column is full, and scrollBarMoved takes over from there.
    // Without one, a pack with a preset_count of 40 and 12 items bound still asks for more.
    if (presetViewport.getVerticalScrollBar().isVisible() || shown >= juce::jmax (count, listed))
        return;

    const auto& query = client->query;

    // The next page is right only if the query already describes this pack: a text search for a
    // pack without an id, or this pack's id with no search text. Otherwise the expanded card
    // starts the pack's own query.
    if ((id == -1 && query.search.isNotEmpty()) || (query.packId == id && query.search.isEmpty()))
    {
        client->searchNextPage();
        return;
    }

    for (auto* card : packColumn.cards)
    {
        if (card->expanded)
        {
            card->viewPack();
            return;
        }
    }
}

void SearchCols::downloadItem (juce::ValueTree itemTree)
{
    juce::URL url;
    juce::String name;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        url = getItemDownloadUrl (itemTree);
        name = itemTree.hasProperty ("title") ? itemTree["title"].toString() : itemTree["name"].toString();
    }

    const auto file = resolveDownloadCachePath (url);

    if (client == nullptr || url.isEmpty() || file == juce::File() || file.existsAsFile())
        return;

    // A second press while the file comes sends nothing.
    if (getItemDownloadState (url) == ActionState::running)
        return;

    // A refused address is not requested and gets no entry in itemDownloads, so the row shows no
    // mark and the status line alone tells of it.
    if (! API_Adaptor::isAllowedServiceAddress (url))
    {
        showStatus ("Could not download " + name + ": its address is not the service's", true);
        return;
    }

    client->downloadFile (url);
    // The entry has to exist before refreshMarks, which starts the timer only when it finds a
    // running download. It also replaces the entry of an earlier failed try, so an item can be
    // asked for again.
    itemDownloads[file.getFullPathName()] = { name, ActionState::running };
    showStatus (downloadingText().replace ("Downloading", "Downloading " + name), false);
    refreshMarks();
}

// Builds a menu of raw tree values for developer accounts: one submenu of properties per direct
// child, then the tree's own properties. Deeper levels are not listed, and choosing an entry does
// nothing.
void SearchCols::showTreeInspector (const juce::ValueTree& tree)
{
    juce::PopupMenu menu;

    for (const auto& child : tree)
    {
        juce::PopupMenu sub;

        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName (i);
            sub.addItem (name.toString() + " : " + child[name].toString(), [] {});
        }

        menu.addSubMenu (child.getType().toString(), sub);
    }

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        menu.addItem (name.toString() + " : " + tree[name].toString(), [] {});
    }

    menu.showMenuAsync ({});
}
