#include <gtest/gtest.h>

#include "ServiceStandIn.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/ImageBox.h"

namespace
{
/** A w x h picture, left half red and right half blue, as PNG bytes. */
juce::MemoryBlock pngOf (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, w / 2, h);
        g.setColour (juce::Colours::blue);
        g.fillRect (w / 2, 0, w - w / 2, h);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::File writePng (const juce::File& file, int w, int h)
{
    file.getParentDirectory().createDirectory();
    const auto bytes = pngOf (w, h);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** True when the box's picture is w x h (the starting picture is a transparent 400 x 80). */
bool shows (const ImageBox& box, int w, int h)
{
    return box.getSourceImage().isValid() && box.getSourceImage().getBounds() == juce::Rectangle<int> (0, 0, w, h);
}

/** Pumps until the box shows a picture or the time-out passes. */
bool waitForPicture (ImageBox& box)
{
    return pumpMessageLoopUntil ([&] { return box.getSourceImage().isValid() && ! box.isDownloading(); });
}

/** A stand-in serving picture files, with the client's base address pointed at it. */
struct PictureServer
{
    PictureServer()
    {
        API_Adaptor::setBaseAddress (server.getBaseAddress());
        server.addFile ("news/banner.png", pngOf (400, 200), "image/png");
        server.addFile ("news/LOUD.PNG", pngOf (40, 20), "image/png");
        server.addFile ("news/notes.txt", juce::MemoryBlock ("text", 4), "text/plain");
    }

    juce::String address (const juce::String& path) const { return server.getBaseAddress() + path; }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ServiceStandIn server;
};
} // namespace

// A web picture is downloaded once into the download cache and shown when it arrives; another box with
// the same address takes it from the cache without a request; setting the same address twice does nothing.
TEST (ImageBox, DownloadsOnceThenShowsTheCachedFile)
{
    PictureServer s;
    const auto address = s.address ("news/banner.png");

    ImageBox box;
    box.setSize (100, 100);
    box.setImageURL (address);
    ASSERT_TRUE (waitForPicture (box));
    EXPECT_EQ (s.server.getRequests().size(), 1);
    EXPECT_TRUE (API_Adaptor::getLocalFileForURL (juce::URL (address)).existsAsFile());
    EXPECT_EQ (box.getSourceImage().getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (box.getClient().getNumResponses(), 0) << "the finished download's reply is taken";

    box.setImageURL (address);
    pumpMessageLoop (100);
    EXPECT_EQ (s.server.getRequests().size(), 1);

    ImageBox second;
    second.setSize (100, 100);
    second.setImageURL (address);
    EXPECT_TRUE (second.getSourceImage().isValid()) << "at once, from the cache";
    pumpMessageLoop (100);
    EXPECT_EQ (s.server.getRequests().size(), 1);

    // Capital extensions are pictures too; other downloads are not shown.
    box.setImageURL (s.address ("news/LOUD.PNG"));
    ASSERT_TRUE (waitForPicture (box));
    EXPECT_EQ (box.getSourceImage().getWidth(), 40);
    box.setImageURL (s.address ("news/notes.txt"));
    pumpMessageLoopUntil ([&] { return ! box.isDownloading(); });
    pumpMessageLoop (100);
    EXPECT_FALSE (box.getSourceImage().isValid());

    // An empty source clears the picture.
    second.setImageURL ({});
    EXPECT_FALSE (second.getSourceImage().isValid());
    EXPECT_FALSE (second.getShownImage().isValid());
}

// The shorter side of the picture spans the shorter side of the box; the rest is cut off or repeats.
TEST (ImageBox, ScalesByTheShorterSides)
{
    struct Row
    {
        int imageW, imageH, boxW, boxH, shownW, shownH;
    };
    const Row rows[] = { { 400, 200, 100, 100, 200, 100 },
                         { 200, 400, 300, 100, 100, 200 },
                         { 50, 50, 80, 40, 40, 40 },
                         { 400, 80, 400, 80, 400, 80 } };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("imagebox-scaling");
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.imageW) + " x " + juce::String (row.imageH) + " in " + juce::String (row.boxW)
                      + " x " + juce::String (row.boxH));
        const auto file = writePng (
            folder.getChildFile (juce::String (row.imageW) + "x" + juce::String (row.imageH) + ".png"), row.imageW,
            row.imageH);
        ImageBox box;
        box.setSize (row.boxW, row.boxH);
        box.setImageURL (file.getFullPathName(), ImageBox::Origin::localCaller);
        EXPECT_EQ (box.getShownImage().getWidth(), row.shownW);
        EXPECT_EQ (box.getShownImage().getHeight(), row.shownH);
    }
    folder.deleteRecursively();

    // A fresh box shows its transparent starting picture only over the background.
    ImageBox fresh;
    fresh.setSize (100, 40);
    EXPECT_EQ (fresh.getSourceImage().getBounds(), juce::Rectangle<int> (0, 0, 400, 80));
}

// Sources from service data: only https, or http to a loopback host, is fetched or looked up in the cache;
// a file path is loaded only for the program's own callers; a relative path changes nothing.
TEST (ImageBox, RefusesOtherSchemesAndOutsidePaths)
{
    PictureServer s;
    const auto port = juce::String (s.server.getPort());

    // A cached file that other schemes and hosts map to as well must not be shown for them.
    writePng (API_Adaptor::getLocalFileForURL (juce::URL (s.address ("news/cached.png"))), 30, 10);

    const char* refused[] = { "ftp://127.0.0.1:PORT/news/cached.png", "http://example.com/news/cached.png",
                              "http://10.0.0.1:PORT/news/banner.png", "127.0.0.1:PORT/news/cached.png" };
    for (auto* pattern : refused)
    {
        const auto source = juce::String (pattern).replace ("PORT", port);
        SCOPED_TRACE (source);
        ImageBox box;
        box.setSize (50, 50);
        box.setImageURL (source);
        pumpMessageLoop (200);
        EXPECT_FALSE (shows (box, 30, 10));
        EXPECT_FALSE (box.isDownloading());
    }
    EXPECT_TRUE (s.server.getRequests().isEmpty());

    // ".." in an address stays inside the download cache: a picture above it is not reached.
    const auto outside = writePng (UserDataFolder().getChildFile ("private.png"), 20, 20);
    ImageBox climbing;
    climbing.setImageURL (s.address ("news/../../private.png"));
    pumpMessageLoopUntil ([&] { return ! climbing.isDownloading(); });
    EXPECT_FALSE (shows (climbing, 20, 20));

    // A file path from service data is not loaded; the program's own path is.
    ImageBox local;
    local.setSize (50, 50);
    local.setImageURL (outside.getFullPathName());
    EXPECT_FALSE (shows (local, 20, 20));
    local.setImageURL ({});
    local.setImageURL (outside.getFullPathName(), ImageBox::Origin::localCaller);
    EXPECT_TRUE (shows (local, 20, 20));
    local.setImageURL ("relative/private.png", ImageBox::Origin::localCaller);
    EXPECT_TRUE (shows (local, 20, 20)) << "a relative path keeps the picture";
}

// On screen: the dots show while the download runs, the picture once it has arrived.
TEST (ImageBox, ShowsDotsWhileDownloadingThenThePicture)
{
    PictureServer s;
    ImageBox box;
    TestWindow window (box, 160, 80);
    const auto empty = window.snapshot();

    s.server.hold();
    box.setImageURL (s.address ("news/banner.png"));
    ASSERT_TRUE (s.server.waitForRequests (1));
    const auto dots = window.snapshot();
    EXPECT_GT (dots.changedPixels (empty, { 40, 10, 80, 40 }), 10);
    s.server.release();

    ASSERT_TRUE (waitForPicture (box));
    box.repaint();
    const auto picture = window.snapshot();
    picture.savePng (snapshotFolder().getChildFile ("ImageBox.png"));
    // 400 x 200 shown at 160 x 80: red on the left half, blue on the right.
    EXPECT_GT (picture.meanColour ({ 10, 20, 60, 40 }).getRed(), 150);
    EXPECT_GT (picture.meanColour ({ 90, 20, 60, 40 }).getBlue(), 150);
}

// A picture still downloading when its box closes (a news entry's, the account window closed) never holds the
// message thread: the download is cancelled and the box's client goes on a worker.
TEST (ImageBox, ClosingWhileThePictureDownloadsNeverWaitsForTheService)
{
    PictureServer s;
    // A file of its own: the cache is the process's, and another test may have fetched the banner.
    s.server.addFile ("news/closing.png", pngOf (40, 20), "image/png");
    auto box = std::make_unique<ImageBox>();
    auto window = std::make_unique<TestWindow> (*box, 160, 80);

    s.server.hold();
    box->setImageURL (s.address ("news/closing.png"));
    ASSERT_TRUE (s.server.waitForRequests (1));
    pumpMessageLoop (200);

    MessageStallProbe probe;
    pumpMessageLoop (100);
    probe.reset();
    window.reset();
    box.reset();
    pumpMessageLoop (100);
    const auto stall = probe.mostBlockedStall();
    // Waiting for a cancelled download's thread sleeps out the socket's wait (about a second).
    EXPECT_LT (stall.blockedBesidesDiskMs(), 300.0) << "closing waited for the service: " << stall.describe();
    s.server.release();
    pumpMessageLoop (300);
}
