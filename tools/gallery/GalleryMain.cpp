// The gallery: renders every registered page (or the ones named on the command line) to a PNG for a
// person to look at. Run it under a display (xvfb-run); see tools/gallery/README.md.
//
//   fervane_gallery [--out FOLDER] [--scale FACTOR] [--part K/N] [--list] [page ...]
//
// --scale renders every page at that factor instead of its own (to check a page at scale 2).
// --part K/N renders the K-th of N parts (the test runs the parts side by side, so each stays short; together
// they render every page once): the pages are dealt to the parts by their cost, the dearest first.

#include "GalleryPage.h"

#include "core/shared/MySharedData.h"
#include "standalone/UpwardHooks.h"
#include "support/GuiFixture.h"
#include "support/TestDisplay.h"

#include <algorithm>
#include <iostream>
#include <vector>

std::vector<GalleryPage>& galleryPages()
{
    static std::vector<GalleryPage> pages;
    return pages;
}

namespace
{
/** The part (0 .. parts - 1) of every page: a page with the one it renders with, the dearest first, each to
    the part that costs least so far (the first of equals), so each page is in exactly one part and the parts
    cost about the same. */
std::vector<int> partsOfPages (int parts)
{
    const auto& pages = galleryPages();
    // Each page's lead: the page it renders with (itself when none, or none of that name).
    std::vector<size_t> lead (pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
    {
        lead[i] = i;
        for (size_t j = 0; j < pages.size(); ++j)
            if (pages[i].renderedWith.isNotEmpty() && pages[j].name == pages[i].renderedWith)
                lead[i] = j;
    }
    std::vector<int> groupCost (pages.size(), 0);
    for (size_t i = 0; i < pages.size(); ++i)
        groupCost[lead[i]] += juce::jmax (1, pages[i].cost);

    std::vector<size_t> order;
    for (size_t i = 0; i < pages.size(); ++i)
        if (lead[i] == i)
            order.push_back (i);
    std::stable_sort (order.begin(), order.end(),
                      [&groupCost] (size_t a, size_t b) { return groupCost[a] > groupCost[b]; });

    std::vector<int> partOfLead (pages.size(), 0);
    std::vector<int> partCost ((size_t) parts, 0);
    for (auto index : order)
    {
        const auto cheapest = std::min_element (partCost.begin(), partCost.end()) - partCost.begin();
        partOfLead[index] = (int) cheapest;
        partCost[(size_t) cheapest] += groupCost[index];
    }

    std::vector<int> partOf (pages.size(), 0);
    for (size_t i = 0; i < pages.size(); ++i)
        partOf[i] = partOfLead[lead[i]];
    return partOf;
}

int renderPages (const juce::StringArray& args)
{
    auto out = juce::File::getCurrentWorkingDirectory().getChildFile ("gallery");
    juce::StringArray wanted;
    float scaleOverride = 0.0f;
    int part = 0, parts = 1;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--out" && i + 1 < args.size())
            out = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (args[i] == "--scale" && i + 1 < args.size())
            scaleOverride = juce::jlimit (0.5f, 4.0f, args[++i].getFloatValue());
        else if (args[i] == "--part" && i + 1 < args.size())
        {
            const auto value = args[++i];
            part = value.upToFirstOccurrenceOf ("/", false, false).getIntValue();
            parts = value.fromFirstOccurrenceOf ("/", false, false).getIntValue();
            if (! value.matchesWildcard ("*/*", false) || ! value.containsOnly ("0123456789/") || parts < 1 || part < 1
                || part > parts)
            {
                std::cerr << "--part takes K/N with 1 <= K <= N, not \"" << value << "\"\n";
                return 2;
            }
            --part;
        }
        else if (args[i] == "--list")
        {
            for (const auto& page : galleryPages())
                std::cout << page.name << "\t" << page.description << "\n";
            return 0;
        }
        else
            wanted.add (args[i]);
    }

    auto shared = MySharedData::getInstance(); // installs the look
    int failures = 0, written = 0;

    const auto& pages = galleryPages();
    const auto partOf = partsOfPages (parts);
    for (size_t index = 0; index < pages.size(); ++index)
    {
        const auto& page = pages[index];
        if ((! wanted.isEmpty() && ! wanted.contains (page.name)) || partOf[index] != part)
            continue;

        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto component = page.create();
        const auto width = page.width > 0 ? page.width : component->getWidth();
        const auto height = page.height > 0 ? page.height : component->getHeight();
        TestWindow window (*component, width, height, scaleOverride > 0.0f ? scaleOverride : page.scale);
        if (page.prepare)
            page.prepare (window, *component);

        const auto file = out.getChildFile (page.name + ".png");
        if (window.snapshot (150).savePng (file))
        {
            // The time a page takes, to keep the parts that the test runs side by side balanced.
            std::cout << "wrote " << file.getFullPathName() << " in "
                      << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << " ms\n";
            ++written;
        }
        else
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            ++failures;
        }
    }

    for (const auto& name : wanted)
    {
        bool known = false;
        for (const auto& page : galleryPages())
            known = known || page.name == name;
        if (! known)
        {
            std::cerr << "no page named " << name << "\n";
            ++failures;
        }
    }

    std::cout << written << " written, " << failures << " failed\n";
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    prepareTestDisplay();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        installUpwardHooks();
        result = renderPages (juce::StringArray (argv + 1, argc - 1));
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}
