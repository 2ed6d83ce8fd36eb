// The browser's result columns holding 500 pack cards and 5,000 item rows: each frame scrolls both columns
// a step further and paints the whole visible area into an image, as a repaint of the window would. Prints
// the median and the worst frame and their ratio to the 16 ms of a 60 Hz frame. Meaningful in a Release
// build; the target is no frame over 16 ms.

#include "browser/SearchCols.h"
#include "core/MySharedData.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr int numPacks = 500;
constexpr int numRows = 5000;
constexpr int frames = 600;

juce::ValueTree makeResults()
{
    juce::ValueTree results ("results");
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    const char* const tags[] = { "warm, bus", "bright, lead, \"mono, saw\"", "dark, pad", "crunch, drums", "" };

    for (int p = 0; p < numPacks; ++p)
    {
        juce::ValueTree pack ("pack");
        pack.setProperty ("name", "Pack " + juce::String (p), nullptr)
            .setProperty ("id", 1000 + p, nullptr)
            .setProperty ("preset_count", 10, nullptr);
        packs.appendChild (pack, nullptr);
    }

    auto list = packs.getChild (0).getOrCreateChildWithName ("presets", nullptr);

    for (int i = 0; i < numRows; ++i)
    {
        juce::ValueTree item ("preset");
        item.setProperty ("name", "Preset " + juce::String (i), nullptr).setProperty ("tags", tags[i % 5], nullptr);
        list.appendChild (item, nullptr);
    }

    return results;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto shared = MySharedData::getInstance();
    auto results = makeResults();
    {
        SearchCols cols (nullptr);
        cols.setResults (results);
        cols.setSize (800, 600);
        cols.packColumn.shownPackLimit = numPacks;
        cols.packColumn.addPacks (results.getChildWithName ("packs"));
        cols.presetColumn.setItems (results.getChildWithName ("packs").getChild (0).getChildWithName ("presets"));
        cols.resized();

        for (int tick = 0; tick < 200 && cols.packColumn.isTimerRunning(); ++tick)
            cols.packColumn.timerCallback();

        std::printf ("cards %d, rows %d, pack column %d px, item column %d px\n", cols.packColumn.cards.size(),
                     cols.presetColumn.rows.size(), cols.packColumn.getHeight(), cols.presetColumn.getHeight());

        juce::Image frame (juce::Image::ARGB, 800, 600, true);
        std::vector<double> times;
        const int packSpan = cols.packColumn.getHeight() - 600, rowSpan = cols.presetColumn.getHeight() - 600;

        for (int f = 0; f < frames; ++f)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            cols.packViewport.setViewPosition (0, packSpan * f / frames);
            cols.presetViewport.setViewPosition (0, rowSpan * f / frames);
            juce::Graphics g (frame);
            cols.paintEntireComponent (g, true);
            times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }

        const auto worst = *std::max_element (times.begin(), times.end());
        const auto mid = median (times);
        std::printf ("frame median %.3f ms (%.2f of 16 ms), worst %.3f ms (%.2f of 16 ms)\n", mid, mid / 16.0, worst,
                     worst / 16.0);
    }
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
