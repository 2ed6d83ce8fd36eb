// The search model's query, reply routing, focus and local search. The filing of results and the parser
// thread are in SearchModelResults.cpp.

#include "library/SearchModel.h"

#include "core/presets/PresetFiles.h"
#include "core/shared/ClampedInt.h"
#include "core/shared/SharedConstants.h"
#include "library/SearchIds.h"
#include "library/SearchModelThreads.h"

#include <functional>
#include <map>
#include <set>

namespace
{
bool matchesAny (const juce::ValueTree& item, const juce::String& text,
                 std::initializer_list<const juce::Identifier*> keys)
{
    if (text.isEmpty())
        return true;

    for (const auto* key : keys)
        if (item[*key].toString().containsIgnoreCase (text))
            return true;

    return false;
}

/** The product's preset files below both Presets folders, each with its display name and the pack its
    folder names (a loose file in the product's folder is the musician's own, as the index files it). An
    index entry takes the file it names; the files no entry took are listed on their own. */
struct DiskPresets
{
    struct Found
    {
        juce::File file;
        juce::String name, pack;
        bool taken = false;
    };

    std::vector<Found> files;
    std::map<juce::String, size_t> byPath;
    std::multimap<juce::String, size_t> byName;

    /** Lists the files; false when shouldStop said so first. */
    bool find (const juce::String& productName, const std::function<bool()>& shouldStop)
    {
        for (const auto& root : { UserPresetsFolder(), MachinePresetsFolder() })
        {
            const auto productFolder = PresetFiles::makeChildInside (root, productName);

            if (productFolder == juce::File())
                continue;

            for (const auto& file : PresetFiles::findAllPresetFiles (productFolder))
            {
                if (shouldStop())
                    return false;

                const auto name = makeDisplayName (file.getFileNameWithoutExtension());

                if (name.isEmpty() || byPath.count (file.getFullPathName()) > 0)
                    continue;

                const auto folder = file.getParentDirectory();
                byPath[file.getFullPathName()] = files.size();
                byName.emplace (name.toLowerCase(), files.size());
                files.push_back (
                    { file, name,
                      folder == productFolder ? juce::String (PresetFiles::userPackFolder) : folder.getFileName() });
            }
        }

        return true;
    }

    /** The file is an entry's own (when it is one of these). */
    void take (const juce::File& file)
    {
        if (const auto found = byPath.find (file.getFullPathName()); found != byPath.end())
            files[found->second].taken = true;
    }

    /** A file of that display name in that pack that no entry took yet, now taken; none when there is none. */
    juce::File takeByName (const juce::String& name, const juce::String& pack)
    {
        const auto range = byName.equal_range (name.toLowerCase());

        for (auto i = range.first; i != range.second; ++i)
        {
            auto& found = files[i->second];

            if (! found.taken && found.pack.equalsIgnoreCase (pack))
            {
                found.taken = true;
                return found.file;
            }
        }

        return {};
    }
};

/** The key of a listed preset file: its display name and pack, ignoring case. */
juce::String listedKey (const juce::String& name, const juce::String& pack)
{
    return name.toLowerCase() + "/" + pack.toLowerCase();
}
} // namespace

//==============================================================================
SearchModel::SearchModel (InternalPlugin& p, API_Adaptor& c, LibraryManager* lib)
    : processor (p), client (c), library (lib), productName (p.getName()),
      searchThread (std::make_unique<SearchThread> (*this)), parser (std::make_unique<OnlineResultsParser> (*this))
{
    self = this;

    client.query = API_Adaptor::SearchQuery();
    client.query.productName = productName;
    client.query.kind = productName == LibraryManager::audioPackProduct ? API_Adaptor::QueryKind::clipsAndClipPacks
                                                                        : API_Adaptor::QueryKind::presetsAndPresetPacks;
    kind = client.query.kind;

    client.addChangeListener (this);
    processor.addChangeListener (this);

    if (library != nullptr)
        library->addChangeListener (this);

    focused.addListener (this);
}

SearchModel::~SearchModel()
{
    focused.removeListener (this);

    if (library != nullptr)
        library->removeChangeListener (this);

    processor.removeChangeListener (this);
    client.removeChangeListener (this);

    parser->signalThreadShouldExit();
    searchThread->signalThreadShouldExit();
    stopThreadWithoutKilling (*parser, 1000);
    stopThreadWithoutKilling (*searchThread, 1000);
    cancelPendingUpdate();
    masterReference.clear();
}

juce::CriticalSection& SearchModel::getBrowserLock()
{
    static juce::CriticalSection browserLock;
    return browserLock;
}

bool SearchModel::isWorking() const
{
    return searchThread->isThreadRunning() || client.isThreadRunning();
}

bool SearchModel::isParsing() const
{
    return parser->isThreadRunning();
}

//==============================================================================
void SearchModel::textChanged (const juce::String& text)
{
    auto& query = client.query;

    if (text.equalsIgnoreCase ("search"))
    {
        // The hint: the lists a newly opened browser shows. A pack view may have emptied the query's text
        // meanwhile, so what was last searched for decides, not the query.
        if (searchedText.isEmpty() && query.search.isEmpty() && query.packId == -1 && query.packName.isEmpty())
            return;

        query.search.clear();
    }
    else
    {
        query.search = text;
    }

    refreshSearch (true);
}

void SearchModel::setToggles (bool searchLocally, bool searchOnline)
{
    client.query.searchLocal = searchLocally;
    client.query.searchOnline = searchOnline;
    online = searchOnline;

    if (onLayout)
        onLayout();

    refreshSearch (true);
}

void SearchModel::refreshSearch (bool clear)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& query = client.query;

    if (clear)
    {
        // Cleared lists start over: the first page, no pack (a card's view ends with the lists it showed in).
        query.page = 1;
        query.numPages = 1;
        query.packId = -1;
        query.packName.clear();
        searchedText = query.search;
    }

    kind = query.kind;
    highestPageAsked = juce::jmax (1, query.page);

    if (clear)
    {
        parser->dropQueued();

        {
            // A running local search stops at its next item, so the lock comes free soon.
            cancelLocal = true;
            const juce::ScopedLock sl (getBrowserLock());
            cancelLocal = false;

            results.removeAllProperties (nullptr);
            results.removeAllChildren (nullptr);
            forgetIndexes();

            // Asked for under the lock: a pass that took an older request stops before filing anything.
            if (query.searchLocal)
                scheduleLocalSearch();

            focused = juce::ValueTree ("focused");
        }

        if (onResultsCleared)
            onResultsCleared();
    }
    else if (query.searchLocal)
    {
        scheduleLocalSearch();
    }

    if (query.searchOnline)
        client.search (API_Adaptor::SearchQuery (query), clear);

    if (onLayout)
        onLayout();
}

//==============================================================================
void SearchModel::searchLocal()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        scheduleLocalSearch();
        return;
    }

    // The sources and the query belong to the message thread; the request is made there.
    juce::MessageManager::callAsync (
        [weak = self]
        {
            if (auto* model = weak.get())
                model->scheduleLocalSearch();
        });
}

void SearchModel::scheduleLocalSearch()
{
    LocalRequest request;
    request.text = client.query.search;
    request.enabled = client.query.searchLocal;

    if (request.enabled)
    {
        // The library's pack records for the index's packs are made on the search thread, from the copy.
        request.presets = processor.presetsTree.createCopy();
        request.packs = processor.packsTree.createCopy();
    }

    {
        const juce::ScopedLock sl (requestLock);
        nextRequest = request;
    }

    searchPending = true;
    searchThread->wake();
}

bool SearchModel::localSearchShouldStop() const
{
    return searchPending.load() || cancelLocal.load() || searchThread->threadShouldExit();
}

juce::String SearchModel::localPackFor (const juce::ValueTree& item)
{
    auto pack = item[searchids::pack].toString();

    if (pack.isEmpty())
        pack = "User";

    if (! item.hasProperty (searchids::path))
        return pack;

    const auto nativePath = makeNativePath (item[searchids::path].toString());

    if (nativePath.isEmpty() || ! juce::File::isAbsolutePath (nativePath))
        return pack;

    // The index may still name a preset file that was deleted: a preset is listed only while its file is.
    const juce::File file (nativePath);

    if (file.hasFileExtension (".fx") && ! file.existsAsFile())
        return {};

    const auto& downloads = UserDownloadsFolder();

    if (! file.isAChildOf (downloads))
        return pack;

    if (! file.existsAsFile())
        return {};

    const auto media = downloads.getChildFile ("API").getChildFile ("Media");

    if (! file.isAChildOf (media))
        return file.getParentDirectory().getFileName();

    // The folder two levels below the media folder on the way to the file (or the file itself there).
    auto p = file;

    while (p.getParentDirectory().isAChildOf (media) && p.getParentDirectory().getParentDirectory() != media)
        p = p.getParentDirectory();

    return p.getFileName();
}

void SearchModel::addIndexPacksToLibrary (const juce::ValueTree& presets)
{
    if (library == nullptr)
        return;

    // What the processor's addPresetsToLibrary does, once per pack instead of once per preset.
    std::set<juce::String> packs;

    for (const auto& entry : presets)
        if (const auto pack = entry[searchids::pack].toString(); pack.isNotEmpty())
            packs.insert (pack);

    // Records already there under their exact name are taken as they are; the library's look-up by name
    // (which also compares display forms, record by record) runs only for the others.
    const juce::ScopedLock sl (library->libraryLock);
    std::unordered_map<juce::String, juce::ValueTree, ListIndex::Hash> known;
    const auto records = productName == LibraryManager::audioPackProduct
                             ? library->audioPacks
                             : library->packs.getOrCreateChildWithName (productName, nullptr);

    for (const auto& record : records)
        if (record.hasType (searchids::packType))
            known.emplace (record[searchids::name].toString(), record);

    for (const auto& pack : packs)
    {
        const auto found = known.find (pack);
        auto record = found != known.end() ? found->second : library->getPack (productName, pack, libraryMayAsk());
        record.getOrCreateChildWithName (searchids::presets, nullptr);
    }
}

void SearchModel::runLocalSearch()
{
    ++localSearches;

    LocalRequest request;
    {
        const juce::ScopedLock sl (requestLock);
        request = nextRequest;
    }

    const juce::ScopedLock browser (getBrowserLock());

    if (! request.enabled)
        return;

    std::unique_ptr<juce::ScopedLock> libraryHold;

    if (library != nullptr)
        libraryHold = std::make_unique<juce::ScopedLock> (library->libraryLock);

    processor.restartPresetSearch();
    addIndexPacksToLibrary (request.presets);

    // A preset is listed as the file on disk that its entry names (by path, else by its name in its pack),
    // and each file once: the files no entry took are listed on their own, under their folder.
    const bool presetFiles = productName != LibraryManager::audioPackProduct;
    DiskPresets disk;

    if (presetFiles && ! disk.find (productName, [this] { return localSearchShouldStop(); }))
        return;

    juce::Array<juce::File> forIndex;
    std::set<juce::String> listed, indexed;

    for (const auto& child : request.presets)
    {
        if (localSearchShouldStop())
            return;

        auto item = child; // the request's own copy; filing copies it again
        const auto name = makeDisplayName (child[searchids::name].toString());
        indexed.insert (name.toLowerCase());
        const auto nativePath = makeNativePath (child[searchids::path].toString());
        const bool absolute = nativePath.isNotEmpty() && juce::File::isAbsolutePath (nativePath);
        const bool presetPath = absolute && juce::File (nativePath).hasFileExtension (PresetFiles::extension);

        if (presetFiles && (presetPath || child[searchids::path].toString().isEmpty()))
        {
            auto file = presetPath && juce::File (nativePath).existsAsFile() ? juce::File (nativePath) : juce::File();
            const auto ownPack = child[searchids::pack].toString();

            if (file != juce::File())
                disk.take (file);
            else
                file = disk.takeByName (name, ownPack.isEmpty() ? juce::String ("User") : ownPack);

            if (file != juce::File() && file.getFullPathName() != nativePath)
            {
                // An entry that lost its file's path, or whose file came back: the index learns it again.
                item.setProperty (searchids::path, file.getFullPathName(), nullptr);
                forIndex.add (file);
            }
        }

        const auto pack = localPackFor (item);

        if (pack.isEmpty())
        {
            postIndexTidy();
            continue;
        }

        if (item.hasProperty (searchids::path))
            listed.insert (listedKey (name, pack));

        if (matchesAny (
                item, request.text,
                { &searchids::name, &searchids::pack, &searchids::title, &searchids::tags, &searchids::producer }))
            addResultItem (pack, item, false);
    }

    for (const auto& found : disk.files)
    {
        if (localSearchShouldStop())
            return;

        // A copy in the other Presets folder of a preset listed already is no other preset.
        if (found.taken || ! listed.insert (listedKey (found.name, found.pack)).second)
            continue;

        // A file no entry names (copied here, unpacked, downloaded and not indexed yet) is indexed.
        if (indexed.count (found.name.toLowerCase()) == 0)
            forIndex.add (found.file);

        juce::ValueTree item (searchids::presetType);
        item.setProperty (searchids::name, found.name, nullptr);
        item.setProperty (searchids::pack, found.pack, nullptr);
        item.setProperty (searchids::path, found.file.getFullPathName(), nullptr);

        if (matchesAny (item, request.text, { &searchids::name, &searchids::pack }))
            addResultItem (found.pack, item, false);
    }

    if (! forIndex.isEmpty())
        postIndexFollowsDisk (forIndex);

    for (const auto& child : request.packs)
    {
        if (localSearchShouldStop())
            return;

        if (matchesAny (child, request.text, { &searchids::name, &searchids::packName, &searchids::producer }))
            addResultPack (child.createCopy());
    }
}

void SearchModel::postIndexFollowsDisk (const juce::Array<juce::File>& files)
{
    // The index belongs to the message thread; a file at a time, so that indexing many new files (an
    // unpacked pack) leaves room for the window between them.
    for (const auto& file : files)
        juce::MessageManager::callAsync (
            [weak = self, file]
            {
                if (auto* model = weak.get())
                    model->processor.followPresetFiles ({ file });
            });
}

void SearchModel::postIndexTidy()
{
    if (indexTidyPosted.exchange (true))
        return;

    // The index belongs to the message thread; it forgets there what the search found gone.
    juce::MessageManager::callAsync (
        [weak = self]
        {
            if (auto* model = weak.get())
            {
                model->indexTidyPosted = false;
                model->processor.dropPresetEntriesWithoutFiles();
            }
        });
}

//==============================================================================
SearchModel::Route SearchModel::routeFor (const juce::String& address, const juce::String& baseAddress)
{
    if (address.startsWith ("file"))
        return Route::file;

    if (baseAddress.isEmpty() || ! address.startsWith (baseAddress))
        return Route::skip;

    const auto endpoint = address.substring (baseAddress.length());

    for (const auto* searchEndpoint : { "audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/",
                                        "presets/search_packs/", "presets/get_pack/", "clip/get_pack_info/" })
        if (endpoint == searchEndpoint)
            return Route::parse;

    if (endpoint == "clip/purchase/")
        return Route::markClip;

    if (endpoint == "presets/purchase/")
        return Route::markPreset;

    // "customer/get_purchases/" and everything else stay for their own readers.
    return Route::skip;
}

bool SearchModel::isSearchEndpoint (const juce::String& address, const juce::String& baseAddress)
{
    if (baseAddress.isEmpty() || ! address.startsWith (baseAddress))
        return false;

    const auto endpoint = address.substring (baseAddress.length());

    for (const auto* searchEndpoint :
         { "audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/", "presets/search_packs/" })
        if (endpoint == searchEndpoint)
            return true;

    return false;
}

namespace
{
/** The value of a request field of the reply's address; empty when missing. */
juce::String requestFieldOf (const juce::URL& url, const juce::String& name)
{
    const auto& names = url.getParameterNames();
    const auto index = names.indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}
} // namespace

void SearchModel::routeReplies()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (client.getNumResponses() > 9)
        client.purgeOldResponses();

    API_Adaptor::ResponseList replies;
    client.takeResponses (replies);
    const auto base = API_Adaptor::getBaseAddress();

    for (int i = replies.size(); --i >= 0;)
    {
        const auto reply = replies[i];

        switch (routeFor (reply.url.toString (false), base))
        {
            case Route::parse:
            {
                // Another product's panel takes it from the shared cache.
                const auto& names = reply.url.getParameterNames();

                if (names.contains ("product_name") && requestFieldOf (reply.url, "product_name") != productName)
                    break;

                // With "Online" off the lists hold only what is on this computer: a search reply that comes
                // anyway (asked for before the toggle went off, or by a pack view) is dropped.
                if (! client.query.searchOnline && isSearchEndpoint (reply.url.toString (false), base))
                {
                    client.removeResponse (reply);
                    break;
                }

                parser->queue (reply);
                client.removeResponse (reply);
                break;
            }
            case Route::markClip:
            case Route::markPreset:
            {
                const int id = clampedInt (
                    reply.tree,
                    routeFor (reply.url.toString (false), base) == Route::markClip ? "clip_id" : "preset_id", -1);

                if (id > 0)
                    markOwned (results, id);

                client.removeResponse (reply);
                triggerAsyncUpdate();
                break;
            }
            case Route::file:
                processor.onFileResponse (reply);
                client.removeResponse (reply);
                triggerAsyncUpdate();
                break;
            case Route::skip: break;
        }
    }
}

void SearchModel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &client)
    {
        routeReplies();
    }
    else if (source == &processor || (library != nullptr && source == library))
    {
        if (! searchThread->isThreadRunning())
            searchLocal();

        triggerAsyncUpdate();
    }

    if (client.query.search.isEmpty())
        triggerAsyncUpdate();
}

void SearchModel::handleAsyncUpdate()
{
    if (onLayout)
        onLayout();
}

//==============================================================================
void SearchModel::markOwned (juce::ValueTree tree, int id)
{
    const juce::ScopedLock sl (getBrowserLock());

    for (auto child : tree)
    {
        if (clampedInt (child, "id", -1) == id)
        {
            child.setProperty ("owned", true, nullptr);

            if (child.hasProperty ("title"))
                client.getClipInfo (id, false, true);
            else
                client.getPreset (id, false);
        }

        markOwned (child, id);
    }
}

void SearchModel::setFocused (const juce::ValueTree& node)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock sl (getBrowserLock());
    focused = node;
}

void SearchModel::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Result nodes also change on the worker threads; the focus is handled on the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync (
            [weak = self, property]
            {
                if (auto* model = weak.get())
                {
                    juce::ValueTree unused;
                    model->valueTreePropertyChanged (unused, property);
                }
            });
        return;
    }

    const auto first = focused.getChild (0);

    if (property == juce::Identifier ("balance"))
    {
        if (first.isValid())
            focused.getChild (0).setProperty ("owned", 1, nullptr);

        triggerAsyncUpdate();
    }

    if (property == juce::Identifier ("owned") && first.isValid()
        && clampedInt (processor.getMeta(), "id", 0) == clampedInt (first, "id", 0))
        processor.applyPresetMetadata (first, false);
}
