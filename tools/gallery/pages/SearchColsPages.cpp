// Gallery pages of the browser's result columns: pack cards (with a picture, downloading, in the library
// and not, focused and not, "All"; the focused card's picture decoded from a cached file) beside item rows
// (selected, hovered, tagged, previewable); and the store actions' states: running (a row buying, a row
// downloading, the focused card buying with its buy button dimmed, a pack downloading) and ended (rows owned
// and downloaded, cards installed and owned, a failure's reason on the status line).

#include "GalleryPage.h"
#include "GalleryResults.h"

#include "browser/SearchCols.h"
#include "online/API_Adaptor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"

namespace
{
juce::Image makeCover (juce::Colour a, juce::Colour b, int side = 240)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    const auto s = (float) side;
    g.setGradientFill (juce::ColourGradient (a, 0, 0, b, s, s, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.fillEllipse (s / 4, s / 4, s / 2, s / 2);
    return image;
}

struct ColumnsPage : juce::Component
{
    ColumnsPage()
    {
        auto packs = results.getOrCreateChildWithName ("packs", nullptr);
        auto focused = makeGalleryPack ("Analog Keys", 11, 24);
        auto list = focused.getOrCreateChildWithName ("presets", nullptr);
        const char* const names[] = { "Warm Pad",    "Glass Bell", "Sub Drone",
                                      "Bright Lead", "Dust Keys",  "A rather long preset name that does not fit" };
        const char* const tags[] = { "pad, warm", "bell, \"glass, clean\"",
                                     "",          "lead, bright, mono, saw, detuned",
                                     "keys",      "long" };

        for (int i = 0; i < 6; ++i)
        {
            juce::ValueTree item ("preset");
            item.setProperty ("name", names[i], nullptr).setProperty ("tags", tags[i], nullptr);

            if (i == 2)
                item.getOrCreateChildWithName ("asset", nullptr)
                    .setProperty ("preview_link", "https://svc.example/p.mp3", nullptr);

            list.appendChild (item, nullptr);
        }

        packs.appendChild (makeGalleryPack ("All", -1, 0), nullptr);
        packs.appendChild (focused, nullptr);
        packs.appendChild (makeGalleryPack ("Tape Drums", 12, 0), nullptr);
        packs.appendChild (makeGalleryPack ("Owned Strings", 13, 40), nullptr);
        packs.appendChild (makeGalleryPack ("Cloud Bass", 14, 8), nullptr);

        cols.setResults (results);
        addAndMakeVisible (cols);
    }

    void resized() override { cols.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { g.fillAll (findColour (10000)); }

    /** Lays the columns out with their states once the window can paint. */
    void prepare()
    {
        cols.rebuildColumns();
        auto packs = results.getChildWithName ("packs");
        cols.packColumn.setFocusedPack (packs.getChild (1));
        cols.presetColumn.setItems (packs.getChild (1).getChildWithName ("presets"));

        for (int tick = 0; tick < 100 && cols.packColumn.isTimerRunning(); ++tick)
            cols.packColumn.timerCallback();

        auto& cards = cols.packColumn.cards;

        for (auto* card : cards)
            card->refreshNow();

        // The focused card's picture arrives as a downloaded one does: from its file in the download cache,
        // through the picture decoder (the file is removed again once shown).
        const juce::String link ("https://svc.example/art/gallery-analog-keys.png");
        const auto file = resolveDownloadCachePath (juce::URL (link));
        file.getParentDirectory().createDirectory();
        {
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (
                makeCover (juce::Colours::darkorange, juce::Colours::purple, 512), out);
        }
        packs.getChild (1).setProperty ("image_link", link, nullptr);
        cards[1]->refreshNow();
        pumpMessageLoopUntil ([&] { return cards[1]->image.isValid(); });
        file.deleteFile();

        cards[2]->image = makeCover (juce::Colours::teal, juce::Colours::navy);
        cards[2]->downloading = true; // drawn as a pack download at 60 %
        cards[2]->progress = 0.6f;
        cards[3]->inLibrary = true;
        cards[4]->inLibrary = false;

        cols.presetColumn.rows[1]->selected = true;
        cols.presetColumn.rows[3]->hoverTicks = 20;
        cols.resized();
        repaint();
    }

    juce::ValueTree results { "results" };
    SearchCols cols { nullptr };
};

/** The columns with the store actions' states, running or ended. */
struct StorePage : ColumnsPage
{
    explicit StorePage (bool endedState) : ended (endedState)
    {
        results.getChildWithName ("packs").getChild (1).setProperty ("price", 4.0, nullptr);
    }

    void prepareStates()
    {
        prepare();
        auto& rows = cols.presetColumn.rows;
        auto& cards = cols.packColumn.cards;
        const auto mark = [&] (int row, const juce::String& text, bool running)
        {
            rows[row]->mark = text;
            rows[row]->markRunning = running;
        };

        if (ended)
        {
            mark (0, "Owned", false);
            mark (2, "Downloaded", false);
            cards[1]->bought = true;
            cards[2]->downloading = false;
            cards[3]->inLibrary = true;
            cards[4]->bought = true;
            cols.showStatus ("Could not download Tape Drums: the service did not answer", true);
        }
        else
        {
            mark (0, SearchCols::buyingText(), true);
            mark (2, SearchCols::downloadingText(), true);
            cards[1]->buying = true;
            cols.showStatus (SearchCols::buyingText().replace ("Buying", "Buying Analog Keys"), false);
        }

        for (auto* card : cards)
        {
            const bool downloading = card->downloading;
            card->resized();
            card->downloading = downloading;
            card->repaint();
        }

        cols.resized();
        repaint();
    }

    bool ended = false;
};

const GalleryPageRegistration storeRunningPage (
    { "search_columns_store_running",
      "Result columns while store actions run: rows buying and downloading, the focused card buying (buy button "
      "dimmed), a pack downloading, the status line saying what runs",
      500, 720, 1.0f, [] { return std::make_unique<StorePage> (false); },
      [] (TestWindow&, juce::Component& c) { static_cast<StorePage&> (c).prepareStates(); } });

const GalleryPageRegistration storeEndedPage (
    { "search_columns_store_ended",
      "Result columns after store actions: rows owned and downloaded, cards owned and installed, a failed pack "
      "download's reason on the status line",
      500, 720, 1.0f, [] { return std::make_unique<StorePage> (true); },
      [] (TestWindow&, juce::Component& c) { static_cast<StorePage&> (c).prepareStates(); } });

const GalleryPageRegistration
    columnsPage ({ "search_columns", "Result columns: cards with a picture, downloading, owned and not; rows with tags",
                   500, 720, 1.0f, [] { return std::make_unique<ColumnsPage>(); },
                   [] (TestWindow&, juce::Component& c) { static_cast<ColumnsPage&> (c).prepare(); } });
} // namespace
