#pragma once

#include "core/InternalPlugin.h"
#include "library/ItemLoad.h"
#include "online/API_Adaptor.h"
#include "online/ServiceCall.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/PanelShading.h"
#include "ui/PictureDecoder.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>

/*  The result area of the preset browser's search panel: the pack column (one animated card per pack of
    the results tree) beside the item column (one row per item of the focused pack). Clicks on a card
    search that pack, clicks on a row select it (its right edge buys or downloads the item), a double
    click loads the preset or hands the clip to the processor, and scrolling near the end of a column asks
    for more. A purchase or download says on its row or card that it runs ("Buying…", "downloading", the
    button dimmed; a second press sends nothing) and how it ended ("Owned", "Downloaded", "Installed"); the
    status line under the columns keeps the last one's outcome, a failure with its reason. The results tree is written by the search model's threads under SearchModel::getBrowserLock;
    the tree callbacks only post steps to the message thread, and every read here takes that lock.
    Message thread.
*/
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener,
                   private juce::Timer
{
public:
    //==============================================================================
    /** The left column: the pack cards, the focused pack and the shown-pack limit. */
    class PackColumn : public ColorShiftingComponent, public juce::Timer
    {
    public:
        /** One pack: its picture, name, preset count, download progress and, when focused, its buttons. */
        class PackItem : public ColorShiftingComponent, public juce::FileDragAndDropTarget, public juce::Timer
        {
        public:
            explicit PackItem (juce::ValueTree packTree);
            ~PackItem() override;

            /** Posts the refresh step (picture, download state, library state); nothing until the card can paint. */
            void refreshUI();
            /** The refresh step itself (what refreshUI posts). */
            void refreshNow();
            /** The pack's id, and its picture's address in link, read under the browser lock. */
            int readIdAndPictureLink (juce::String& link) const;

            void paint (juce::Graphics& g) override;
            void resized() override;
            void timerCallback() override;
            bool isInterestedInFileDrag (const juce::StringArray& files) override;
            void filesDropped (const juce::StringArray& files, int x, int y) override;

            /** Asks the service for the pack's items from page 1. */
            void viewPack();
            /** Starts or cancels the download of the whole pack. */
            void toggleDownload();
            /** Buys the pack. */
            void buyPack();
            /** Whether the pack's content is on this machine (reads the library under its lock). */
            bool isPackInLibrary();
            /** What the card's corner says: "Buying…", "Installed", "Owned" or nothing. */
            juce::String getMark() const;

            /** The product the pack belongs to: its "plugin", else the columns' processor's name. */
            juce::String getProductName() const;

            juce::ValueTree pack;
            /** The picture's file and the picture as decoded (on the shared decoder's thread: the card paints
                without it until it arrives). */
            juce::File imageFile;
            juce::Image image;
            PictureDecoder::Request pictureRequest;
            juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted };
            juce::DrawableButton downloadButton { "download", juce::DrawableButton::ImageFitted };
            juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageFitted };
            API_Adaptor* client = nullptr;
            float cardHeight = 100.0f;
            bool expanded = false;
            bool imageRequested = false;
            /** The picture was asked for a second time after its first request vanished from the queue. */
            bool imageRequestedAgain = false;
            /** Cached at each refresh, so painting never waits for the library lock. */
            bool inLibrary = false;
            bool downloading = false;
            /** The pack download's progress (0 to 1) as the last refresh or tick read it. */
            float progress = 0.0f;
            /** The name and preset count as the last refresh read them (painting takes no lock). */
            juce::String shownName;
            int shownCount = 0;
            /** Set by the columns: the pack's purchase runs, or went through in this browser. */
            bool buying = false, bought = false;
            /** The pack's price and whether the account owns it, as the last layout read them. */
            double price = 0.0;
            bool ownedByAccount = false;
            /** A download this card started runs: its end is reported to the columns once. */
            bool watchingDownload = false;

            /** Forgets the drawn base layer (the column calls it for cards long out of sight) and returns it. */
            juce::Image releaseBaseLayer() { return std::exchange (baseLayer, {}); }
            bool hasBaseLayer() const { return baseLayer.isValid(); }

        private:
            /** What the base layer was drawn from: any change draws it again. */
            struct LayerKey
            {
                juce::Image picture;
                juce::String name;
                int count = 0, width = 0, height = 0;
                float scale = 0.0f;
                juce::uint32 base = 0, text = 0;
                bool inLibrary = false, expanded = false;
                const void* look = nullptr;

                bool operator== (const LayerKey& other) const;
            };

            juce::String getDisplayName() const;
            void readShownText();
            void findImageOnDisk();
            /** Has file decoded unless that decode is already under way, reduced to the card's width in
                physical pixels; fromCache: a file of the download cache, which is deleted and asked for again
                when it does not decode. */
            void decodePicture (const juce::File& file, bool fromCache);
            void pictureDecoded (const juce::File& file, bool fromCache, int side, const juce::Image& picture);
            /** The picture's width when drawn across the card, in physical pixels. */
            int getPictureSide() const;
            /** The background or the picture, the name and the preset count: what lies under the sheen. */
            void paintBaseLayer (juce::Graphics& g);
            /** The corner mark (getMark) over the card. */
            void paintMark (juce::Graphics& g);
            /** Shows the buy button on the focused card of a pack for sale that is not owned. */
            void layoutBuyButton (int s, bool focused);

            /** The base layer at the drawn pixel size, so scrolling blits it instead of filling gradients and
                rescaling the picture in every frame. */
            juce::Image baseLayer;
            LayerKey layerKey;
            /** The side the shown picture was reduced to on decoding (0: not reduced), and its source. */
            int pictureSide = 0;
            bool pictureFromCache = false;

            JUCE_DECLARE_WEAK_REFERENCEABLE (PackItem)
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
        };

        PackColumn();
        ~PackColumn() override;

        /** Adds cards for the named packs not shown yet, up to the shown-pack limit; focuses the first card
            when none is focused. Holds the browser lock for the whole pass. */
        void addPacks (juce::ValueTree packs);
        /** Focuses pack: the cards' expanded flags follow and the heights animate towards their targets. */
        void setFocusedPack (juce::ValueTree packTree);
        /** Removes every card and forgets the focus; the limit returns to 10. */
        void clear();

        /** The height a card animates to in a column of that width. */
        static int getTargetHeight (int columnWidth, bool isExpanded);
        /** Scrolls the column's viewport just far enough to show the focused card whole (its top when it is
            taller than the view). Called while a focus's cards animate and when the view changes size. */
        void revealFocusedCard();

        void resized() override;
        void timerCallback() override;
        void paint (juce::Graphics&) override {}

        /** Keeps the base layers of the cards drawn last, releasing the oldest beyond the limit. */
        void noteBaseLayerDrawn (PackItem& card);
        /** The last released base layer when it has that size (cleared), else a new one: a card coming into
            sight reuses the memory of one gone out of it instead of having fresh memory mapped. */
        juce::Image takeLayerImage (int width, int height);

        juce::ValueTree focusedPack;
        juce::OwnedArray<PackItem> cards;
        int shownPackLimit = 10;
        /** How many cards keep a drawn base layer (a few screens of cards). */
        static constexpr int keptBaseLayers = 24;
        /** The cards' sheen, rendered once for all of them. */
        SheenCache sheen;

    private:
        juce::Array<juce::WeakReference<PackItem>> layeredCards;
        juce::Image spareLayer;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PackColumn)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackColumn)
    };

    //==============================================================================
    /** The right column: one row per item of the bound list. */
    class PresetColumn : public ColorShiftingComponent
    {
    public:
        /** One item: title, tags and a preview mark; can be dragged out of the browser. */
        class PresetItem : public ColorShiftingComponent, public juce::Timer, public juce::DragAndDropContainer
        {
        public:
            explicit PresetItem (juce::ValueTree itemTree);
            ~PresetItem() override;

            void paint (juce::Graphics& g) override;
            void timerCallback() override;
            void mouseDown (const juce::MouseEvent& e) override;
            void mouseDrag (const juce::MouseEvent& e) override;

            /** What a drag carries: the item's "path", else "download_link", else "preview_link". */
            juce::String getDragDescription() const;

            /** The tag chips' areas in a row of that size, last tag rightmost, none left of x = 120. */
            static juce::Array<std::pair<juce::String, juce::Rectangle<int>>> layoutTags (const juce::String& tags,
                                                                                          int width, int height);

            juce::ValueTree item;
            int hoverTicks = 100;
            bool selected = false;
            /** What the row's right end says about its purchase or download ("Buying…", "Owned", ...). */
            juce::String mark;
            /** The mark is of an action still running (drawn dimmer). */
            bool markRunning = false;

        protected:
            /** A drag leaving the program's windows hands over the item's file when it is one on disk. */
            bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                       juce::StringArray& files, bool& canMoveFiles) override;

        private:
            /** What the last paint could read, kept for paints that find the browser lock busy. */
            juce::String lastTitle, lastTags;
            int lastFlags = 0;
            /** A paint found the browser lock busy: a repaint is asked for shortly. */
            bool repaintWhenFree = false;
            /** The item's index in its list as last found (checked in one step, searched only when moved). */
            int lastIndex = -1;
            /** The tag chips as laid out for chipTags in a row of chipSize, and their shapes and outlines. */
            juce::Array<std::pair<juce::String, juce::Rectangle<int>>> chips;
            juce::Path chipShapes, chipOutlines;
            juce::String chipTags;
            juce::Point<int> chipSize;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItem)
        };

        PresetColumn();
        ~PresetColumn() override;

        /** Binds the column to list: rows are made, reused in order or deleted to match its named items. */
        void setItems (juce::ValueTree list);
        /** Adds a row for a new item of the bound list at its index (nothing for a duplicate name/title). */
        void addItem (juce::ValueTree itemTree);
        /** Removes every row and forgets the selected item (the bound list stays). */
        void clear();

        void resized() override;
        void paint (juce::Graphics&) override {}

        juce::ValueTree boundList;
        juce::ValueTree selected;
        juce::OwnedArray<PresetItem> rows;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetColumn)
    };

    //==============================================================================
    explicit SearchCols (InternalPlugin* processor);
    ~SearchCols() override;

    /** Assigns the results tree (the panel also registers the columns as its listener). */
    void setResults (juce::ValueTree resultsTree);

    /** Refills both columns from the results tree. */
    void rebuildColumns();
    /** Asks for more items of the focused pack while the item column shows fewer than the pack holds. */
    void loadMorePresets();
    /** Downloads the item's file when its cache file is missing. */
    void downloadItem (juce::ValueTree itemTree);
    /** Empties both columns and forgets the focus (a clearing search). */
    void clearColumns();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics&) override {}
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** Hooks the search panel sets: it completes a clicked pack from the library, takes the new focus
        (a valid tree or an empty one), and hides the browser after a load. */
    std::function<void (juce::ValueTree)> onFillPack;
    std::function<void (juce::ValueTree)> onFocusChanged;
    std::function<void()> onHideBrowser;

    /** Buys a preset or a pack off the message thread; the client tells how it went (toasts, balance), the
        row or card and the status line show it. One purchase at a time: false (nothing sent) while one
        runs or without a client. */
    bool startPurchase (int id, bool pack);
    bool isPurchasing() const noexcept { return purchases.isRunning(); }

    /** Where a store action stands. */
    enum class ActionState
    {
        none,
        running,
        done,
        failed
    };
    /** The last purchase of that preset or pack in this browser. */
    ActionState getPurchaseState (int id, bool pack) const;
    /** The last download of the item file at that address that this browser started. */
    ActionState getItemDownloadState (const juce::URL& url) const;

    /** Puts text on the status line under the columns (empty hides it); an error shows in a warning
        colour. It stays until the next action's text. */
    void showStatus (const juce::String& text, bool error);
    juce::String getStatusText() const { return statusLine.getText(); }
    bool isStatusError() const noexcept { return statusError; }
    /** The status line's area (empty while hidden). */
    juce::Rectangle<int> getStatusBounds() const
    {
        return statusLine.isVisible() ? statusLine.getBounds() : juce::Rectangle<int>();
    }

    /** A card's pack download ended (done, failed or stopped): the status line says how. */
    void packDownloadEnded (const juce::String& packName, int packId);
    /** A card's pack download started. */
    void packDownloadStarted (const juce::String& packName);

    /** Brings the rows' and cards' marks up to date with the purchases and downloads. */
    void refreshMarks();

    static juce::String buyingText() { return juce::CharPointer_UTF8 ("Buying\xe2\x80\xa6"); }
    static juce::String downloadingText() { return juce::CharPointer_UTF8 ("Downloading\xe2\x80\xa6"); }
    /** Height of the status line while it shows. */
    static constexpr int statusHeight = 22;

    InternalPlugin* processor = nullptr;
    API_Adaptor* client = nullptr;
    juce::ValueTree results;
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packViewport, presetViewport;

private:
    void handleChildAdded (juce::ValueTree parent, juce::ValueTree child);
    void showTreeInspector (const juce::ValueTree& tree);
    /** Follows the item downloads this browser started. */
    void timerCallback() override;
    /** The name a row or card shows for that id (the id as text when none shows it). */
    juce::String findShownName (int id, bool pack) const;
    void purchaseEnded (int id, bool pack, const juce::String& name, bool bought, const juce::String& failure);

    juce::Label statusLine;
    bool statusError = false;
    /** Purchases by (pack?, id) and item downloads by cache file, with the name they are shown by. */
    std::map<std::pair<bool, int>, ActionState> purchaseStates;
    struct ItemDownload
    {
        juce::String name;
        ActionState state = ActionState::running;
    };
    std::map<juce::String, ItemDownload> itemDownloads;

    // Last: it goes first, cancelling a purchase in flight before anything else of the panel goes.
    ServiceCall purchases;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};

/** Whether a downloaded picture is whole: a PNG ends with its "IEND" chunk, a JPEG with 0xFF 0xD9; other
    files count as whole; a missing, empty or unreadable file does not. Any thread. */
bool isCompleteImageFile (const juce::File& file);
