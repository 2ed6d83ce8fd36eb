#include <gtest/gtest.h>

#include "library/ItemLoad.h"

namespace
{
juce::ValueTree makeItem (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree item ("object");
    for (const auto& [name, value] : properties)
        item.setProperty (name, value, nullptr);
    return item;
}

/** The cache file of a link, made with some bytes. */
juce::File cached (const juce::String& link)
{
    const auto file = resolveDownloadCachePath (juce::URL (link));
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("audio");
    return file;
}
} // namespace

// One decision for both load gestures: every kind of item, from the result column and from the load button.
TEST (ItemLoad, DecisionTableForEveryKindOfItem)
{
    using K = API_Adaptor::QueryKind;
    using A = ItemLoad::Action;
    using F = ItemLoad::From;
    const juce::String base = "https://svc.example/media/clips/";
    const auto ownedLink = base + "owned_kick.wav", previewLink = base + "kick_p.mp3", missing = base + "none.wav";
    const auto ownedFile = cached (ownedLink), previewFile = cached (previewLink);
    const auto localFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("local.wav");
    localFile.replaceWithText ("audio");

    juce::ValueTree withAsset ("object");
    withAsset.appendChild (juce::ValueTree ("asset").setProperty ("download_link", ownedLink, nullptr), nullptr);

    struct Row
    {
        const char* what;
        F from;
        K kind;
        juce::ValueTree item;
        A action;
        juce::String presetName;
        juce::File file;
        juce::String url;
    };
    const Row rows[] = {
        // The result column.
        { "row: preset by name",
          F::resultRow,
          K::presetsAndPresetPacks,
          makeItem ({ { "name", "Bass" } }),
          A::presetByName,
          "Bass",
          {},
          {} },
        { "row: preset with an empty name",
          F::resultRow,
          K::presetsAndPresetPacks,
          makeItem ({ { "name", "" } }),
          A::presetByName,
          "",
          {},
          {} },
        { "row: the service's preset, by its id",
          F::resultRow,
          K::presetsAndPresetPacks,
          makeItem ({ { "name", "Bass" }, { "id", 2001 } }),
          A::servicePreset,
          "Bass",
          {},
          {} },
        { "row: a file here that the service knows",
          F::resultRow,
          K::presetsAndPresetPacks,
          makeItem ({ { "name", "Bass" }, { "id", 2001 }, { "path", "/presets/User/Bass.fx" } }),
          A::presetByName,
          "Bass",
          {},
          {} },
        { "row: the index's entry with an id",
          F::resultRow,
          K::presetsAndPresetPacks,
          juce::ValueTree ("Preset").setProperty ("name", "Bass", nullptr).setProperty ("id", 2001, nullptr),
          A::presetByName,
          "Bass",
          {},
          {} },
        { "button: the service's preset, by its id",
          F::loadButton,
          K::presetsAndPresetPacks,
          makeItem ({ { "preset_name", "Lead" }, { "id", 2002 } }),
          A::servicePreset,
          "Lead",
          {},
          {} },
        { "row: preset_name alone is no name",
          F::resultRow,
          K::presetsAndPresetPacks,
          makeItem ({ { "preset_name", "Lead" } }),
          A::nothing,
          {},
          {},
          {} },
        { "row: clip preview in the cache",
          F::resultRow,
          K::clipsAndClipPacks,
          makeItem ({ { "preview_link", previewLink } }),
          A::localFile,
          {},
          previewFile,
          {} },
        { "row: clip asset in the cache", F::resultRow, K::clipPacks, withAsset, A::localFile, {}, ownedFile, {} },
        { "row: clip not cached",
          F::resultRow,
          K::presetPacks,
          makeItem ({ { "preview_link", missing } }),
          A::download,
          {},
          {},
          missing },
        { "row: local file by path",
          F::resultRow,
          K::clipsAndClipPacks,
          makeItem ({ { "path", localFile.getFullPathName() } }),
          A::localFile,
          {},
          localFile,
          {} },
        { "row: relative path",
          F::resultRow,
          K::clipsAndClipPacks,
          makeItem ({ { "path", "local.wav" } }),
          A::download,
          {},
          {},
          {} },
        { "row: nothing to go by",
          F::resultRow,
          K::clipsAndClipPacks,
          makeItem ({ { "title", "Kick" } }),
          A::download,
          {},
          {},
          {} },
        // The load button.
        { "button: preset_name first",
          F::loadButton,
          K::presetsAndPresetPacks,
          makeItem ({ { "preset_name", "Lead" }, { "name", "other" } }),
          A::presetByName,
          "Lead",
          {},
          {} },
        { "button: empty names",
          F::loadButton,
          K::presetsAndPresetPacks,
          makeItem ({ { "preset_name", "" }, { "name", "" } }),
          A::nothing,
          {},
          {},
          {} },
        { "button: owned clip in the cache",
          F::loadButton,
          K::clipsAndClipPacks,
          makeItem ({ { "owned", true }, { "download_link", ownedLink }, { "preview_link", missing } }),
          A::localFile,
          {},
          ownedFile,
          {} },
        { "button: unowned clip: its preview",
          F::loadButton,
          K::clipsAndClipPacks,
          makeItem ({ { "owned", "false" }, { "download_link", ownedLink }, { "preview_link", previewLink } }),
          A::localFile,
          {},
          previewFile,
          {} },
        { "button: clip not cached",
          F::loadButton,
          K::clipsAndClipPacks,
          makeItem ({ { "owned", 1 }, { "download_link", missing } }),
          A::download,
          {},
          {},
          missing },
        { "button: owned clip without a download link",
          F::loadButton,
          K::clipsAndClipPacks,
          makeItem ({ { "owned", true }, { "preview_link", previewLink } }),
          A::nothing,
          {},
          {},
          {} },
        { "button: no link",
          F::loadButton,
          K::clipsAndClipPacks,
          makeItem ({ { "path", localFile.getFullPathName() } }),
          A::nothing,
          {},
          {},
          {} },
        { "button: clip packs",
          F::loadButton,
          K::clipPacks,
          makeItem ({ { "preview_link", previewLink } }),
          A::nothing,
          {},
          {},
          {} },
        { "button: an unknown kind",
          F::loadButton,
          static_cast<K> (7),
          makeItem ({ { "name", "Bass" } }),
          A::nothing,
          {},
          {},
          {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto load = ItemLoad::decide (row.kind, row.item, row.from);
        EXPECT_EQ (load.action, row.action);
        EXPECT_EQ (load.presetName, row.presetName);
        EXPECT_EQ (load.serviceId, row.action == A::servicePreset ? (int) row.item["id"] : -1);
        EXPECT_EQ (load.file, row.file);
        EXPECT_EQ (load.url.toString (true), row.url);
    }
}
