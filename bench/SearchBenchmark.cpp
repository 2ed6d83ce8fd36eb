// The browser's local search over a preset index of 10,000 entries: wall time from the request (which copies
// the index on the calling thread) to the last item filed, beside a plain deep copy of the same index measured
// in the same run. Meaningful in a Release build; the target is a search under 100 ms.

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "library/SearchModel.h"
#include "online/API_Adaptor.h"
#include "standalone/UpwardHooks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int numPresets = 10000;
constexpr int runs = 7;

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

/** 10,000 index entries in 200 packs, with tags, producers and titles on some. */
void fillIndex (juce::ValueTree index)
{
    const char* const tags[] = { "warm,bus", "bright,lead", "dark,pad", "crunch,drums", "tape,lofi" };

    for (int i = 0; i < numPresets; ++i)
    {
        juce::ValueTree entry ("Preset");
        entry.setProperty ("name", "Preset " + juce::String (i), nullptr)
            .setProperty ("pack", "Pack " + juce::String (i % 200), nullptr)
            .setProperty ("tags", tags[i % 5], nullptr)
            .setProperty ("producer", "Producer " + juce::String (i % 37), nullptr);

        if (i % 3 == 0)
            entry.setProperty ("title", "Title " + juce::String (i), nullptr);

        index.appendChild (entry, nullptr);
    }
}

/** Milliseconds of one search for text, the results cleared first. */
double timeSearch (SearchModel& model, const juce::String& text)
{
    auto& query = model.getQuery();
    query.searchOnline = false;
    query.searchLocal = false;
    model.refreshSearch (true);

    query.searchLocal = true;
    query.search = text;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    model.searchLocal();

    while (model.isWorking())
        juce::Thread::yield();

    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    // Before the shared data, which asks the hooks for its content library.
    installUpwardHooks();
    auto shared = MySharedData::getInstance();
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* processor = dynamic_cast<InternalPlugin*> (created.get());

    if (processor == nullptr)
        return 1;

    processor->presetsTree = juce::ValueTree ("presets");
    fillIndex (processor->presetsTree);

    API_Adaptor client;
    SearchModel model (*processor, client, shared->getLibraryManager());

    std::vector<double> copies;
    for (int r = 0; r < runs; ++r)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto copy = processor->presetsTree.createCopy();
        copies.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    const auto copyMs = median (copies);

    std::printf (
        "Local search over %d presets (median of %d runs, wall time from the request to the last item filed)\n",
        numPresets, runs);
    std::printf ("| %-36s | %9s | %13s | %14s |\n", "case", "ms", "÷ plain copy", "÷ 100 ms target");
    std::printf ("|%s|%s|%s|%s|\n", std::string (38, '-').c_str(), std::string (11, '-').c_str(),
                 std::string (15, '-').c_str(), std::string (16, '-').c_str());
    std::printf ("| %-36s | %9.2f | %13.2f | %14s |\n", "plain deep copy of the index", copyMs, 1.0, "");

    const std::pair<const char*, const char*> cases[] = {
        { "empty text: every preset filed", "" },
        { "\"bus\" (tags, 2,000 filed)", "bus" },
        { "\"producer 3\" (producer, ~1,600 filed)", "producer 3" },
        { "no match", "zzz" },
    };

    for (const auto& [name, text] : cases)
    {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r)
            times.push_back (timeSearch (model, text));

        const auto ms = median (times);
        std::printf ("| %-36s | %9.2f | %13.2f | %14.2f |\n", name, ms, ms / juce::jmax (0.001, copyMs), ms / 100.0);
    }

    return 0;
}
