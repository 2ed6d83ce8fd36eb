// The preset catalogue through its own interface: a preset file becomes an index entry and one name of
// the list, and the catalogue's library door reaches the same library that the browser reads.

#include "core/PresetTestHelpers.h"

#include "core/presets/PresetCatalogue.h"
#include "core/shared/MySharedData.h"

using namespace presettest;

namespace
{
using PresetCatalogueTest = PresetTest;
} // namespace

TEST_F (PresetCatalogueTest, AFileBecomesOneEntryAndOneNameWhateverItsSpelling)
{
    PresetProcessor p;
    auto& catalogue = p.getPresetCatalogue();
    const auto file = writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("warm_pad.fx"),
                                   makePresetTree ("warm_pad", "w", { { "pack", "Keys" }, { "tags", "soft" } }));

    catalogue.addPresetFile (file);
    // Listed again in another spelling (a folder run finds the same file): still one name.
    catalogue.listPresetName ("WARM PAD", true);
    catalogue.listPresetName ("Bright Lead", true);

    EXPECT_EQ (catalogue.getPresetNames(), juce::StringArray ("Bright Lead", "Warm Pad"));
    EXPECT_EQ (catalogue.indexOfPresetName ("warm pad"), 1);

    // The entry is found by the name's display form and carries the file's keys and place.
    const auto entry = catalogue.getPresetEntry ("warm_pad");
    EXPECT_EQ (entry["tags"].toString(), "soft");
    EXPECT_EQ (entry["path"].toString(), file.getFullPathName());
    EXPECT_EQ (p.presetsTree.getNumChildren(), 1);
    // The file keeps its own spelling until a folder run renames it: only that spelling finds it.
    EXPECT_EQ (catalogue.getPresetFile ("warm_pad"), file);
    EXPECT_EQ (catalogue.findPresetFile (product, "Warm Pad"), juce::File());
}

TEST_F (PresetCatalogueTest, TheLibraryDoorReachesTheSharedLibrary)
{
    auto shared = MySharedData::getInstance();
    ASSERT_TRUE (PresetCatalogue::hasLibrary (*shared));

    constexpr int id = 987654;
    EXPECT_FALSE (PresetCatalogue::getLibrarySample (*shared, id).isValid());
    EXPECT_FALSE (PresetCatalogue::isLibrarySampleOwned (*shared, id));

    // A description without an id is no sample; with one it is, and the library's own reader sees it.
    juce::ValueTree info ("sample");
    info.setProperty ("owned", true, nullptr);
    PresetCatalogue::updateLibrarySample (*shared, info);
    info.setProperty ("id", id, nullptr);
    PresetCatalogue::updateLibrarySample (*shared, info);

    EXPECT_TRUE (PresetCatalogue::isLibrarySampleOwned (*shared, id));
    EXPECT_TRUE (shared->getLibraryManager()->getSampleById (id).isValid());

    // The product's preset tree is the library's: what one side adds, the other sees.
    auto tree = PresetCatalogue::getLibraryPresetTree (*shared, product);
    ASSERT_TRUE (tree.isValid());
    tree.appendChild (juce::ValueTree ("Preset").setProperty ("name", "Door Check", nullptr), nullptr);
    EXPECT_TRUE (shared->getLibraryManager()->findPreset (product, "Door Check").isValid());
    tree.removeChild (tree.getChildWithProperty ("name", "Door Check"), nullptr);
}
