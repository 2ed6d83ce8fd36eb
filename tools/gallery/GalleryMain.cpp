// The gallery: renders every registered page (or the ones named on the command line) to a PNG for a
// person to look at. Run it under a display (xvfb-run); see tools/gallery/README.md.
//
//   fervane_gallery [--out FOLDER] [--scale FACTOR] [--part K/N] [--list] [page ...]
//
// --scale renders every page at that factor instead of its own (to check a page at scale 2).
// --part K/N renders the K-th of N parts: every N-th page, from the K-th on (the test runs the parts side by
// side, so each stays short; together they render every page once).

#include "GalleryPage.h"

#include "core/shared/MySharedData.h"
#include "standalone/UpwardHooks.h"
#include "support/GuiFixture.h"
#include "support/TestDisplay.h"

#include <iostream>

std::vector<GalleryPage>& galleryPages()
{
    static std::vector<GalleryPage> pages;
    return pages;
}

namespace
{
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
    for (size_t index = 0; index < pages.size(); ++index)
    {
        const auto& page = pages[index];
        if ((! wanted.isEmpty() && ! wanted.contains (page.name)) || (int) (index % (size_t) parts) != part)
            continue;

        auto component = page.create();
        const auto width = page.width > 0 ? page.width : component->getWidth();
        const auto height = page.height > 0 ? page.height : component->getHeight();
        TestWindow window (*component, width, height, scaleOverride > 0.0f ? scaleOverride : page.scale);
        if (page.prepare)
            page.prepare (window, *component);

        const auto file = out.getChildFile (page.name + ".png");
        if (window.snapshot (150).savePng (file))
        {
            std::cout << "wrote " << file.getFullPathName() << "\n";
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
