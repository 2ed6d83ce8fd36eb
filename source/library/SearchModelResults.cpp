// The search model's results tree: the filing of service replies (parser thread) and of local items (search
// thread), pack completion from the library, and the paging that pulls a search's first pages.

#include "library/SearchModel.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/SharedConstants.h"
#include "library/SearchIds.h"
#include "library/SearchModelThreads.h"

namespace
{
const char* const searchEndpoints[] = { "audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/",
                                        "presets/search_packs/" };

/** The endpoint of a reply's address, or empty when it is not the service's. */
juce::String endpointOf (const API_Adaptor::Response& reply)
{
    const auto base = API_Adaptor::getBaseAddress();
    const auto address = reply.url.toString (false);
    return base.isNotEmpty() && address.startsWith (base) ? address.substring (base.length()) : juce::String();
}

juce::String searchFieldOf (const juce::URL& url)
{
    const auto index = url.getParameterNames().indexOf ("search");
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** A reply's page numbers, clamped: pages 0..10000, page 0..pages. False without "pagination". */
bool readPagination (const juce::ValueTree& reply, int& pageOut, int& pagesOut, int missing)
{
    const auto pagination = reply.getChildWithName ("pagination");

    if (! pagination.isValid())
        return false;

    pagesOut = juce::jlimit (0, 10000, clampedInt (pagination, "pages", missing));
    pageOut = juce::jlimit (0, juce::jmax (pagesOut, 1), clampedInt (pagination, "page", missing));
    return true;
}

/** The key an item list indexes a name under: items ignore case, packs compare exactly. */
juce::String nameKey (const juce::var& name, bool foldCase)
{
    return foldCase ? name.toString().toLowerCase() : name.toString();
}

/** The preset file a local item stands for; empty for the service's items and index entries without one. */
juce::String fileOf (const juce::ValueTree& item)
{
    return item[searchids::path].toString();
}

/** The pack an item names for itself ("User" when none), as the service's items are filed. */
juce::String ownPackOf (const juce::ValueTree& item)
{
    const auto pack = item[searchids::pack].toString();
    return pack.isEmpty() ? juce::String ("User") : pack;
}

/** Whether two items, listed under their packs, have one name (display forms, ignoring case) and one pack. */
bool sameNameAndPack (const juce::ValueTree& a, const juce::String& aPack, const juce::ValueTree& b,
                      const juce::String& bPack)
{
    return aPack.equalsIgnoreCase (bPack)
           && makeDisplayName (a[searchids::name].toString())
                  .equalsIgnoreCase (makeDisplayName (b[searchids::name].toString()));
}

/** Whether a preset file listed under filePack is the service's item listed under itemPack: the same name
    and pack, and the same id unless one of them has none (a file saved before it was shared, a copy
    downloaded from the service). An id alone says nothing: a restarted or another service gives the same
    ids to other presets. */
bool fileIsItem (const juce::ValueTree& file, const juce::String& filePack, const juce::ValueTree& item,
                 const juce::String& itemPack)
{
    if (! sameNameAndPack (file, filePack, item, itemPack))
        return false;

    return ! file.hasProperty (searchids::id) || ! item.hasProperty (searchids::id)
           || file[searchids::id].toString() == item[searchids::id].toString();
}
} // namespace

//==============================================================================
int SearchModel::parseResponseBackground (const API_Adaptor::Response& reply)
{
    const auto endpoint = endpointOf (reply);
    const auto& t = reply.tree;
    int filed = 0;
    bool searchReply = false;

    {
        const juce::ScopedLock browser (getBrowserLock());

        for (const auto* e : searchEndpoints)
            searchReply = searchReply || endpoint == e;

        if (searchReply)
        {
            filed = addSearchResults (t.createCopy());
        }
        else if (endpoint == "presets/get_pack/" || endpoint == "clip/get_pack_info/")
        {
            const bool clipPack = endpoint == "clip/get_pack_info/";
            auto info = t.createCopy();

            if (clipPack && info.hasProperty ("pack_name"))
                info.setProperty ("name", info["pack_name"], nullptr);

            const auto name = info["name"].toString();

            // A pack reply without its name changes neither the library nor the results.
            if ((clipPack ? t.hasProperty ("pack_name") : t.hasProperty ("name")) && name.isNotEmpty())
            {
                // Only a pack already in the results is updated there; the library learns of any.
                juce::ValueTree shown;

                if (const auto packs = results.getChildWithName ("packs"); packs.isValid())
                {
                    auto& index = indexFor (packIndex, packs, false);

                    if (const auto found = index.byName.find (name); found != index.byName.end())
                        shown = found->second;
                }

                if (library != nullptr)
                {
                    if (clipPack)
                        library->updateAudioPack (info);
                    else
                        library->updatePresetPack (productName, info);
                }

                if (shown.isValid())
                {
                    shown.copyPropertiesFrom (info, nullptr);
                    filed = 1;
                }
            }
        }
    }

    postPagingStep (reply, searchReply);
    return filed;
}

void SearchModel::postPagingStep (const API_Adaptor::Response& reply, bool searchReply)
{
    int replyPage = 0, replyPages = 0;
    const bool hasPagination = readPagination (reply.tree, replyPage, replyPages, 1);
    const auto text = searchFieldOf (reply.url);

    juce::MessageManager::callAsync (
        [weak = self, hasPagination, replyPage, replyPages, text, searchReply]
        {
            if (auto* model = weak.get())
            {
                if (hasPagination)
                    model->applyPaging (text, replyPage, replyPages, searchReply);

                if (model->onLayout)
                    model->onLayout();
            }
        });
}

void SearchModel::applyPaging (const juce::String& searchText, int replyPage, int replyPages, bool askNext)
{
    auto& query = client.query;

    // A late reply of an earlier search changes nothing of the current one.
    if (searchText != query.search)
        return;

    query.page = replyPage;
    query.numPages = replyPages;

    // Each page is asked for once, whichever of the search's replies (items, packs) tells of it first.
    if (askNext && replyPage >= 1 && replyPage < replyPages && replyPage < autoPages
        && replyPage + 1 > highestPageAsked)
    {
        highestPageAsked = replyPage + 1;
        client.searchNextPage();
    }
}

int SearchModel::addSearchResults (juce::ValueTree t)
{
    if (! t.isValid() || t.getNumChildren() == 0)
        return 0;

    const juce::ScopedLock browser (getBrowserLock());
    int filed = 0;

    if (const auto presets = t.getChildWithName ("presets"); presets.isValid())
    {
        for (const auto& c : presets)
        {
            auto pack = c[searchids::pack].toString();
            filed += addResultItem (pack.isEmpty() ? juce::String ("User") : pack, c, true) ? 1 : 0;
        }
    }
    else if (const auto clips = t.getChildWithName ("clips"); clips.isValid())
    {
        filed += addResultItems (clips);
    }
    else if (const auto packList = t.getChildWithName ("packs"); packList.isValid())
    {
        for (const auto& p : packList)
        {
            auto copy = p.createCopy();

            if (copy.hasProperty ("pack_name") && ! copy.hasProperty ("name"))
                copy.setProperty ("name", copy["pack_name"], nullptr);

            if (copy["name"].toString().isNotEmpty())
            {
                addResultPack (copy);
                ++filed;
            }
        }
    }

    int replyPage = 0, replyPages = 0;

    if (readPagination (t, replyPage, replyPages, 0))
    {
        page = replyPage;
        numPages = replyPages;
    }

    return filed;
}

int SearchModel::addResultItems (juce::ValueTree clips)
{
    const juce::ScopedLock browser (getBrowserLock());
    int added = 0;

    results.setProperty ("searchtype", "clips", nullptr);
    auto all = findOrMakePack ("All", false, false);
    auto allList = all.getOrCreateChildWithName (searchids::presets, nullptr);

    for (const auto& c : clips)
    {
        // A clip list holds each id once; a clip without one cannot be told apart and is left out.
        if (! c.hasProperty (searchids::id))
            continue;

        auto packName = c[searchids::pack].toString();
        auto pack = findOrMakePack (packName.isEmpty() ? juce::String ("User") : packName, true, false);
        auto list = pack.getOrCreateChildWithName (searchids::presets, nullptr);

        if (! findClip (allList, c[searchids::id]).isValid())
        {
            appendItem (allList, c.createCopy());
            ++added;
        }

        if (list != allList && ! findClip (list, c[searchids::id]).isValid())
            appendItem (list, c.createCopy());
    }

    return added;
}

bool SearchModel::addResultItem (const juce::String& packName, juce::ValueTree c, bool replace)
{
    const juce::ScopedLock browser (getBrowserLock());

    auto all = findOrMakePack ("All", false, true);
    auto pack = findOrMakePack (packName, true, false);
    auto allList = all.getOrCreateChildWithName (searchids::presets, nullptr);
    auto packList = pack.getOrCreateChildWithName (searchids::presets, nullptr);
    bool added = false;

    for (auto* list : { &packList, &allList })
    {
        if (list == &allList && allList == packList)
            break;

        auto existing = findSamePreset (*list, c, packName);
        auto* pairing = existing.isValid() ? findPairing (*list, existing) : nullptr;

        if (! existing.isValid())
        {
            appendItem (*list, c.createCopy(), packName);
            added = true;

            if (fileOf (c).isEmpty() && c.hasProperty (searchids::id))
                splitNamesakes (*list, c, packName);
        }
        else if (! replace)
        {
            // A file listed before the index knew it takes what the index's entry adds (its tags); what it
            // has stays. A service's description is left as it is.
            const auto addWhatItLacks = [&c] (juce::ValueTree& to)
            {
                for (int i = 0; i < c.getNumProperties(); ++i)
                    if (const auto key = c.getPropertyName (i); ! to.hasProperty (key))
                        to.setProperty (key, c.getProperty (key), nullptr);
            };

            if (fileOf (existing).isNotEmpty())
                addWhatItLacks (existing);

            if (pairing != nullptr)
                addWhatItLacks (pairing->file);

            // A file is found by its own path from now on too.
            if (const auto file = fileOf (c); file.isNotEmpty())
            {
                itemIndexFor (*list).byFile.emplace (file, ListIndex::File { existing, packName });

                // The service's item stands for a file that records no id.
                if (pairing == nullptr && fileOf (existing).isEmpty() && existing.hasProperty (searchids::id)
                    && ! c.hasProperty (searchids::id))
                    pairings.emplace (
                        pairingKey (*list, existing[searchids::name]),
                        Pairing { existing, c.createCopy(), {}, packName, existing[searchids::id].toString() });
            }
        }
        else
        {
            // The service's newer description; a preset file keeps its own name and path (it is listed
            // under them, and found by its path).
            auto& index = itemIndexFor (*list);
            index.forgetKeysOf (existing);
            const auto file = fileOf (existing);
            const auto name = existing[searchids::name];
            const auto filePack = file.isNotEmpty() ? index.byFile[file].pack : packName;
            const bool takenByName = pairing == nullptr && file.isNotEmpty() && ! existing.hasProperty (searchids::id)
                                     && c.hasProperty (searchids::id);

            if (takenByName)
                pairings.emplace (pairingKey (*list, name), Pairing { existing, existing.createCopy(), c.createCopy(),
                                                                      filePack, c[searchids::id].toString() });
            else if (pairing != nullptr && pairing->service.isValid())
                pairing->service = c.createCopy();

            existing.copyPropertiesAndChildrenFrom (c, nullptr);

            if (file.isNotEmpty())
            {
                existing.setProperty (searchids::path, file, nullptr);
                existing.setProperty (searchids::name, name, nullptr);
            }

            index.add (existing, filePack);
        }
    }

    return added;
}

void SearchModel::addResultPack (juce::ValueTree p)
{
    const auto name = p["name"].toString();

    if (name.isEmpty())
        return;

    const juce::ScopedLock browser (getBrowserLock());
    auto node = findOrMakePack (name, false, false);
    node.copyPropertiesFrom (p, nullptr);

    if (library == nullptr)
        return;

    const juce::ScopedLock libraryHold (library->libraryLock);
    const auto ask = libraryMayAsk();
    const auto record = usesAudioPacks() ? library->getAudioPack (name, ask)
                                         : library->getPack (productName, name, ask);

    if (record.isValid())
        node.copyPropertiesFrom (record, nullptr);
}

void SearchModel::fillPackFromLibrary (juce::ValueTree node)
{
    const int id = clampedInt (node, "id", -1);
    const auto name = node.getProperty ("name", "User").toString();
    const bool clips = API_Adaptor::isClipKind (kind.load());
    const auto ask = libraryMayAsk();

    if (library != nullptr)
    {
        const juce::ScopedLock libraryHold (library->libraryLock);
        juce::ValueTree record;

        if (id != -1)
        {
            record = clips ? library->getAudioPackById (id, ask) : library->getPackById (productName, id, ask);

            if (record.isValid() && record.getNumProperties() > 0 && record["name"].toString() == name
                && clampedInt (record, "id") == id)
                node.copyPropertiesFrom (record, nullptr);
        }

        if (! record.isValid())
        {
            record = clips ? library->getAudioPack (name, ask) : library->getPack (productName, name, ask);

            if (record.getNumProperties() > 0)
                node.copyPropertiesFrom (record, nullptr);
        }
    }

    if (clips && ! node.hasProperty ("producer") && ask == LibraryManager::Ask::service)
    {
        if (id != -1)
            client.requestClipPackInfo (id);
        else if (name.isNotEmpty())
            client.requestClipPackInfo (name);
    }
}

LibraryManager::Ask SearchModel::libraryMayAsk() const
{
    return online ? LibraryManager::Ask::service : LibraryManager::Ask::never;
}

bool SearchModel::usesAudioPacks() const
{
    return productName == LibraryManager::audioPackProduct || productName.containsIgnoreCase ("sample")
           || productName.containsIgnoreCase ("audio");
}

//==============================================================================
juce::ValueTree SearchModel::getPacksNode()
{
    return results.getOrCreateChildWithName (searchids::packs, nullptr);
}

juce::ValueTree SearchModel::findOrMakePack (const juce::String& name, bool complete, bool allWithId)
{
    auto packs = getPacksNode();
    auto& index = indexFor (packIndex, packs, false);

    if (const auto found = index.byName.find (name); found != index.byName.end())
        return found->second;

    juce::ValueTree pack (searchids::packType);
    pack.setProperty (searchids::name, name, nullptr);

    if (allWithId)
        pack.setProperty ("id", -1, nullptr);

    appendItem (packs, pack);

    if (complete)
        fillPackFromLibrary (pack);

    return pack;
}

void SearchModel::ListIndex::add (const juce::ValueTree& item, const juce::String& pack)
{
    if (item.hasProperty (searchids::id))
        byId.emplace (item[searchids::id].toString(), item);

    if (item.hasProperty (searchids::name))
        byName.emplace (nameKey (item[searchids::name], foldCase), item);

    if (const auto file = fileOf (item); file.isNotEmpty())
        byFile[file] = { item, pack };
}

void SearchModel::ListIndex::forgetKeysOf (const juce::ValueTree& item)
{
    const auto forget = [&item] (auto& map, const juce::String& key)
    {
        const auto range = map.equal_range (key);

        for (auto i = range.first; i != range.second; ++i)
        {
            if (i->second == item)
            {
                map.erase (i);
                return;
            }
        }
    };

    forget (byId, item[searchids::id].toString());
    forget (byName, nameKey (item[searchids::name], foldCase));
}

SearchModel::ListIndex& SearchModel::indexFor (ListIndex& index, const juce::ValueTree& list, bool foldCase)
{
    if (index.list == list && index.count == list.getNumChildren())
        return index;

    index.list = list;
    index.count = list.getNumChildren();
    index.foldCase = foldCase;
    index.byId.clear();
    index.byName.clear();
    index.byFile.clear();

    // Built again from the list alone: a file of "All" counts as listed under the pack it names.
    const auto listPack = list.getParent()[searchids::name].toString();

    for (const auto& child : list)
        index.add (child, listPack == "All" || listPack.isEmpty() ? ownPackOf (child) : listPack);

    return index;
}

SearchModel::ListIndex& SearchModel::itemIndexFor (const juce::ValueTree& list)
{
    // Keyed by the pack's name; a list that is not the indexed one (a pack made again) is indexed afresh.
    return indexFor (listIndexes[list.getParent()[searchids::name].toString()], list, true);
}

juce::ValueTree SearchModel::findSamePreset (const juce::ValueTree& list, const juce::ValueTree& item,
                                             const juce::String& pack)
{
    auto& index = itemIndexFor (list);
    const auto file = fileOf (item);

    if (file.isNotEmpty())
        if (const auto found = index.byFile.find (file); found != index.byFile.end())
            return found->second.item;

    // Whether the list holds an item of the service of of's name and pack with another id than id.
    const auto anotherNamesake = [&] (const juce::ValueTree& of, const juce::String& ofPack, const juce::var& id)
    {
        const auto range = index.byName.equal_range (of[searchids::name].toString().toLowerCase());

        for (auto i = range.first; i != range.second; ++i)
        {
            const auto& other = i->second;

            if (fileOf (other).isEmpty() && other.hasProperty (searchids::id)
                && other[searchids::id].toString() != id.toString()
                && sameNameAndPack (of, ofPack, other, ownPackOf (other)))
                return true;
        }

        return false;
    };

    const auto isSame = [&] (const juce::ValueTree& other)
    {
        const auto otherFile = fileOf (other);
        const auto listed = index.byFile.find (otherFile);
        const auto otherPack = listed != index.byFile.end() ? listed->second.pack : ownPackOf (other);

        // Two files of one name in one pack are one preset: a file renamed to its display name since it was
        // listed, or its copy in the other Presets folder.
        if (file.isNotEmpty() && otherFile.isNotEmpty())
            return sameNameAndPack (item, pack, other, otherPack);

        // A file that records no id is taken for the service's item of its name and pack only while that is
        // the only one there: several accounts share presets of one name in "User".
        if (file.isNotEmpty())
            return fileIsItem (item, pack, other, otherPack)
                   && (item.hasProperty (searchids::id) || ! anotherNamesake (other, otherPack, other[searchids::id]));

        if (otherFile.isNotEmpty())
            return fileIsItem (other, otherPack, item, pack)
                   && (other.hasProperty (searchids::id) || ! anotherNamesake (item, pack, item[searchids::id]));

        // Two items of the service with ids are one only by their id; one without an id is its namesake.
        return ! item.hasProperty (searchids::id) || ! other.hasProperty (searchids::id)
               || item[searchids::id].toString() == other[searchids::id].toString();
    };

    // By id first, then by name: the service's items are one by their id, an item without one by its name.
    if (item.hasProperty (searchids::id))
    {
        const auto range = index.byId.equal_range (item[searchids::id].toString());

        for (auto i = range.first; i != range.second; ++i)
            if (isSame (i->second))
                return i->second;
    }

    if (const auto name = item[searchids::name].toString(); name.isNotEmpty())
    {
        const auto range = index.byName.equal_range (name.toLowerCase());

        for (auto i = range.first; i != range.second; ++i)
            if (isSame (i->second))
                return i->second;
    }

    return {};
}

juce::ValueTree SearchModel::findClip (const juce::ValueTree& list, const juce::var& id)
{
    auto& index = itemIndexFor (list);

    if (const auto found = index.byId.find (id.toString()); found != index.byId.end())
        return found->second;

    return {};
}

void SearchModel::appendItem (juce::ValueTree& list, const juce::ValueTree& item, const juce::String& pack)
{
    const bool isPacks = list == packIndex.list;
    auto& index = isPacks ? indexFor (packIndex, list, false) : itemIndexFor (list);

    if (item.getParent() != list)
        list.appendChild (item, nullptr);

    index.count = list.getNumChildren();
    index.add (item, pack.isNotEmpty() ? pack : ownPackOf (item));
}

void SearchModel::forgetIndexes()
{
    listIndexes.clear();
    packIndex = {};
    pairings.clear();
}

juce::String SearchModel::pairingKey (const juce::ValueTree& list, const juce::var& name)
{
    return list.getParent()[searchids::name].toString() + "\n" + makeDisplayName (name.toString()).toLowerCase();
}

SearchModel::Pairing* SearchModel::findPairing (const juce::ValueTree& list, const juce::ValueTree& row)
{
    const auto range = pairings.equal_range (pairingKey (list, row[searchids::name]));

    for (auto i = range.first; i != range.second; ++i)
        if (i->second.row == row)
            return &i->second;

    return nullptr;
}

void SearchModel::splitNamesakes (juce::ValueTree& list, const juce::ValueTree& item, const juce::String& pack)
{
    std::vector<Pairing> split;
    const auto range = pairings.equal_range (pairingKey (list, item[searchids::name]));

    for (auto i = range.first; i != range.second;)
    {
        if (i->second.serviceId != item[searchids::id].toString()
            && sameNameAndPack (i->second.file, i->second.pack, item, pack))
        {
            split.push_back (i->second);
            i = pairings.erase (i);
        }
        else
        {
            ++i;
        }
    }

    for (auto& p : split)
    {
        if (p.service.isValid())
        {
            // The file's row is the file's again; the item it was taken for gets a row of its own.
            auto& index = itemIndexFor (list);
            index.forgetKeysOf (p.row);
            p.row.copyPropertiesAndChildrenFrom (p.file, nullptr);
            index.add (p.row, p.pack);
            appendItem (list, p.service);
        }
        else
        {
            appendItem (list, p.file, p.pack);
        }
    }
}
