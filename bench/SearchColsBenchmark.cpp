// The browser's result columns holding 500 pack cards (four in five with a 512 px JPEG picture in the
// download cache, as the service sends them) and 5,000 item rows: after one paint of the whole panel (its
// opening, when fonts and glyphs are first drawn), each frame scrolls both columns a step further and paints
// the whole visible area into an image, as a repaint of the window would; a pass down to the end is followed
// by a pass back up. Between frames the message thread does what it would do meanwhile: the cards that came
// into sight refresh (as cards do when they arrive: a refresh reads the picture's cache file) and the posted
// messages run (pictures arriving). Prints, per pass, the median and the worst frame (and which frame it
// was) and their ratio to the 16 ms of a 60 Hz frame, both as wall-clock time and as the processor time the
// painting thread used (which waiting for other programs on a loaded machine does not stretch, so its worst
// frame is the one to read there), then the slowest frames with what happened in them, and the longest
// card refresh and message batch between frames. Meaningful in a Release build; the target is no frame
// (and no refresh) over 16 ms. The program works in a data folder of its own in the temporary folder.

#include "browser/SearchCols.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "standalone/UpwardHooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#if JUCE_LINUX || JUCE_MAC
#include <time.h>
#endif
#if JUCE_LINUX
#include <sys/resource.h>
#endif
#include <vector>

namespace
{
constexpr int numPacks = 500;
constexpr int numRows = 5000;
constexpr int frames = 600;

juce::String pictureLink (int pack)
{
    return "https://svc.example/art/cover-" + juce::String (pack) + ".jpg";
}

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

        if (p % 5 != 4)
            pack.setProperty ("image_link", pictureLink (p), nullptr);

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

/** A cover as large as the service's pictures, in one of a few colours. */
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

/** Puts every pack's picture into the download cache as a JPEG file (seven different ones). */
void writePictures()
{
    juce::MemoryBlock covers[7];

    for (int c = 0; c < 7; ++c)
    {
        juce::MemoryOutputStream out (covers[c], false);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.85f);
        jpeg.writeImageToStream (makePicture (c), out);
    }

    for (int p = 0; p < numPacks; ++p)
    {
        if (p % 5 == 4)
            continue;

        const auto file = resolveDownloadCachePath (juce::URL (pictureLink (p)));
        file.getParentDirectory().createDirectory();
        file.replaceWithData (covers[p % 7].getData(), covers[p % 7].getSize());
    }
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

/** Page faults this thread has taken (memory touched for the first time), 0 where not known. */
long threadPageFaults()
{
#if JUCE_LINUX
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
#else
    return 0;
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

/** What happened in one frame, for the list of the slowest. */
struct FrameNote
{
    int frame = 0, cardsCameIntoSight = 0, picturesArrived = 0;
    long pageFaults = 0;
    double wall = 0, cpu = 0, scrollCpu = 0, packCpu = 0;
};

int run()
{
    juce::ScopedJuceInitialiser_GUI gui;
    installUpwardHooks();
    auto shared = MySharedData::getInstance();
    writePictures();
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

        auto& cards = cols.packColumn.cards;
        std::printf ("cards %d, rows %d, pack column %d px, item column %d px\n", cards.size(),
                     cols.presetColumn.rows.size(), cols.packColumn.getHeight(), cols.presetColumn.getHeight());

        juce::Image frame (juce::Image::ARGB, 800, 600, true);
        const int packSpan = cols.packColumn.getHeight() - 600, rowSpan = cols.presetColumn.getHeight() - 600;

        std::vector<double> wall, cpu;
        std::vector<FrameNote> notes;
        std::vector<char> inSight ((size_t) cards.size(), 0), refreshed ((size_t) cards.size(), 0),
            pictured ((size_t) cards.size(), 0);
        double worstRefreshWall = 0, worstRefreshCpu = 0, worstMessagesCpu = 0;
        int picturesArrived = 0;

        // Between frames: the cards the last frame showed for the first time refresh, each as its own
        // message, then the posted messages run.
        const auto betweenFrames = [&]
        {
            for (int i = 0; i < cards.size(); ++i)
            {
                if (! inSight[(size_t) i] || refreshed[(size_t) i])
                    continue;

                refreshed[(size_t) i] = 1;
                const auto start = juce::Time::getMillisecondCounterHiRes();
                const auto startCpu = threadMilliseconds();
                cards[i]->refreshNow();
                worstRefreshCpu = std::max (worstRefreshCpu, threadMilliseconds() - startCpu);
                worstRefreshWall = std::max (worstRefreshWall, juce::Time::getMillisecondCounterHiRes() - start);
            }

            const auto startCpu = threadMilliseconds();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            worstMessagesCpu = std::max (worstMessagesCpu, threadMilliseconds() - startCpu);

            for (int i = 0; i < cards.size(); ++i)
            {
                if (! pictured[(size_t) i] && cards[i]->image.isValid())
                {
                    pictured[(size_t) i] = 1;
                    ++picturesArrived;
                }
            }
        };

        const auto paintAt = [&] (int step)
        {
            betweenFrames();
            const int arrivedBefore = picturesArrived;
            picturesArrived = 0;

            const auto faultsBefore = threadPageFaults();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto startCpu = threadMilliseconds();
            cols.packViewport.setViewPosition (0, packSpan * step / frames);
            cols.presetViewport.setViewPosition (0, rowSpan * step / frames);
            const auto scrolledCpu = threadMilliseconds();
            // The panel paints itself (nothing) and then its two views, here one after the other, so the pack
            // column's share of the frame is known.
            juce::Graphics g (frame);
            const auto packStart = threadMilliseconds();
            {
                const juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (cols.packViewport.getPosition());
                cols.packViewport.paintEntireComponent (g, true);
            }
            const auto packCpu = threadMilliseconds() - packStart;
            {
                const juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (cols.presetViewport.getPosition());
                cols.presetViewport.paintEntireComponent (g, true);
            }
            cpu.push_back (threadMilliseconds() - startCpu);
            wall.push_back (juce::Time::getMillisecondCounterHiRes() - start);

            FrameNote note;
            note.frame = (int) notes.size();
            note.wall = wall.back();
            note.cpu = cpu.back();
            note.picturesArrived = arrivedBefore;
            note.scrollCpu = scrolledCpu - startCpu;
            note.packCpu = packCpu;
            note.pageFaults = threadPageFaults() - faultsBefore;
            const auto view = cols.packViewport.getViewArea();

            for (int i = 0; i < cards.size(); ++i)
            {
                const bool seen = cards[i]->getBounds().intersects (view);
                note.cardsCameIntoSight += seen && ! inSight[(size_t) i] ? 1 : 0;
                inSight[(size_t) i] = seen ? 1 : 0;
            }

            notes.push_back (note);
        };

        paintAt (0);
        std::printf ("first paint (opening the panel) %.3f ms (%.2f of 16 ms), processor %.3f ms\n", wall[0],
                     wall[0] / 16.0, cpu[0]);
        wall.clear();
        cpu.clear();
        notes.clear();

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

        std::sort (notes.begin(), notes.end(), [] (const FrameNote& a, const FrameNote& b) { return a.cpu > b.cpu; });
        std::printf ("slowest frames by processor time:\n");

        for (size_t n = 0; n < std::min<size_t> (5, notes.size()); ++n)
            std::printf ("  frame %4d: processor %.3f ms (moving the views %.3f, pack column %.3f), wall %.3f ms, %ld "
                         "page faults, %d cards came into sight, %d pictures had arrived\n",
                         notes[n].frame, notes[n].cpu, notes[n].scrollCpu, notes[n].packCpu, notes[n].wall,
                         notes[n].pageFaults, notes[n].cardsCameIntoSight, notes[n].picturesArrived);

        std::printf ("longest card refresh: processor %.3f ms (%.2f of 16 ms), wall %.3f ms; longest message batch "
                     "between frames: processor %.3f ms\n",
                     worstRefreshCpu, worstRefreshCpu / 16.0, worstRefreshWall, worstMessagesCpu);
    }
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
} // namespace

int main()
{
#if JUCE_LINUX
    // A data folder of the program's own, so the pictures it caches touch nobody's.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("fervane-cols-bench", "", false);
    home.getChildFile (".config").createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
#endif
    int result = run();
#if JUCE_LINUX
    home.deleteRecursively();
#endif
    return result;
}
