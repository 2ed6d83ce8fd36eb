#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "aax/AaxStandIn.h"
#include "core/presets/FactoryPresets.h"
#include "core/InternalPlugin.h"
#include "core/shared/SharedConstants.h"

#include <cmath>
#include <dlfcn.h>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifdef FERVANE_AAX_MODULE

namespace
{
// A host-side stand-in: loads "Fervane 5.aaxplugin" with the dynamic loader and finds its entry points.
struct LoadedModule
{
    LoadedModule()
    {
        handle = dlopen (FERVANE_AAX_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        registerPlugin = (decltype (registerPlugin)) dlsym (handle, "ACFRegisterPlugin");
        registerComponent = (decltype (registerComponent)) dlsym (handle, "ACFRegisterComponent");
        getClassFactory = (decltype (getClassFactory)) dlsym (handle, "ACFGetClassFactory");
        canUnloadNow = (decltype (canUnloadNow)) dlsym (handle, "ACFCanUnloadNow");
        startup = (decltype (startup)) dlsym (handle, "ACFStartup");
        shutdown = (decltype (shutdown)) dlsym (handle, "ACFShutdown");
        getSdkVersion = (decltype (getSdkVersion)) dlsym (handle, "ACFGetSDKVersion");
    }

    ~LoadedModule()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    bool complete() const
    {
        return registerPlugin && registerComponent && getClassFactory && canUnloadNow && startup && shutdown
               && getSdkVersion;
    }

    void* handle = nullptr;
    decltype (&ACFRegisterPlugin) registerPlugin = nullptr;
    decltype (&ACFRegisterComponent) registerComponent = nullptr;
    decltype (&ACFGetClassFactory) getClassFactory = nullptr;
    decltype (&ACFCanUnloadNow) canUnloadNow = nullptr;
    decltype (&ACFStartup) startup = nullptr;
    decltype (&ACFShutdown) shutdown = nullptr;
    decltype (&ACFGetSDKVersion) getSdkVersion = nullptr;
};

int findParameter (const AaxInstanceFunctions& f, AaxInstance* instance, const char* id)
{
    for (int i = 0; i < f.getNumParameters (instance); ++i)
    {
        char buffer[128];
        if (f.getParameterId (instance, i, buffer, (int32_t) sizeof (buffer)) == aaxOk && juce::String (buffer) == id)
            return i;
    }
    return -1;
}
} // namespace

// The built AAX deliverable, loaded in this process: it describes the effect as an AAX host expects, and its
// instances process audio, bypass, take parameter changes and round-trip their state as a chunk.
TEST (AaxStandIn, DescribesTheEffectAndRunsInstancesThroughItsEntryPoints)
{
    ASSERT_TRUE (juce::File (FERVANE_AAX_MODULE).existsAsFile()) << FERVANE_AAX_MODULE;
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_TRUE (module.complete());

    uint64_t version = 0;
    EXPECT_EQ (module.getSdkVersion (&version), aaxOk);
    EXPECT_NE (version, 0u);

    AaxEffectDescription d {};
    EXPECT_EQ (module.registerPlugin (nullptr, &d), aaxNotStarted);
    ASSERT_EQ (module.startup (nullptr), aaxOk);
    ASSERT_EQ (module.registerPlugin (nullptr, &d), aaxOk);

    EXPECT_STREQ (d.effectId, "com.QuillmereSoftware.Fervane");
    EXPECT_STREQ (d.name, "Fervane 5");
    EXPECT_STREQ (d.manufacturer, "Quillmere Software");
    EXPECT_STREQ (d.version, "9.42");
    EXPECT_EQ (d.manufacturerCode, 0x516d5377u); // 'QmSw'
    EXPECT_EQ (d.productCode, 0x46764e65u);      // 'FvNe'
    EXPECT_NE (d.categories & aaxCategoryHarmonic, 0u);
    EXPECT_EQ (d.supportsBypass, 1);
    EXPECT_STREQ (d.midiInputNodeName, "Fervane 5");
    ASSERT_EQ (d.numStemPairs, 2); // mono to mono and stereo to stereo
    EXPECT_EQ (d.stemPairs[0].inputChannels, 1);
    EXPECT_EQ (d.stemPairs[0].outputChannels, 1);
    EXPECT_EQ (d.stemPairs[1].inputChannels, 2);
    EXPECT_EQ (d.stemPairs[1].outputChannels, 2);

    AaxEffectDescription component {};
    EXPECT_EQ (module.registerComponent (nullptr, 0, &component), aaxOk);
    EXPECT_STREQ (component.effectId, d.effectId);
    EXPECT_EQ (module.registerComponent (nullptr, 1, &component), aaxNoSuchComponent);

    AaxInstanceFunctions f {};
    EXPECT_EQ (module.getClassFactory (nullptr, "com.example.Other", &f), aaxNoSuchClass);
    ASSERT_EQ (module.getClassFactory (nullptr, d.effectId, &f), aaxOk);

    auto* instance = f.create();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (module.canUnloadNow (nullptr), aaxInstancesAlive);
    EXPECT_EQ (f.prepare (instance, 44100.0, 512, 2, 1), aaxFailed); // not an accepted pair
    ASSERT_EQ (f.prepare (instance, 44100.0, 512, 2, 2), aaxOk);
    f.idle (50);

    // A sine through the effect, then through its bypass.
    constexpr int blockSize = 512;
    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };
    auto fillSine = [&] (int block)
    {
        for (int i = 0; i < blockSize; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.5f
                                                   * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0
                                                                       * (block * blockSize + i) / 44100.0);
    };

    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        fillSine (block);
        f.process (instance, channels, 2, blockSize, 0);
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i])) << "block " << block;
            if (block >= 20)
                energy += (double) left[(size_t) i] * left[(size_t) i];
        }
    }
    EXPECT_GT (energy, 1.0) << "the effect passed no signal";

    // Bypassed, the dry signal comes through delayed by the reported latency (after a short crossfade), so
    // the track keeps its place in time.
    const int latency = f.getLatencySamples (instance);
    EXPECT_GE (latency, 0);
    for (int block = 40; block < 50; ++block)
    {
        fillSine (block);
        f.process (instance, channels, 2, blockSize, 1);
    }
    float worst = 0.0f;
    for (int i = 0; i < blockSize; ++i)
    {
        const double n = 49.0 * blockSize + i - latency;
        const auto expected = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * n / 44100.0);
        worst = juce::jmax (worst, std::abs (left[(size_t) i] - expected));
    }
    // Sample for sample: the bypass delays the host's input by the whole-sample latency it reports.
    EXPECT_LT (worst, 1.0e-5f) << "bypass changed the signal";

    // A parameter set through the host survives the chunk round trip into a second instance.
    const auto mix = findParameter (f, instance, "Mix");
    ASSERT_GE (mix, 0);
    ASSERT_EQ (f.setParameter (instance, mix, 0.25f), aaxOk);
    EXPECT_NEAR (f.getParameter (instance, mix), 0.25f, 1.0e-6f);
    EXPECT_EQ (f.setParameter (instance, f.getNumParameters (instance), 0.5f), aaxFailed);

    const auto size = f.getChunkSize (instance);
    ASSERT_GT (size, 0);
    std::vector<char> chunk ((size_t) size);
    EXPECT_EQ (f.getChunk (instance, chunk.data(), size - 1), aaxBufferTooSmall);
    ASSERT_EQ (f.getChunk (instance, chunk.data(), size), aaxOk);

    auto* second = f.create();
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (f.prepare (second, 48000.0, 256, 1, 1), aaxOk);
    ASSERT_EQ (f.setChunk (second, chunk.data(), size), aaxOk);
    for (int i = 0; i < 1000 && std::abs (f.getParameter (second, mix) - 0.25f) > 1.0e-6f; ++i) // up to 20 s
        f.idle (20);
    EXPECT_NEAR (f.getParameter (second, mix), 0.25f, 1.0e-6f);

    f.destroy (second);
    EXPECT_EQ (module.shutdown (nullptr), aaxInstancesAlive);
    f.destroy (instance);
    EXPECT_EQ (module.canUnloadNow (nullptr), aaxOk);
    EXPECT_EQ (module.shutdown (nullptr), aaxOk);
}

// A new instance of the built deliverable, as a host makes and prepares it: the deliverable has put the
// shipped presets where the program looks for machine-wide presets (the starter pack as a pack of its
// own, listed with the rest), and the instance loads "Default" after its first prepare and is switched on.
TEST (AaxStandIn, ANewInstanceLoadsTheShippedDefaultAndIsSwitchedOn)
{
    LoadedModule module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_TRUE (module.complete());
    ASSERT_EQ (module.startup (nullptr), aaxOk);
    AaxEffectDescription d {};
    ASSERT_EQ (module.registerPlugin (nullptr, &d), aaxOk);
    AaxInstanceFunctions f {};
    ASSERT_EQ (module.getClassFactory (nullptr, d.effectId, &f), aaxOk);

    auto* instance = f.create();
    ASSERT_NE (instance, nullptr);
    for (const auto& e : FactoryPresets::getEntries())
        EXPECT_EQ (FactoryPresets::findInstalled (e),
                   MachinePresetsFolder().getChildFile (e.product).getChildFile (e.pack).getChildFile (e.name + ".fx"))
            << e.name;

    // The preset the instance has loaded, as its chunk names it.
    const auto loadedPreset = [&]
    {
        std::vector<char> chunk ((size_t) juce::jmax (0, f.getChunkSize (instance)));
        if (chunk.empty() || f.getChunk (instance, chunk.data(), (int32_t) chunk.size()) != aaxOk)
            return juce::String();
        return juce::ValueTree::readFromData (chunk.data(), chunk.size())["name"].toString();
    };
    EXPECT_EQ (loadedPreset(), "");

    ASSERT_EQ (f.prepare (instance, 48000.0, 480, 2, 2), aaxOk);
    for (int i = 0; i < 500 && loadedPreset() != "Default"; ++i) // up to 10 s
        f.idle (20);
    EXPECT_EQ (loadedPreset(), "Default");
    const auto enabled = findParameter (f, instance, "intPlugEnabled");
    ASSERT_GE (enabled, 0);
    for (int i = 0; i < 500 && f.getParameter (instance, enabled) != 1.0f; ++i)
        f.idle (20);
    EXPECT_EQ (f.getParameter (instance, enabled), 1.0f);

    f.destroy (instance);
    EXPECT_EQ (module.shutdown (nullptr), aaxOk);

    // The preset box of the program (made here, in this process) lists the installed packs.
    std::unique_ptr<juce::AudioProcessor> own (createPluginFilter());
    auto* program = dynamic_cast<InternalPlugin*> (own.get());
    ASSERT_NE (program, nullptr);
    EXPECT_TRUE (program->getPackNames().contains ("Starter Pack")) << program->getPackNames().joinIntoString (",");
    EXPECT_TRUE (program->findPresetFiles ("Starter Pack").contains ("Tape Warmth"));
}

#endif
