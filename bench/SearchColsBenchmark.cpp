// The browser's result columns holding 500 pack cards (four in five with a 512 px picture, as the service
// sends them) and 5,000 item rows: after one paint of the whole panel (its opening, when fonts, glyphs and
// pictures are first drawn), each frame scrolls both columns a step further and paints the whole visible
// area into an image, as a repaint of the window would; a pass down to the end is followed by a pass back
// up. Prints, per pass, the median and the worst frame (and which frame it was) and their ratio to the
// 16 ms of a 60 Hz frame, both as wall-clock time and as the processor time the painting thread used
// (which waiting for other programs on a loaded machine does not stretch, so its worst frame is the one to
// read there). Meaningful
// in a Release build; the target is no frame over 16 ms.

#include "browser/SearchCols.h"
#include "core/shared/MySharedData.h"
#include "standalone/UpwardHooks.h"

#include <algorithm>
#include <cstdio>
#if JUCE_LINUX || JUCE_MAC
#include <time.h>
#endif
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

        if (i % 7 == 3)
            item.getOrCreateChildWithName ("asset", nullptr)
                .setProperty ("preview_link", "https://svc.example/p.mp3", nullptr);

        list.appendChild (item, nullptr);
    }

    return results;
}

/** A decoded cover as large as the service's pictures, in one of a few colours. */
juce::Image makePicture (int seed)
{
    juce::Image image (juce::Image::ARGB, 512, 512, true);
    juce::Graphics g (image);
    const auto hue = (float) (seed % 7) / 7.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.7f, 0.8f, 1.0f), 0, 0,
                                             juce::Colour::fromHSV (hue + 0.3f, 0.6f, 0.3f, 1.0f), 512, 512, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.fillEllipse (128, 128, 256, 256);
    return image;
}

/** Milliseconds of processor time this thread has used (the wall clock where that is not available). */
double threadMilliseconds()
{
#if JUCE_LINUX || JUCE_MAC
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1000.0 * (double) now.tv_sec + (double) now.tv_nsec / 1.0e6;
#else
    return juce::Time::getMillisecondCounterHiRes();
#endif
}

struct PassFigures
{
    double median = 0, worst = 0;
    int worstFrame = 0;
};

PassFigures summarise (const std::vector<double>& times)
{
    PassFigures figures;
    const auto worst = std::max_element (times.begin(), times.end());
    figures.worst = *worst;
    figures.worstFrame = (int) (worst - times.begin());
    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    figures.median = sorted[sorted.size() / 2];
    return figures;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    installUpwardHooks();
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

        for (int p = 0; p < cols.packColumn.cards.size(); ++p)
            if (p % 5 != 4)
                cols.packColumn.cards[p]->image = makePicture (p);

        std::printf ("cards %d, rows %d, pack column %d px, item column %d px\n", cols.packColumn.cards.size(),
                     cols.presetColumn.rows.size(), cols.packColumn.getHeight(), cols.presetColumn.getHeight());

        juce::Image frame (juce::Image::ARGB, 800, 600, true);
        const int packSpan = cols.packColumn.getHeight() - 600, rowSpan = cols.presetColumn.getHeight() - 600;

        std::vector<double> wall, cpu;

        const auto paintAt = [&] (int step)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto startCpu = threadMilliseconds();
            cols.packViewport.setViewPosition (0, packSpan * step / frames);
            cols.presetViewport.setViewPosition (0, rowSpan * step / frames);
            juce::Graphics g (frame);
            cols.paintEntireComponent (g, true);
            cpu.push_back (threadMilliseconds() - startCpu);
            wall.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        };

        paintAt (0);
        std::printf ("first paint (opening the panel) %.3f ms (%.2f of 16 ms), processor %.3f ms\n", wall[0],
                     wall[0] / 16.0, cpu[0]);
        wall.clear();
        cpu.clear();

        for (int f = 0; f < frames; ++f)
            paintAt (f);

        for (int f = frames; --f >= 0;)
            paintAt (f);

        const auto print = [] (const char* name, const std::vector<double>& times, int from, int to)
        {
            const auto figures = summarise ({ times.begin() + from, times.begin() + to });
            std::printf ("%s median %.3f ms (%.2f of 16 ms), worst %.3f ms (%.2f of 16 ms) at frame %d\n", name,
                         figures.median, figures.median / 16.0, figures.worst, figures.worst / 16.0,
                         from + figures.worstFrame);
        };

        print ("scroll down, wall:     ", wall, 0, frames);
        print ("scroll down, processor:", cpu, 0, frames);
        print ("scroll up, wall:       ", wall, frames, 2 * frames);
        print ("scroll up, processor:  ", cpu, frames, 2 * frames);
    }
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
