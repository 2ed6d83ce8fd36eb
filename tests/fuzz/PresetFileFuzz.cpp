// A ".fx" preset file in the user's Presets folder, read and loaded into a factory-made processor. A file that
// is not UTF-8 text gives no tree; a file that gives no tree loads nothing; one that does gives a tree that
// survives the preset writer and reader; and no preset makes a later audio block non-finite.

#include "FuzzSupport.h"

#include "core/InternalPlugin.h"
#include "core/presets/PresetFiles.h"
#include "core/shared/ShortestUtf8.h"
#include "core/shared/SharedConstants.h"

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int blockSize = 256;
std::unique_ptr<juce::AudioProcessor> owner;
InternalPlugin* processor = nullptr;
juce::File presetFile, rewritten;

void settle()
{
    fuzz::require (fuzz::pumpUntil ([] { return ! processor->isRestorePending() && ! processor->isLoading(); }, 30000),
                   "the load ends");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto home = fuzz::start();
    owner.reset (createPluginFilter());
    processor = dynamic_cast<InternalPlugin*> (owner.get());
    fuzz::require (processor != nullptr, "the factory makes our processor");
    processor->prepareToPlay (48000.0, blockSize);
    settle();
    presetFile = PresetFiles::makeChildInside (
        UserPresetsFolder().getChildFile (processor->getName()).getChildFile ("User"), "Fuzz");
    rewritten = home.getChildFile ("rewritten.xml");
    fuzz::require (presetFile.getParentDirectory().createDirectory().wasOk(), "the Presets folder");

    // The seed: the fresh processor's state as a preset file.
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    if (PresetFiles::writeTreeAsXml (juce::ValueTree::readFromData (state.getData(), state.getSize()), rewritten))
    {
        juce::MemoryBlock content;
        rewritten.loadFileAsData (content);
        fuzz::writeSeed ("fresh.fx", content);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::require (presetFile.replaceWithData (data, size), "the preset file is written");

    const auto tree = processor->readPresetFile (presetFile);

    // A file that is not UTF-8 text (after an optional byte-order mark) is refused before it is parsed.
    const auto* text = reinterpret_cast<const char*> (data);
    auto length = size;
    if (length >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        length -= 3;
    }
    if (std::memchr (text, 0, length) != nullptr || ! isShortestUtf8 (text, length))
        fuzz::require (! tree.isValid(), "a file that is not UTF-8 text gives no tree");

    if (! tree.isValid())
        return 0;

    fuzz::require (PresetFiles::writeTreeAsXml (tree, rewritten), "the preset writes");
    fuzz::require (processor->readPresetFile (rewritten).isEquivalentTo (tree),
                   "the preset survives its writer and reader");

    // Suspended while it loads: no audio thread runs beside the target to bring the fade the load waits for.
    processor->suspendProcessing (true);
    processor->LoadStateNode (tree);
    settle();
    processor->suspendProcessing (false);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (11);
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        fuzz::require (fuzz::allFinite (buffer), "every audio block after a preset load is finite");
    }
    return 0;
}
