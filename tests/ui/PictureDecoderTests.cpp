#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/PictureDecoder.h"

#include <vector>

namespace
{
juce::File writePng (const juce::File& file, int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (juce::Colours::orange);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** A scratch folder deleted with the fixture. */
struct Folder
{
    ~Folder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("picture-decoder", "");
};
} // namespace

// What a decode delivers: the picture reduced (never enlarged) to the longer side asked for, or nothing
// valid for what is not a readable picture; always on the message thread and once per start.
TEST (PictureDecoder, DeliversEachPictureOnceOnTheMessageThread)
{
    Folder scratch;
    const auto wide = writePng (scratch.folder.getChildFile ("wide.png"), 300, 150);
    const auto text = scratch.folder.getChildFile ("notes.png");
    text.replaceWithText ("not a picture");

    struct Case
    {
        const char* what;
        juce::File file;
        int maxSide, w, h;
        bool valid;
    };
    const Case cases[] = {
        { "reduced", wide, 100, 100, 50, true },
        { "full size", wide, 0, 300, 150, true },
        { "never enlarged", wide, 1000, 300, 150, true },
        { "not a picture", text, 0, 0, 0, false },
        { "missing", scratch.folder.getChildFile ("missing.png"), 0, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PictureDecoder::Request request;
        std::vector<juce::Image> delivered;
        bool onMessageThread = true;
        request.start (
            c.file,
            [&] (const juce::Image& picture)
            {
                onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
                delivered.push_back (picture);
            },
            c.maxSide);
        EXPECT_TRUE (request.isPending());
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! request.isPending(); }));
        pumpMessageLoop (20);

        ASSERT_EQ (delivered.size(), 1u);
        EXPECT_TRUE (onMessageThread);
        EXPECT_EQ (delivered[0].isValid(), c.valid);
        EXPECT_EQ (delivered[0].getWidth(), c.w);
        EXPECT_EQ (delivered[0].getHeight(), c.h);
    }
}

// A restart replaces the earlier decode and a cancelled or deleted request gets nothing, while the shared
// thread goes on serving the others.
TEST (PictureDecoder, OnlyTheLatestStartOfALiveRequestIsDelivered)
{
    Folder scratch;
    const auto big = writePng (scratch.folder.getChildFile ("big.png"), 1500, 1500);
    const auto small = writePng (scratch.folder.getChildFile ("small.png"), 20, 10);

    juce::StringArray delivered;
    const auto recordAs = [&delivered] (const juce::String& name)
    {
        return [&delivered, name] (const juce::Image& picture)
        { delivered.add (name + " " + juce::String (picture.getWidth())); };
    };

    PictureDecoder::Request restarted, cancelled, kept;
    auto deleted = std::make_unique<PictureDecoder::Request>();
    auto deletedWhileQueued = std::make_unique<PictureDecoder::Request>();

    deleted->start (big, recordAs ("deleted")); // running while the others wait
    deletedWhileQueued->start (big, recordAs ("queued"));
    restarted.start (big, recordAs ("first"));
    cancelled.start (small, recordAs ("cancelled"));
    restarted.start (small, recordAs ("second"));
    kept.start (small, recordAs ("kept"));
    cancelled.cancel();
    deleted.reset();
    deletedWhileQueued.reset();

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! restarted.isPending() && ! kept.isPending(); }));
    pumpMessageLoop (300);
    EXPECT_EQ (delivered.joinIntoString (", "), "second 20, kept 20");
    EXPECT_FALSE (cancelled.isPending());
}

namespace
{
juce::uint32 crc32Of (const juce::MemoryBlock& bytes)
{
    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        crc ^= (juce::uint8) bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void writeChunk (juce::MemoryOutputStream& png, const char* type, const juce::MemoryBlock& body)
{
    juce::MemoryBlock typed (type, 4);
    typed.append (body.getData(), body.getSize());
    png.writeIntBigEndian ((int) body.getSize());
    png.write (typed.getData(), typed.getSize());
    png.writeIntBigEndian ((int) crc32Of (typed));
}

/** A well-formed one-bit grey PNG of side x side blank pixels: a small file for a very large picture. */
juce::MemoryBlock blankPng (int side)
{
    juce::MemoryOutputStream header;
    header.writeIntBigEndian (side);
    header.writeIntBigEndian (side);
    for (int b : { 1, 0, 0, 0, 0 })
        header.writeByte ((char) b);

    juce::MemoryOutputStream pixels;
    {
        juce::GZIPCompressorOutputStream zip (pixels, 9);
        const juce::MemoryBlock row ((size_t) (1 + (side + 7) / 8), true);
        for (int y = 0; y < side; ++y)
            zip.write (row.getData(), row.getSize());
    }

    juce::MemoryOutputStream png;
    png.write ("\x89PNG\r\n\x1a\n", 8);
    writeChunk (png, "IHDR", header.getMemoryBlock());
    writeChunk (png, "IDAT", pixels.getMemoryBlock());
    writeChunk (png, "IEND", {});
    return png.getMemoryBlock();
}
} // namespace

// Pictures come from outside: a small file whose header announces more pixels than any cover has is
// refused before decoding (its decode would hold the shared thread and memory far past the stop
// time-out); pictures up to the limit still decode.
TEST (PictureDecoder, APictureAnnouncingTooManyPixelsIsNotDecoded)
{
    Folder scratch;
    scratch.folder.createDirectory();

    const auto small = scratch.folder.getChildFile ("small.png");
    const auto huge = scratch.folder.getChildFile ("huge.png");
    ASSERT_TRUE (small.replaceWithData (blankPng (64).getData(), blankPng (64).getSize()));
    const auto hugeBytes = blankPng (PictureDecoder::maxPixelSide + 808);
    ASSERT_LT (hugeBytes.getSize(), 1u << 20);
    ASSERT_TRUE (huge.replaceWithData (hugeBytes.getData(), hugeBytes.getSize()));

    const auto decodedSmall = PictureDecoder::decodeFile (small, 0);
    EXPECT_EQ (decodedSmall.getWidth(), 64);
    EXPECT_EQ (decodedSmall.getHeight(), 64);

    EXPECT_FALSE (PictureDecoder::decodeFile (huge, 100).isValid());
}
