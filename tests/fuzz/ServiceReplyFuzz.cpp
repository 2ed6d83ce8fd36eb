// A service reply (JSON) handed to a factory-made processor for each endpoint it handles, and to the
// library's pack and clip merges. No reply makes a later audio block non-finite, and the trees it lands in
// still write and read back as themselves. The first byte picks the endpoint; the rest is the reply.

#include "FuzzSupport.h"

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "online/JsonToJuceReader.h"

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int blockSize = 256;
std::unique_ptr<juce::AudioProcessor> owner;
InternalPlugin* processor = nullptr;
std::shared_ptr<MySharedData> shared;

const char* const endpoints[] = { "file",
                                  "registration/get_user_info/",
                                  "presets/get_pack/",
                                  "presets/get_preset/",
                                  "clip/get_audio_info/",
                                  "presets/purchase/",
                                  "clip/purchase/",
                                  "presets/update/",
                                  "presets/upload_preset/",
                                  "library/sample",
                                  "library/preset_pack",
                                  "library/audio_pack" };

void settle()
{
    fuzz::require (fuzz::pumpUntil ([] { return ! processor->isRestorePending() && ! processor->isLoading(); }, 30000),
                   "the processor settles");
}

void requireStreamsBack (const juce::ValueTree& tree, const char* what)
{
    fuzz::require (fuzz::streamsBack (tree), what);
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
    processor->prepareToPlay (48000.0, blockSize);
    settle();
    shared = MySharedData::getInstance();
    fuzz::require (shared->getLibraryManager() != nullptr, "the library");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const juce::String endpoint = endpoints[data[0] % (sizeof (endpoints) / sizeof (endpoints[0]))];
    API_Adaptor::Response reply;
    reply.text = fuzz::textOf (data + 1, size - 1);
    reply.url = juce::URL ("http://127.0.0.1:9/" + endpoint).withParameter ("preset_id", "301");
    JsonToJuceReader reader;
    reader.parse (reply.text, reply.tree);

    auto& library = *shared->getLibraryManager();
    if (endpoint == "library/sample")
        library.updateSample (reply.tree);
    else if (endpoint == "library/preset_pack")
        library.updatePresetPack (processor->getName(), reply.tree);
    else if (endpoint == "library/audio_pack")
        library.updateAudioPack (reply.tree);
    else
    {
        // Suspended while a reply may load a preset: no audio thread runs beside the target to bring the fade.
        processor->suspendProcessing (true);
        processor->getServiceReplies().applyReply (reply, endpoint);
    }
    settle();
    processor->suspendProcessing (false);

    requireStreamsBack (processor->getMeta(), "the metadata streams back");
    requireStreamsBack (library.getPresetTree (processor->getName()), "the presets stream back");

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (13);
    for (int block = 0; block < 2; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        fuzz::require (fuzz::allFinite (buffer), "every audio block after a reply is finite");
    }
    return 0;
}
