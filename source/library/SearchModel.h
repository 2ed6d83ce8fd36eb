#pragma once

#include "core/InternalPlugin.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"

#include <atomic>
#include <functional>
#include <map>
#include <unordered_map>

/*  The model behind the preset browser's search panel (`SearchLayout`, source/browser): the query, the
    "Local" and "Online" toggles, the local search on the "Preset Search" thread, the routing of the shared
    service client's replies and their filing by the "Online Results Parser" thread into the results tree
    that the result columns show.

    The query lives in the service client it is given (the library manager's, shared by every browser of the
    process) and is read and written only on the message thread. What the worker threads need of it (text,
    toggles, kind) travels with each request as a copy; the page numbers they learn from replies are kept
    here as atomics and reach the client's query on the message thread.

    The results tree is written on the two worker threads under the process-wide browser lock and read or
    cleared on the message thread under the same lock. Lock order: the browser lock, then the library lock,
    never the reverse. Neither is held while the message-manager lock is taken, and no worker waits for the
    message thread while holding either.
*/
class SearchModel : public juce::ChangeListener, private juce::AsyncUpdater, private juce::ValueTree::Listener
{
public:
    /** Resets the client's query to its defaults for the processor's product (kind 2; 0 for the audio-pack
        product), listens to the client, the processor and the library (may be null) and to the focused tree.
        Nothing is searched until refreshSearch. The three must outlive the model. Message thread. */
    SearchModel (InternalPlugin& processor, API_Adaptor& client, LibraryManager* library);

    /** Stops listening, then stops the parser and the search thread and waits for them to end (they end at
        their next item; never killed). Message thread, holding neither the browser nor the library lock. */
    ~SearchModel() override;

    /** The process-wide recursive lock over every results tree; taken before the library lock. */
    static juce::CriticalSection& getBrowserLock();

    //==============================================================================
    /** The query (in the client). Message thread. */
    API_Adaptor::SearchQuery& getQuery() noexcept { return client.query; }

    /** The search box's text: the hint "search" (any case) clears the query's text (nothing when the
        lists already are those of an empty search over every pack); any other text becomes the query's
        text. Either change runs a clearing refresh. Message thread. */
    void textChanged (const juce::String& text);

    /** The "Local" and "Online" toggles' states (independent), then a clearing refresh. Message thread. */
    void setToggles (bool searchLocally, bool searchOnline);

    /** Runs the query again: clears the results (and the focus) when asked, when it also starts again from
        page 1 of every pack (a card's pack view ends), schedules the local search when
        "Local" is on, and sends the query through the client when "Online" is on (clearing the client's
        cache and queue first when clear). Message thread. */
    void refreshSearch (bool clear);

    /** Schedules a local search with the query as it stands: a running one stops at its next item and the
        search thread starts over; several requests in a row cost one search. Any thread (from other threads
        the request is posted to the message thread, which copies the sources). */
    void searchLocal();

    /** Marks every node of tree (at any depth) whose "id" is id as owned and asks the client, without
        waiting, for its fresh description. Takes the browser lock. Message thread. */
    void markOwned (juce::ValueTree tree, int id);

    /** Makes node the focused result (a click in the result columns). The node may be part of the results,
        which the workers write, so the switch happens under the browser lock. Message thread. */
    void setFocused (const juce::ValueTree& node);

    //==============================================================================
    /** What the panel does with one cached reply, by its address without fields. */
    enum class Route
    {
        skip,       ///< not this panel's (another endpoint, or left for the processor)
        parse,      ///< a search or pack reply: filed by the parser thread
        markClip,   ///< a clip purchase: marks the clip owned in the results
        markPreset, ///< a preset purchase: marks the preset owned in the results
        file        ///< a finished download: the processor's download hook
    };

    /** The route of a reply: its address without fields must be the base address followed by the endpoint;
        an address starting with "file" is a download. Any thread. */
    static Route routeFor (const juce::String& addressWithoutFields, const juce::String& baseAddress);
    /** True for the address (without fields) of a search endpoint, whose replies list items or packs (a
        pack's own description lists none). Any thread. */
    static bool isSearchEndpoint (const juce::String& addressWithoutFields, const juce::String& baseAddress);

    /** Takes this panel's replies out of the client's cache, newest first: search and pack replies whose
        request names no other product go to the parser, purchases mark the results, downloads go to the
        processor's hook. Replies of another product stay cached for that product's panel; with "Online" off,
        search replies are dropped. Message thread
        (the client's change message). */
    void routeReplies();

    //==============================================================================
    /** Files one reply into the results under the browser lock and posts the paging step. Returns the
        number of items and packs filed (0 for an empty, malformed or unknown reply). Parser thread. */
    int parseResponseBackground (const API_Adaptor::Response& reply);

    /** A search reply's "presets", "clips" or "packs" list; then its "pagination". Returns what was filed. */
    int addSearchResults (juce::ValueTree reply);
    /** A clip list: each clip under "All" and its pack, each id once per list. Returns the clips added. */
    int addResultItems (juce::ValueTree clips);
    /** One item under its pack (found or made) and "All"; an item already there (same "id", else same
        "name" ignoring case) takes the new properties when replace, else stays. True when added. */
    bool addResultItem (const juce::String& packName, juce::ValueTree item, bool replace);
    /** One pack description: the node of that "name" takes its properties, then the library's record's. */
    void addResultPack (juce::ValueTree pack);
    /** Completes a new pack node from the library's record (by id, else by name); a clip pack without a
        producer asks the service for its information. */
    void fillPackFromLibrary (juce::ValueTree packNode);

    //==============================================================================
    /** The results tree ("results" > "packs" > "pack" > "presets" > items), shared with the columns. */
    juce::ValueTree results { "results" };
    /** The focused result; the columns assign it. The model follows its changes. */
    juce::ValueTree focused { "focused" };

    /** The page and number of pages of the newest search reply. Any thread. */
    std::atomic<int> page { 1 }, numPages { 1 };

    /** Pages the automatic paging asks for by itself. */
    static constexpr int autoPages = 3;

    /** Set by the panel: relays it out (message thread; posted calls check the model is alive). */
    std::function<void()> onLayout;
    /** Set by the panel: a clearing refresh emptied the results; empty the columns and the browser's focus. */
    std::function<void()> onResultsCleared;

    /** True while the search thread or the client's worker runs (the spinner). Any thread. */
    bool isWorking() const;
    /** True while the parser thread runs. Any thread. */
    bool isParsing() const;
    /** Local searches begun so far (an interrupted one counts). Any thread. */
    int getNumLocalSearches() const noexcept { return localSearches.load(); }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    class SearchThread;
    class OnlineResultsParser;

    /** What one local search works on: copies taken on the message thread when it was asked for. */
    struct LocalRequest
    {
        juce::String text;
        bool enabled = true;
        juce::ValueTree presets, packs;
    };

    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Copies the sources and the query for the search thread and wakes it. Message thread. */
    void scheduleLocalSearch();
    /** Makes sure the library has a pack record with a "presets" child for the pack of every index entry.
        Search thread, library lock held. */
    void addIndexPacksToLibrary (const juce::ValueTree& presets);
    /** One local search, on the search thread. */
    void runLocalSearch();
    /** The pack a local item is filed under: its "pack", or the folder its downloaded file lies in; empty
        when its "path" names a preset file or a download that is gone (not filed: the index may outlive a
        deleted file). */
    static juce::String localPackFor (const juce::ValueTree& item);
    /** Has the processor drop its index entries whose file is gone, once per posted step. Search thread. */
    void postIndexTidy();
    /** Has the processor's index follow the disk: files found for entries that name none, and files that no
        entry names (posted; each file its own step). Search thread. */
    void postIndexFollowsDisk (const juce::Array<juce::File>& files);
    /** True when a newer request or the thread's stop asks the running search to end. */
    bool localSearchShouldStop() const;

    /** The paging step on the message thread: a reply of the current search sets the query's page and
        number of pages; a search reply asks for the next page while it is one of the first autoPages and
        not yet asked for. */
    void applyPaging (const juce::String& searchText, int replyPage, int replyPages, bool askNext);
    /** Posts the paging step and a relayout for a reply (weak reference to the model). Any thread. */
    void postPagingStep (const API_Adaptor::Response& reply, bool searchReply);

    /** Look-ups over one list of the results, valid while the list is the same node with the same number
        of children (anything else that changes it makes the index be built again). Several items may carry
        one id or one name (a preset file and another preset that the service gave the same id); a preset
        file is found by its path, with the pack it is listed under. */
    struct ListIndex
    {
        juce::ValueTree list;
        int count = -1;
        bool foldCase = true;
        struct Hash
        {
            size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
        };
        std::unordered_multimap<juce::String, juce::ValueTree, Hash> byId, byName;
        struct File
        {
            juce::ValueTree item;
            juce::String pack;
        };
        std::unordered_map<juce::String, File, Hash> byFile;

        /** Adds item, listed under pack, to the look-ups. */
        void add (const juce::ValueTree& item, const juce::String& pack);
        /** Takes item's id and name out of the look-ups (its file stays). */
        void forgetKeysOf (const juce::ValueTree& item);
    };

    /** Under the browser lock: "packs", made when missing. */
    juce::ValueTree getPacksNode();
    /** Under the browser lock: the pack named name (exact), appended (and completed from the library when
        complete) when missing; a new one gets "id" -1 when allWithId. */
    juce::ValueTree findOrMakePack (const juce::String& name, bool complete, bool allWithId);
    /** Under the browser lock: index brought up to date with list (names folded to lower case or exact). */
    ListIndex& indexFor (ListIndex& index, const juce::ValueTree& list, bool foldCase);
    /** Under the browser lock: the index of a pack's item list. */
    ListIndex& itemIndexFor (const juce::ValueTree& list);
    /** Under the browser lock: the item of list that is the same preset as item, listed under pack; invalid
        when none. A preset file is one row: two files are never one preset, and a file is the service's
        item only when their names and packs agree and so do their ids; a file that records no id is the
        item of its name and pack only while the list holds no other item of the service there. Two items of
        the service are one by id; one without an id is one with its namesake (by name, ignoring case). */
    juce::ValueTree findSamePreset (const juce::ValueTree& list, const juce::ValueTree& item, const juce::String& pack);
    /** Under the browser lock: the clip of list with that id; invalid when none. */
    juce::ValueTree findClip (const juce::ValueTree& list, const juce::var& id);
    /** Under the browser lock: appends item to list, listed under pack, unless it is already its child, and
        indexes it. */
    void appendItem (juce::ValueTree& list, const juce::ValueTree& item, const juce::String& pack = {});
    /** Under the browser lock: forgets the indexes and pairings (the results were cleared). */
    void forgetIndexes();

    /** A preset file that records no id, listed as one row with the service's item of its name and pack (the
        file's row took the item's description, or the item's row took the file). Kept so that the two come
        apart when another item of that name and pack comes: of several, none is known to be the file. */
    struct Pairing
    {
        juce::ValueTree row;
        /** The file's own description. */
        juce::ValueTree file;
        /** The item's description that the file's row took; invalid when the row is the item's. */
        juce::ValueTree service;
        /** The pack the file is listed under, and the item's id. */
        juce::String pack, serviceId;
    };
    /** Under the browser lock: the key of list's pairings of a name. */
    static juce::String pairingKey (const juce::ValueTree& list, const juce::var& name);
    /** Under the browser lock: the pairing whose row is row in list, or nullptr. */
    Pairing* findPairing (const juce::ValueTree& list, const juce::ValueTree& row);
    /** Under the browser lock: item, just listed, is an item of the service of a name and pack that a file
        was taken for under another id: the file gets its row back and that item a row of its own. */
    void splitNamesakes (juce::ValueTree& list, const juce::ValueTree& item, const juce::String& pack);

    /** True when the audio-pack lookups apply to the processor's packs. */
    bool usesAudioPacks() const;
    /** Whether the library's look-ups may ask the service (not with "Online" off). Any thread. */
    LibraryManager::Ask libraryMayAsk() const;

    InternalPlugin& processor;
    API_Adaptor& client;
    LibraryManager* library;
    const juce::String productName;

    /** The query's kind, for the worker threads. */
    std::atomic<API_Adaptor::QueryKind> kind { API_Adaptor::QueryKind::presetsAndPresetPacks };
    /** The query's "Online", for the worker threads: with it off, the library's look-ups ask the service
        nothing. */
    std::atomic<bool> online { true };
    /** The text of the last clearing refresh: what the lists were searched for (message thread). */
    juce::String searchedText;
    /** Highest page the automatic paging asked for in this search (message thread). */
    int highestPageAsked = 1;

    std::atomic<bool> searchPending { false };
    std::atomic<bool> indexTidyPosted { false };
    std::atomic<int> localSearches { 0 };
    juce::CriticalSection requestLock;
    LocalRequest nextRequest;

    /** The item lists' indexes by pack name, and the packs' index, under the browser lock. */
    std::unordered_map<juce::String, ListIndex, ListIndex::Hash> listIndexes;
    ListIndex packIndex;
    /** The item lists' pairings, by pairingKey, under the browser lock. */
    std::unordered_multimap<juce::String, Pairing, ListIndex::Hash> pairings;

    std::unique_ptr<SearchThread> searchThread;
    std::unique_ptr<OnlineResultsParser> parser;

    /** Set by a clearing refresh while it waits for the browser lock: the running local search ends. */
    std::atomic<bool> cancelLocal { false };

    /** Made on the message thread at construction, copied by the workers' posted calls. */
    juce::WeakReference<SearchModel> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchModel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchModel)
};
