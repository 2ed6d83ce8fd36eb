// An online search page (or pack reply), as the browser's results parser files it into a fresh model over a
// factory-made processor. The first byte picks the endpoint; the rest is the reply's JSON. The results stay
// a tree that writes and reads back as itself, and every list holds each id once.

#include "FuzzSupport.h"

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "library/SearchModel.h"
#include "online/API_Adaptor.h"

#include <memory>
#include <set>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
std::unique_ptr<juce::AudioProcessor> owner;
InternalPlugin* processor = nullptr;
std::shared_ptr<MySharedData> shared;
std::unique_ptr<API_Adaptor> client;

const char* const endpoints[] = { "presets/get_presets/", "presets/search_packs/", "audioclip/search_audio/",
                                  "clip/search_packs/",   "presets/get_pack/",     "clip/get_pack_info/" };

/** Every list of items under the results names each id at most once. */
bool idsOnce (const juce::ValueTree& tree)
{
    std::set<juce::String> ids;
    for (const auto& child : tree)
    {
        if (! idsOnce (child))
            return false;
        if (child.getNumChildren() == 0 && child.hasProperty ("id")
            && (tree.getType() == juce::Identifier ("presets") || tree.getType() == juce::Identifier ("clips")))
            if (! ids.insert (child["id"].toString()).second)
                return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::start();
    // Nothing this target triggers may reach a real service: every request fails at once.
    API_Adaptor::setBaseAddress ("http://127.0.0.1:9");
    owner.reset (createPluginFilter());
    processor = dynamic_cast<InternalPlugin*> (owner.get());
    fuzz::require (processor != nullptr, "the factory makes our processor");
    shared = MySharedData::getInstance();
    client = std::make_unique<API_Adaptor>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const juce::String endpoint = endpoints[data[0] % (sizeof (endpoints) / sizeof (endpoints[0]))];
    const auto url = API_Adaptor::makeAddress (endpoint)
                         .withParameter ("product_name", processor->getName())
                         .withParameter ("search", "")
                         .withParameter ("page", "1");
    const auto reply = API_Adaptor().storeResponse (url, fuzz::textOf (data + 1, size - 1));

    SearchModel model (*processor, *client, shared->getLibraryManager());
    fuzz::require (model.parseResponseBackground (reply) >= 0, "the count filed is never negative");
    fuzz::pump (0);

    const juce::ScopedLock browser (SearchModel::getBrowserLock());
    fuzz::require (fuzz::streamsBack (model.results), "the results stream back as themselves");
    fuzz::require (idsOnce (model.results), "every list holds each id once");
    client->clearAll();
    return 0;
}
