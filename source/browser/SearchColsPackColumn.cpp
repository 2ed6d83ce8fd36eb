/*
 * Fills a scrolling column with one card per sound pack and lets the user explore, download or buy
 * the focused one. The column owns the focus: setting it marks one card as expanded, and a timer
 * then eases the card heights and scrolls that card into view. A card reads its pack from a tree
 * guarded by the browser lock, looks for its picture in the download cache and then in folders on
 * disk, and decodes it through a request that calls back. Card state flows one way: refreshUI()
 * queues refreshNow(), which updates the fields, lays out the buttons and repaints. Painting draws
 * a cached base layer, which the column keeps for a limited number of cards, and puts the changing
 * parts on top.
 */
#include "browser/SearchCols.h"

#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"
#include "library/SearchModel.h"
#include "ui/GlyphFallback.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

namespace
{
// Null when there is no shared data, so callers need a single null test to cover both a missing
// shared object and a missing library.
LibraryManager* libraryOf (const std::shared_ptr<MySharedData>& shared)
{
    return shared != nullptr ? shared->getLibraryManager() : nullptr;
}

// The match is exact and case-sensitive. These two names count as installed, get no picture search
// on disk and are offered no buttons.
bool isSpecialPack (const juce::String& name)
{
    return name == "All" || name == "User";
}

/** A copy of an icon of the installed look, or an empty drawable when there is none. */
std::unique_ptr<juce::Drawable> iconCopy (juce::DrawablePath StyleSheet::*icon)
{
    // The argument is a pointer to a member, so one helper serves every icon field of the look.
    // The empty drawable means callers can pass get() on without a null test.
    if (auto* look = StyleSheet::getInstalled())
        return (look->*icon).createCopy();

    return std::make_unique<juce::DrawablePath>();
}

/** Deletes a cached picture only when it lies inside the download cache. */
void deleteCachedPicture (const juce::File& file)
{
    if (file.isAChildOf (UserDownloadsFolder()))
        file.deleteFile();
}
} // namespace

//==============================================================================
SearchCols::PackColumn::PackColumn() = default;
SearchCols::PackColumn::~PackColumn() = default;

int SearchCols::PackColumn::getTargetHeight (int columnWidth, bool isExpanded)
{
    // Capped at 200 pixels: a 300 wide column gives 150 collapsed and 200 expanded. From a width
    // of 400 upwards both states are 200 high, so focusing no longer changes the height.
    return juce::jmin (isExpanded ? columnWidth : columnWidth / 2, 200);
}

// Adds cards for packs whose name has no card yet, so calling it again with a longer list appends
// just the new ones. Children without a name are skipped and do not count towards shownPackLimit,
// while packs that already have a card do: with a limit of 10 and 4 known packs at the front, at
// most 6 cards are added.
void SearchCols::PackColumn::addPacks (juce::ValueTree packs)
{
    {
        // Held while cards are built, and the card's constructor takes the same lock again through
        // readShownText(). That works because a juce::CriticalSection may be re-entered by the
        // thread that holds it.
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        int i = 0;

        for (const auto& child : packs)
        {
            if (i >= shownPackLimit)
                break;

            if (! child.hasProperty ("name"))
                continue;

            const auto name = child["name"].toString();
            bool known = false;

            for (auto* card : cards)
                known = known || card->pack["name"].toString() == name;

            if (! known)
            {
                auto* card = cards.add (new PackItem (child));
                // A provisional place, 100 high like a new card's cardHeight: the third card
                // starts at y = 200. The real positions come from resized(), which also adds the
                // gaps.
                card->setBounds (0, (cards.size() - 1) * 100, getWidth(), 100);
                addAndMakeVisible (card);
                // Now that it can paint: whether its pack is on this machine decides its buttons.
                card->refreshUI();
            }

            ++i;
        }
    }

    // An existing focus is kept, so appending packs does not move the user's selection. After
    // clear() the focus is invalid and the first card takes it.
    if (! focusedPack.isValid() && ! cards.isEmpty())
        setFocusedPack (cards.getFirst()->pack);

    // Layout waits for the message loop. The weak reference matters because the column may be
    // deleted before the queued call runs.
    juce::WeakReference<PackColumn> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* self = weak.get())
            {
                self->resized();
                self->repaint();
            }
        });
}

// ValueTree's == asks whether both handles refer to the same underlying node, not whether the
// contents match. An equal copy of a pack would therefore expand no card, so pass the tree a card
// was built from.
void SearchCols::PackColumn::setFocusedPack (juce::ValueTree packTree)
{
    focusedPack = packTree;

    for (auto* card : cards)
        card->expanded = card->pack == focusedPack;

    // Starts the height animation at about 60 steps a second; timerCallback() stops it once the
    // heights have settled.
    startTimer (16);
    resized();
    repaint();
}

void SearchCols::PackColumn::clear()
{
    // The timer stops first and the children are detached before the cards go. Emptying
    // focusedPack and resetting the limit makes the next addPacks() behave like a first fill.
    stopTimer();
    removeAllChildren();
    cards.clear();
    focusedPack = {};
    shownPackLimit = 10;
    resized();
}

void SearchCols::PackColumn::resized()
{
    // Stacks the cards by their animated heights with gaps of 10 and 16 more at the end. Two cards
    // of 150 sit at 0 and 160, and the column becomes 336 high; with no cards it is 16.
    float y = 0.0f;

    for (auto* card : cards)
    {
        card->setBounds (0, (int) y, getWidth(), (int) card->cardHeight);
        y += card->cardHeight + 10.0f;
    }

    const int newHeight = (int) (y + 16.0f);

    // setSize() calls resized() again when the height changes. The nested pass computes the same
    // height and so ends the recursion; the card heights must not be changed in here, or that
    // would no longer hold.
    if (newHeight != getHeight())
        setSize (getWidth(), newHeight);
}

// Keeps layeredCards in order of last drawing, oldest first. The card is taken out of its old
// place, along with entries whose card has been deleted, and put at the end. The loop runs
// backwards so that a removal does not shift entries still to be checked.
void SearchCols::PackColumn::noteBaseLayerDrawn (PackItem& card)
{
    for (int i = layeredCards.size(); --i >= 0;)
        if (auto* known = layeredCards.getReference (i).get(); known == nullptr || known == &card)
            layeredCards.remove (i);

    layeredCards.add (&card);

    // Beyond the limit the oldest card gives up its layer and must redraw it at its next paint.
    // The released picture becomes the spare for takeLayerImage(); if several are released at
    // once, the last one is kept.
    while (layeredCards.size() > keptBaseLayers)
    {
        if (auto* oldest = layeredCards.getReference (0).get())
            spareLayer = oldest->releaseBaseLayer();

        layeredCards.remove (0);
    }
}

juce::Image SearchCols::PackColumn::takeLayerImage (int width, int height)
{
    // Reuse needs the exact pixel size and a reference count of 1. Image copies share their
    // pixels, so clearing one that is still held elsewhere would wipe that holder's picture too.
    if (spareLayer.getWidth() == width && spareLayer.getHeight() == height && spareLayer.getReferenceCount() == 1)
    {
        // Moves the spare out so it cannot be handed to a second card. It is cleared because the
        // base layer is drawn with translucent colours, and the old card would show through.
        auto layer = std::exchange (spareLayer, {});
        layer.clear (layer.getBounds());
        return layer;
    }

    return juce::Image (juce::Image::ARGB, width, height, true);
}

// One animation step: a card covers a fifth of its remaining distance, so going from 100 to 200 it
// passes 120, 136 and 148.8. Within half a pixel it snaps to the target, without which the easing
// would approach it but not reach it.
void SearchCols::PackColumn::timerCallback()
{
    bool moved = false;

    for (auto* card : cards)
    {
        const auto target = (float) getTargetHeight (card->getWidth(), card->expanded);

        if (std::abs (card->cardHeight - target) > 0.5f)
        {
            card->cardHeight += (target - card->cardHeight) * 0.2f;
            moved = true;
        }
        else
        {
            card->cardHeight = target;
        }
    }

    // Stopping comes before the layout on purpose: the final tick still places the cards at their
    // snapped heights and reveals the focused one.
    if (! moved)
        stopTimer();

    resized();
    revealFocusedCard();
}

void SearchCols::PackColumn::revealFocusedCard()
{
    auto* viewport = findParentComponentOfClass<juce::Viewport>();

    if (viewport == nullptr || ! focusedPack.isValid())
        return;

    for (auto* card : cards)
    {
        if (card->pack != focusedPack)
            continue;

        // Scrolls no further than needed. With a view from 0 to 300 and a card from 250 to 450, y
        // becomes 150. Taking the smaller of y and the card's top handles a card above the view,
        // and lets the top win when the card is taller than the view.
        const auto view = viewport->getViewArea();
        const auto bounds = card->getBounds();
        auto y = view.getY();

        if (bounds.getBottom() > view.getBottom())
            y = bounds.getBottom() - view.getHeight();

        y = juce::jmin (y, bounds.getY());

        if (y != view.getY())
            viewport->setViewPosition (view.getX(), y);

        return;
    }
}

//==============================================================================
SearchCols::PackColumn::PackItem::PackItem (juce::ValueTree packTree) : pack (packTree)
{
    // The fifth image is the one for the toggled-on state. The button keeps its own copies, so the
    // temporary drawables may die at the end of the statement.
    viewButton.setImages (iconCopy (&StyleSheet::searchIcon).get(), nullptr, nullptr, nullptr,
                          iconCopy (&StyleSheet::listGoldIcon).get());
    viewButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    viewButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgoldenrod);
    viewButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::gold);
    viewButton.setColour (10020, juce::Colours::gold);
    viewButton.setTooltip ("Explore");
    addAndMakeVisible (viewButton);

    // No bounds have been set during construction, so the width is 0 here and the card starts at a
    // height of 100.
    const int w = juce::jmin (getWidth() / 2, 200);
    cardHeight = w == 0 ? 100.0f : (float) w;

    downloadButton.setImages (iconCopy (&StyleSheet::downloadIcon).get(), nullptr, nullptr, nullptr,
                              iconCopy (&StyleSheet::stopIcon).get());
    downloadButton.setTooltip ("Download");
    addAndMakeVisible (downloadButton);

    // The second image is the mouse-over one, so the check mark appears while the pointer is on
    // the button.
    buyButton.setImages (iconCopy (&StyleSheet::dollarIcon).get(), iconCopy (&StyleSheet::checkIcon).get());
    buyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    buyButton.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
    buyButton.setColour (10020, juce::Colours::green);
    buyButton.setTooltip ("Unlock");
    // Added hidden; layoutBuyButton() decides when it shows.
    addChildComponent (buyButton);

    // client stays null when there is no library, which is why its users test it first.
    if (auto* library = libraryOf (sharedData))
        client = &library->getServiceClient();

    readShownText();
    refreshUI();
    viewButton.onClick = [this] { viewPack(); };
    downloadButton.onClick = [this] { toggleDownload(); };
    buyButton.onClick = [this] { buyPack(); };
    refreshUI();
}

SearchCols::PackColumn::PackItem::~PackItem() = default;

// Copies name and count into fields so that painting needs neither the tree nor its lock. A
// missing or zero "preset_count" falls back to the number of children under "presets", which is 0
// when that child does not exist.
void SearchCols::PackColumn::PackItem::readShownText()
{
    shownName = getDisplayName();
    const juce::ScopedLock browser (SearchModel::getBrowserLock());
    shownCount = pack.getProperty ("preset_count", 0);

    if (shownCount == 0)
        shownCount = pack.getChildWithName ("presets").getNumChildren();
}

juce::String SearchCols::PackColumn::PackItem::getDisplayName() const
{
    const juce::ScopedLock browser (SearchModel::getBrowserLock());
    const auto name = pack["name"].toString();
    return name.isNotEmpty() ? name : pack["pack_name"].toString();
}

// Prefers the pack's own "plugin" and falls back to the name of the processor behind the columns.
// The fallback searches the parents, so a card not yet added to the columns can get an empty
// string; callers must handle that.
juce::String SearchCols::PackColumn::PackItem::getProductName() const
{
    juce::String plugin;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        plugin = pack["plugin"].toString();
    }

    if (plugin.isEmpty())
        if (auto* cols = findParentComponentOfClass<SearchCols>(); cols != nullptr && cols->processor != nullptr)
            plugin = cols->processor->getName();

    return plugin;
}

void SearchCols::PackColumn::PackItem::refreshUI()
{
    // Does nothing until the card can paint, which is why addPacks() calls it again after adding
    // the card.
    if (! isReadyToPaint())
        return;

    // Deferred, so callers may go on using the card's old state until the message loop runs. The
    // weak reference covers a card deleted in between.
    juce::WeakReference<PackItem> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* self = weak.get())
                self->refreshNow();
        });
}

// Returns -1 when the pack has no id, and leaves link empty when neither picture property is set.
// Both are read under one lock so they belong to the same state of the tree.
int SearchCols::PackColumn::PackItem::readIdAndPictureLink (juce::String& link) const
{
    const juce::ScopedLock browser (SearchModel::getBrowserLock());
    link = pack["image_link"].toString();
    if (link.isEmpty())
        link = pack["artwork_link"].toString();
    return pack.getProperty ("id", -1);
}

void SearchCols::PackColumn::PackItem::refreshNow()
{
    auto* library = libraryOf (sharedData);
    juce::String link;
    const int id = readIdAndPictureLink (link);

    downloading = library != nullptr && library->isDownloadingPack (id);
    progress = library != nullptr ? juce::jlimit (0.0f, 1.0f, library->getDownloadProgress()) : 0.0f;
    // Sent without notification, since this mirrors the library's state and must not count as a
    // press of the button.
    downloadButton.setToggleState (downloading, juce::dontSendNotification);
    buyButton.setVisible (! downloading);

    if (link.isNotEmpty())
    {
        const auto file = resolveDownloadCachePath (juce::URL (link));

        // An incomplete file is removed so that the branches below see it as missing and fetch it
        // again. Outside the download cache it is left in place.
        if (file.existsAsFile() && ! isCompleteImageFile (file))
            deleteCachedPicture (file);

        if (file == juce::File())
        {
            // A link the client refuses to map has no cache file: nothing to wait for.
        }
        else if (! file.existsAsFile() && client != nullptr && ! client->query.searchOnline)
        {
            // With "Online" off the card asks the service for nothing: its placeholder stands in (turning
            // "Online" on lists the cards again).
        }
        else if (! file.existsAsFile())
        {
            if (client != nullptr)
            {
                // The first pass queues the file and later passes merely wait. imageRequested is
                // cleared again once a usable file is found or a cached one fails to decode, which
                // allows a new request.
                if (! imageRequested)
                {
                    client->downloadFile (juce::URL (link));
                    imageRequested = true;
                }
                else if (! imageRequestedAgain && ! client->isDownloading (file))
                {
                    // The request left the queue without a file (the queue was cleared): ask once more.
                    client->downloadFile (juce::URL (link));
                    imageRequestedAgain = true;
                }
            }

            // Polls for the file: the tick calls refreshUI(), which leads back here until the file
            // exists.
            startTimer (500);
        }
        else if (client != nullptr && client->isDownloading (file))
        {
            startTimer (500);
        }
        else if (imageFile != file || ! image.isValid())
        {
            imageRequested = false;

            if (juce::ImageFileFormat::findImageFormatForFileExtension (file) != nullptr)
                decodePicture (file, true);
        }
    }

    // Last resort when there is neither a picture nor one being decoded. The pending test keeps a
    // picture from the pack's folder from displacing the cached one on its way.
    if (! image.isValid() && ! pictureRequest.isPending())
        findImageOnDisk();

    // Must come before resized(), which hides the download button for an installed pack.
    inLibrary = isPackInLibrary();
    readShownText();
    resized();
    repaint();
}

void SearchCols::PackColumn::PackItem::findImageOnDisk()
{
    const auto name = getDisplayName();

    if (name.isEmpty() || isSpecialPack (name))
        return;

    auto* library = libraryOf (sharedData);
    juce::File folder;
    bool clipPack = false;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        clipPack = pack.hasProperty ("producer");
    }

    if (clipPack)
    {
        folder = UserDataFolder().getChildFile ("Samples").getChildFile (juce::File::createLegalFileName (name));

        if (! folder.isDirectory() && library != nullptr)
        {
            // Reset so that the directory test further down fails if no sample matches. Otherwise
            // the folder is that of the first sample of this pack whose file still exists; the
            // absolute path test comes first because juce::File expects a full path.
            folder = juce::File();
            const juce::ScopedLock libraryHold (library->libraryLock);

            for (const auto& sample : library->getPresetTree (LibraryManager::audioPackProduct))
            {
                const auto path = sample["path"].toString();

                if (sample["pack"].toString().equalsIgnoreCase (name) && juce::File::isAbsolutePath (path)
                    && juce::File (path).existsAsFile())
                {
                    folder = juce::File (path).getParentDirectory();
                    break;
                }
            }
        }
    }
    else
    {
        const auto plugin = getProductName();

        if (plugin.isNotEmpty())
        {
            const auto folderName = juce::File::createLegalFileName (name);
            const auto pluginName = juce::File::createLegalFileName (plugin);
            // The machine-wide presets folder wins; the user's folder is tried when the first does
            // not exist.
            folder = MachinePresetsFolder().getChildFile (pluginName).getChildFile (folderName);

            if (! folder.isDirectory())
                folder = UserPresetsFolder().getChildFile (pluginName).getChildFile (folderName);
        }
    }

    if (! folder.isDirectory())
        return;

    // Looks at the top level of the folder and takes the first file found. It is passed on as not
    // from the cache, so a failed decode does not delete it.
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg");

    if (! files.isEmpty() && juce::ImageFileFormat::findImageFormatForFileExtension (files.getFirst()) != nullptr)
        decodePicture (files.getFirst(), false);
}

void SearchCols::PackColumn::PackItem::decodePicture (const juce::File& file, bool fromCache)
{
    // Refreshes can arrive while a decode is running; restarting it for the same file would throw
    // away the work done so far.
    if (pictureRequest.isPending() && pictureRequest.getFile() == file)
        return;

    // The request belongs to the card and delivers only while it exists, so the card is alive in the call.
    const int side = getPictureSide();
    pictureRequest.start (
        file,
        [this, file, fromCache, side] (const juce::Image& picture) { pictureDecoded (file, fromCache, side, picture); },
        side);
}

// In physical pixels: a card 200 wide on a display scaled by 2 asks for 400, so the picture stays
// sharp without being decoded at full size.
int SearchCols::PackColumn::PackItem::getPictureSide() const
{
    return juce::roundToInt ((float) getWidth() * juce::Component::getApproximateScaleFactorForComponent (this));
}

void SearchCols::PackColumn::PackItem::pictureDecoded (const juce::File& file, bool fromCache, int side,
                                                       const juce::Image& picture)
{
    if (picture.isValid())
    {
        imageFile = file;
        image = picture;
        // Remembers whether the picture was reduced to the requested side. At a side of 400, a 400
        // by 240 result stores 400, so resized() decodes again if the card grows. A 256 by 256
        // result stores 0, meaning a larger card would gain nothing.
        pictureSide = juce::jmax (picture.getWidth(), picture.getHeight()) == side ? side : 0;
        pictureFromCache = fromCache;
        repaint();
        return;
    }

    if (fromCache && file.getSize() > 0)
    {
        // A cached file that does not decode is damaged: fetch it again.
        deleteCachedPicture (file);
        imageRequested = false;
        startTimer (500);
    }

    // An earlier valid picture stays; the pack's folder is searched only when the card has nothing
    // to show.
    if (fromCache && ! image.isValid())
        findImageOnDisk();
}

// Any one hit is enough, and the folder tests run before the walk through the library's lists.
// Those lists match the pack name without regard to case, and each walk holds the library lock
// because the tree may change under it.
bool SearchCols::PackColumn::PackItem::isPackInLibrary()
{
    const auto name = getDisplayName();

    if (isSpecialPack (name))
        return true;

    auto* library = libraryOf (sharedData);
    const auto folderName = juce::File::createLegalFileName (name);
    const auto plugin = getProductName();

    if (plugin.isNotEmpty() && name.isNotEmpty())
    {
        const auto pluginName = juce::File::createLegalFileName (plugin);

        if (MachinePresetsFolder().getChildFile (pluginName).getChildFile (folderName).isDirectory()
            || UserPresetsFolder().getChildFile (pluginName).getChildFile (folderName).isDirectory())
            return true;

        if (library != nullptr)
        {
            const juce::ScopedLock libraryHold (library->libraryLock);

            for (const auto& preset : library->getPresetTree (plugin))
                if (preset["pack"].toString().equalsIgnoreCase (name))
                    return true;
        }
    }

    if (name.isNotEmpty() && UserDataFolder().getChildFile ("Samples").getChildFile (folderName).isDirectory())
        return true;

    if (library != nullptr)
    {
        const juce::ScopedLock libraryHold (library->libraryLock);

        for (const auto& sample : library->getPresetTree (LibraryManager::audioPackProduct))
            if (sample["pack"].toString().equalsIgnoreCase (name))
                return true;
    }

    return false;
}

void SearchCols::PackColumn::PackItem::resized()
{
    auto* library = libraryOf (sharedData);
    int id = -1;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        id = pack.getProperty ("id", -1);
        price = pack.getProperty ("price", 0.0);
        ownedByAccount = pack.getProperty ("owned", false);
    }

    // Asked again here because toggleDownload() calls resized() directly, before any refresh has
    // updated the field.
    downloading = library != nullptr && library->isDownloadingPack (id);
    const int w = getWidth(), h = getHeight();
    // Buttons are a sixth of the width, at most 30. On a 300 by 150 card they are 30 wide at y =
    // 116: explore at x = 118, download at 152 and buy at 186, 4 apart. While downloading, a stop
    // button of 20 sits centred at 140.
    const int s = juce::jmin (w / 6, 30);

    viewButton.setBounds (w / 2 - s - 2, h - s - 4, s, s);
    const int d = downloading ? 20 : s;
    downloadButton.setBounds (downloading ? w / 2 - 10 : w / 2 + 2, h - s - 4, d, d);

    const auto name = getDisplayName();
    // Focus is read from the column rather than from expanded, so a card outside a column offers
    // no buttons.
    auto* column = findParentComponentOfClass<PackColumn>();
    const bool focused = column != nullptr && column->focusedPack == pack;

    // Only what applies: the magnifier lists a pack the service knows (one with an id of its own), and a pack
    // on this machine has nothing to download, though a running download keeps its stop button.
    const bool offered = focused && ! isSpecialPack (name);
    const bool known = id >= 0;
    downloadButton.setVisible (offered && (downloading || (known && ! inLibrary)));
    viewButton.setVisible (offered && known && ! downloading);

    layoutBuyButton (s, focused && ! isSpecialPack (name));

    // A card grown wider than its reduced picture has it decoded again at the new size.
    if (pictureSide > 0 && image.isValid() && getPictureSide() > pictureSide)
        decodePicture (imageFile, pictureFromCache);
}

void SearchCols::PackColumn::PackItem::layoutBuyButton (int s, bool focused)
{
    // For sale, not owned and not downloading: the focused card offers it, right of the download button.
    const bool offered = focused && price > 0.0 && ! ownedByAccount && ! bought && ! downloading;
    buyButton.setBounds (getWidth() / 2 + s + 6, getHeight() - s - 4, s, s);
    // The second half keeps the button up for the whole purchase, even if the pack is marked as
    // owned before it ends.
    buyButton.setVisible (offered || (focused && buying));
    // While the purchase runs the button stays dimmed; a press then buys nothing more.
    buyButton.setAlpha (buying ? 0.4f : 1.0f);
    buyButton.setTooltip (buying ? buyingText() : juce::String ("Unlock"));
}

// The order is the priority: a running purchase hides the other marks, and an installed pack says
// so even if it was also bought.
juce::String SearchCols::PackColumn::PackItem::getMark() const
{
    if (buying)
        return buyingText();
    if (inLibrary && ! isSpecialPack (shownName))
        return "Installed";
    if (bought)
        return "Owned";
    return {};
}

void SearchCols::PackColumn::PackItem::paintMark (juce::Graphics& g)
{
    const auto mark = getMark();
    if (mark.isEmpty() || downloading)
        return;

    const auto font = juce::Font (12.0f, juce::Font::bold);
    // The chip is 12 wider than its text and ends 6 before the right edge: a 48 wide text on a 300
    // wide card gives a 60 wide chip at x = 234.
    const auto width = (float) font.getStringWidthFloat (mark) + 12.0f;
    const juce::Rectangle<float> chip ((float) getWidth() - width - 6.0f, 6.0f, width, 18.0f);
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (findColour (StyleSheet::deepShadeColourId).withAlpha (0.8f));
    g.fillRoundedRectangle (chip, 4.0f);
    g.setColour (
        (buying ? text.withAlpha (0.6f) : text).interpolatedWith (juce::Colours::lightgreen, buying ? 0.0f : 0.35f));
    g.drawRoundedRectangle (chip.reduced (0.5f), 4.0f, 1.0f);
    g.setFont (font);
    g.drawText (mark, chip, juce::Justification::centred, false);
}

// Serves two waits at once, a running pack download and a picture still to arrive, and stops when
// neither is left. refreshNow() may start it again.
void SearchCols::PackColumn::PackItem::timerCallback()
{
    auto* library = libraryOf (sharedData);
    juce::String link;
    const int id = readIdAndPictureLink (link);

    const bool isDownloading = library != nullptr && library->isDownloadingPack (id);

    // The download this card started has ended: the columns say how, once.
    if (watchingDownload && ! isDownloading)
    {
        // Cleared before the columns are told, so a download's end is reported once although the
        // timer may go on for the picture.
        watchingDownload = false;
        inLibrary = isPackInLibrary();
        if (auto* cols = findParentComponentOfClass<SearchCols>())
            cols->packDownloadEnded (getDisplayName(), id);
    }

    const auto file = link.isEmpty() ? juce::File() : resolveDownloadCachePath (juce::URL (link));
    const bool waiting = file != juce::File() && ! file.existsAsFile();

    if (! isDownloading && ! waiting)
        stopTimer();

    // library is not null here, since isDownloading can be true only with a library.
    if (isDownloading)
        progress = juce::jlimit (0.0f, 1.0f, library->getDownloadProgress());

    refreshUI();
    repaint();
}

// Every value paintBaseLayer() draws from has to be compared here. A new input left out would
// leave the old layer on screen until something else changed. Images compare by shared pixel data,
// not by content, so the test is cheap.
bool SearchCols::PackColumn::PackItem::LayerKey::operator== (const LayerKey& other) const
{
    return picture == other.picture && name == other.name && count == other.count && width == other.width
           && height == other.height && scale == other.scale && base == other.base && text == other.text
           && inLibrary == other.inLibrary && expanded == other.expanded && look == other.look;
}

void SearchCols::PackColumn::PackItem::paintBaseLayer (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& name = shownName;
    const bool special = isSpecialPack (name);
    const auto base = findColour (10001);
    const auto text = findColour (10006);

    if (special || ! image.isValid())
    {
        g.setGradientFill (
            juce::ColourGradient (base.withAlpha (0.8f), w / 2, h / 2, base.withAlpha (0.4f), w, h, true));
        g.fillAll();

        if (! special && ! image.isValid())
        {
            auto* look = StyleSheet::getInstalled();

            if (look != nullptr)
            {
                auto path = (inLibrary ? look->folderIcon : look->cloudIcon).getPath();
                // The icon's square is 45 percent of the shorter edge: 67.5 on a 300 by 150 card,
                // at x = 116.25 and y = 41.25.
                const float side = 0.45f * juce::jmin (w, h);
                const juce::Rectangle<float> square ((w - side) / 2, (h - side) / 2, side, side);

                if (! path.getBounds().isEmpty())
                {
                    path.applyTransform (path.getTransformToScaleToFit (square, true));
                    g.setColour (text.withAlpha (0.15f));
                    g.strokePath (path, juce::PathStrokeType (1.2f));
                }
            }
        }
    }

    if (image.isValid())
    {
        g.setOpacity (expanded ? 0.9f : 0.66f);
        const int iw = getWidth();
        // As wide as the card and centred on it vertically: at 300 by 150 it starts at y = -75, so
        // the picture's middle band shows. Smaller pictures are centred without being enlarged.
        const juce::Rectangle<float> square (0.0f, (float) -((getWidth() - getHeight()) / 2), (float) iw, (float) iw);
        g.drawImageWithin (image, (int) square.getX(), (int) square.getY(), iw, iw,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        g.setOpacity (1.0f);
    }

    g.setColour (text);
    g.setFont (makeFont (18.0f, juce::Font::bold));
    if (GlyphFallback::drawsWhole (name, g.getCurrentFont()))
        g.drawText (name, getLocalBounds(), juce::Justification::centred, true);
    else
        GlyphFallback::drawFittedLine (g, name, getLocalBounds(), juce::Justification::centred);

    // The count sits just inside the picture's top, kept inside the card: the picture is square, so on a card
    // wider than it is tall its top lies above the card's (and on a collapsed card the count is not drawn).
    if (! special && expanded)
    {
        g.setFont (makeFont (10.0f, juce::Font::italic));
        g.drawFittedText (juce::String (shownCount) + " presets", 4,
                          juce::jmax (4, (getHeight() / 2 - getWidth() / 2) + 4), getWidth() / 2, 10,
                          juce::Justification::centredLeft, 1);
    }
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    shiftColours();

    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto text = findColour (10006);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const LayerKey key { image,
                         shownName,
                         shownCount,
                         getWidth(),
                         getHeight(),
                         scale,
                         findColour (10001).getARGB(),
                         text.getARGB(),
                         inLibrary,
                         expanded,
                         StyleSheet::getInstalled() };

    auto* column = dynamic_cast<PackColumn*> (getParentComponent());

    // Redraws the layer when the column took it back or when a value in the key changed; other
    // repaints, such as download progress, reuse it.
    if (! baseLayer.isValid() || ! (key == layerKey))
    {
        // Sized in physical pixels, so 300 by 150 at a scale of 1.5 gives 450 by 225. The floor of
        // 1 keeps a tiny card from asking for an empty image.
        const int pw = juce::jmax (1, juce::roundToInt (w * scale)), ph = juce::jmax (1, juce::roundToInt (h * scale));

        if (baseLayer.getWidth() == pw && baseLayer.getHeight() == ph)
            baseLayer.clear (baseLayer.getBounds());
        else
            baseLayer = column != nullptr ? column->takeLayerImage (pw, ph)
                                          : juce::Image (juce::Image::ARGB, pw, ph, true);

        {
            juce::Graphics layer (baseLayer);
            // Lets paintBaseLayer() work in the card's own coordinates; the inverse scale in the
            // final draw brings the layer back to the card's size.
            layer.addTransform (juce::AffineTransform::scale (scale));
            paintBaseLayer (layer);
        }
        layerKey = key;

        // Follows the drawing so that this card counts as the newest and older ones lose their
        // layers first.
        if (column != nullptr)
            column->noteBaseLayerDrawn (*this);
    }

    g.drawImageTransformed (baseLayer, juce::AffineTransform::scale (1.0f / scale));

    if (downloading)
    {
        const float p = progress;
        g.fillAll (findColour (10034).withAlpha (0.85f));
        g.setColour (text);
        g.setFont (juce::Font (14.0f, juce::Font::italic));
        g.drawFittedText ("downloading", getLocalBounds(), juce::Justification::centred, 1);
        g.setColour (text.withBrightness (0.3f + 0.6f * p));
        g.drawRect (juce::Rectangle<float> (10.0f, h / 2 + 10.0f, w - 20.0f, 15.0f), 1.5f);
        // The bar keeps 3 pixels from its frame: on a 300 wide card half progress is 134 wide and
        // full progress 274, ending at 287 inside a frame that ends at 290. The lower bound stops
        // the width going negative near zero.
        g.fillRect (juce::Rectangle<float> (13.0f, h / 2 + 13.0f,
                                            juce::jmax (0.0f, juce::jmax (0.0f, (w - 20.0f) * p) - 6.0f), 9.0f));
    }

    paintMark (g);

    if (column != nullptr)
        column->sheen.draw (g, *this);
    else
        drawSheen (g, *this);

    // Darkens the strip behind the buttons, fading in from 10 above them to 10 below their top.
    // Child components paint after their parent, so the buttons themselves stay bright.
    if (downloadButton.isVisible())
    {
        const auto y0 = (float) downloadButton.getY();
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, y0 - 10.0f,
                                                 juce::Colours::black.withAlpha (0.66f), 0.0f, y0 + 10.0f, false));
        g.fillRect (juce::Rectangle<float> (0.0f, y0 - 10.0f, w, h - (y0 - 10.0f)));
    }

    if (expanded)
    {
        g.setColour (text.withAlpha (0.33f));
        g.drawRect (juce::Rectangle<float> (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f)),
                    1.0f);
    }
    else
    {
        g.fillAll (juce::Colours::black.withAlpha (0.3f));
    }
}

//==============================================================================
void SearchCols::PackColumn::PackItem::viewPack()
{
    // With "Online" off the column keeps the pack's files here, which the card's click listed.
    if (client == nullptr || ! client->query.searchOnline)
        return;

    int id = 0;
    bool hasId = false;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        id = pack.getProperty ("id", 0);
        hasId = pack.hasProperty ("id");
    }

    // The search's kind tells clip packs from preset packs (preset packs have a producer too); asking
    // a preset pack's items as clips would turn the shared query into a clip search.
    const bool clipPack = API_Adaptor::isClipKind (client->query.kind);

    // The query belongs to the client, not to this card, so paging left by an earlier search is
    // reset before the pack is listed.
    client->query.page = 1;
    client->query.numPages = 1;

    if (clipPack)
        client->searchAudioInPack (id, 1);
    else if (hasId)
        client->getPresetsInPack (id);
}

void SearchCols::PackColumn::PackItem::toggleDownload()
{
    auto* library = libraryOf (sharedData);

    if (library == nullptr)
        return;

    // The id is copied out and the browser lock released before the library is called, so the two
    // locks are not nested here.
    int id = -1;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        id = pack.getProperty ("id", -1);
    }

    auto* cols = findParentComponentOfClass<SearchCols>();

    if (library->isDownloadingPack (id))
    {
        library->cancelPackDownload();
    }
    else
    {
        library->downloadPack (getProductName(), id);
        // Asks the library whether the download really began, so a refused start is neither
        // announced nor watched. Cancelling leaves watchingDownload as it is, and the next tick
        // then reports the end in the usual way.
        watchingDownload = library->isDownloadingPack (id);
        if (cols != nullptr && watchingDownload)
            cols->packDownloadStarted (getDisplayName());
    }

    resized();
    // Replaces any slower picture polling with 100 ms steps so the progress bar moves smoothly.
    startTimer (100);
}

void SearchCols::PackColumn::PackItem::buyPack()
{
    if (client == nullptr)
        return;

    int id = -1;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        id = pack.getProperty ("id", -1);
    }

    // The purchase is run by the columns; a card without them as a parent does nothing.
    if (auto* cols = findParentComponentOfClass<SearchCols>())
        cols->startPurchase (id, true);
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    return sharedData != nullptr && sharedData->isDeveloperAccount();
}

void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    // Checks the account again rather than relying on the drag test, since the state may differ by
    // the time of the drop.
    if (client == nullptr || sharedData == nullptr || ! sharedData->isDeveloperAccount() || files.isEmpty())
        return;

    const auto& first = files[0];

    // Just the first dropped file counts, and its ending is compared case-sensitively: "cover.png"
    // is accepted, "cover.PNG" is ignored.
    if (! (first.endsWith ("png") || first.endsWith ("jpeg") || first.endsWith ("jpg")))
        return;

    int id = -1;
    bool clipPack = false;
    {
        const juce::ScopedLock browser (SearchModel::getBrowserLock());
        id = pack.getProperty ("id", -1);
        clipPack = pack.hasProperty ("producer");
    }

    client->updatePackImage (id, juce::File (first), clipPack);

    // Requests the pack's data after handing over the picture, using the same clip or preset
    // choice as the upload.
    if (clipPack)
        client->requestClipPackInfo (id);
    else
        client->requestPresetPack (id);
}
