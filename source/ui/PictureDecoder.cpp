/*
 * Turns picture files into images through a queue that one low-priority thread empties.
 * Request::start queues a job on the message thread, run decodes it outside the lock, and
 * callAsync carries the image back to the message thread, where the request compares serials
 * before calling its owner. The queue is shared by both threads and guarded by a lock; a request's
 * own fields are touched on the message thread.
 */
#include "ui/PictureDecoder.h"

#include "core/shared/ThreadStop.h"

#include <deque>
#include <memory>

/** The shared thread and its queue of decodes, oldest first. */
class PictureDecoder::DecoderThread : public juce::Thread
{
public:
    struct Job
    {
        // Compared in remove but never dereferenced; delivery goes through the weak owner, because
        // the request may be gone by then.
        const PictureDecoder::Request* key = nullptr;
        juce::WeakReference<PictureDecoder::Request> owner;
        juce::uint32 serial = 0;
        juce::File file;
        int maxSide = 0;
    };

    DecoderThread() : juce::Thread ("Picture Decoder") {}
    ~DecoderThread() override { stop(); }

    void add (Job job)
    {
        {
            const juce::ScopedLock sl (lock);
            jobs.push_back (std::move (job));
        }
        wake.signal();
    }

    void remove (const PictureDecoder::Request* key)
    {
        const juce::ScopedLock sl (lock);

        for (auto it = jobs.begin(); it != jobs.end();)
            it = it->key == key ? jobs.erase (it) : std::next (it);
    }

    void stop()
    {
        // The flag must be set before the signal: woken first, the thread could find no job and no
        // exit request and go back to its endless wait.
        signalThreadShouldExit();
        wake.signal();
        stopThreadWithoutKilling (*this, 2000);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            Job job;
            bool found = false;
            {
                const juce::ScopedLock sl (lock);

                if (! jobs.empty())
                {
                    job = std::move (jobs.front());
                    jobs.pop_front();
                    found = true;
                }
            }

            if (! found)
            {
                // The event stays signalled until a wait consumes it, so a job added between the
                // empty check and this wait is not missed.
                wake.wait (-1);
                continue;
            }

            const auto picture = PictureDecoder::decodeFile (job.file, job.maxSide);

            if (threadShouldExit())
                break;

            juce::MessageManager::callAsync (
                [owner = std::move (job.owner), serial = job.serial, picture]
                {
                    // Runs on the message thread, where requests are also cancelled and destroyed,
                    // so the request cannot vanish between this test and the delivery.
                    if (auto* request = owner.get())
                        PictureDecoder::deliver (*request, serial, picture);
                });
        }
    }

private:
    juce::CriticalSection lock;
    std::deque<Job> jobs;
    juce::WaitableEvent wake;
};

namespace
{
using DecoderThread = PictureDecoder::DecoderThread;

/** The running thread, touched only on the message thread. */
std::unique_ptr<DecoderThread>& runningThread()
{
    static std::unique_ptr<DecoderThread> thread;
    return thread;
}

/** Stops and deletes the thread when the framework shuts down (a later decode starts it again). */
struct DecoderShutdown : juce::DeletedAtShutdown
{
    ~DecoderShutdown() override
    {
        if (auto& thread = runningThread())
        {
            thread->stop();
            thread.reset();
        }
    }
};

DecoderThread& decoderThread()
{
    auto& thread = runningThread();

    if (thread == nullptr)
    {
        thread = std::make_unique<DecoderThread>();
        thread->startThread (juce::Thread::Priority::low);
        // Not a leak: the object registers itself with the framework, which deletes it at
        // shutdown. One is made for each thread created.
        new DecoderShutdown();
    }

    return *thread;
}
} // namespace

//==============================================================================
PictureDecoder::Request::~Request()
{
    // Takes the waiting job out while its key still names this object; a later request could be
    // given the same address.
    cancel();
}

void PictureDecoder::Request::start (const juce::File& fileToDecode, Callback done, int maxSide)
{
    JUCE_ASSERT_MESSAGE_THREAD
    cancel();
    file = fileToDecode;
    callback = std::move (done);
    pending = true;
    decoderThread().add ({ this, this, ++serial, file, maxSide });
}

void PictureDecoder::Request::cancel()
{
    if (! pending)
        return;

    pending = false;
    // Makes a decode already running, or a result already posted, stale. A start uses serial 1;
    // restarting while it is pending cancels to 2 and queues 3, so the result carrying 1 is
    // dropped.
    ++serial;
    callback = nullptr;

    // Asks for the thread without creating one, so cancelling does not start a decoder.
    if (auto& thread = runningThread())
        thread->remove (this);
}

void PictureDecoder::Request::deliver (juce::uint32 serialDone, const juce::Image& picture)
{
    if (! pending || serialDone != serial)
        return;

    // All state is settled before the callback runs, since it may start this request again or
    // delete it; no member may be touched after the call.
    pending = false;
    const auto done = std::move (callback);
    callback = nullptr;

    if (done)
        done (picture);
}

//==============================================================================
void PictureDecoder::deliver (Request& request, juce::uint32 serial, const juce::Image& picture)
{
    request.deliver (serial, picture);
}

bool PictureDecoder::isDecoderThread()
{
    auto* current = juce::Thread::getCurrentThread();
    // The name must stay equal to the one DecoderThread's constructor passes. Threads not made by
    // the framework give null here.
    return current != nullptr && current->getThreadName() == "Picture Decoder";
}

juce::Rectangle<int> PictureDecoder::announcedSize (const juce::MemoryBlock& data)
{
    const auto* b = static_cast<const juce::uint8*> (data.getData());
    const auto n = data.getSize();
    const auto be16 = [b] (size_t i) { return (int) ((b[i] << 8) | b[i + 1]); };
    const auto be32 = [b] (size_t i)
    {
        return (juce::int64) (((juce::uint32) b[i] << 24) | ((juce::uint32) b[i + 1] << 16)
                              | ((juce::uint32) b[i + 2] << 8) | b[i + 3]);
    };

    // PNG stores big-endian 32-bit sizes; capping them at 2^30 keeps the conversion to int
    // positive, so an enormous value still fails the maxPixelSide test.
    if (n >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return { 0, 0, (int) juce::jmin (be32 (16), (juce::int64) 1 << 30),
                 (int) juce::jmin (be32 (20), (juce::int64) 1 << 30) };

    if (n >= 10 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        return { 0, 0, b[6] | (b[7] << 8), b[8] | (b[9] << 8) };

    if (n >= 4 && b[0] == 0xff && b[1] == 0xd8)
    {
        size_t i = 2;
        // Walks the JPEG segments up to the frame header, which holds the height before the width.
        // The bound covers the furthest byte read, i + 8.
        while (i + 9 < n)
        {
            if (b[i] != 0xff)
                return {};
            const auto marker = b[i + 1];
            if (marker == 0xff)
            {
                ++i;
                continue;
            }
            const auto length = (size_t) be16 (i + 2);
            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8
                                      && marker != 0xcc;
            if (startOfFrame)
                return { 0, 0, be16 (i + 7), be16 (i + 5) };
            if (length < 2)
                return {};
            // The length counts its own two bytes but not the marker's two: a segment at 2 with
            // length 16 is followed by one at 20. That is also why a length below 2 is rejected.
            i += 2 + length;
        }
    }
    return {};
}

juce::Image PictureDecoder::decodeFile (const juce::File& file, int maxSide)
{
    // Pictures come from the service: a file larger than any cover, or one whose header announces
    // more pixels than any cover has, is not decoded at all.
    juce::MemoryBlock data;

    if (! file.existsAsFile() || file.getSize() > maxFileBytes || ! file.loadFileAsData (data))
        return {};

    // Checked before decoding because memory follows the pixels, not the file's length: 8192 x
    // 8192 at 4 bytes each is 256 MiB. An unrecognised header gives an empty size and is refused
    // too.
    if (const auto announced = announcedSize (data);
        announced.isEmpty() || announced.getWidth() > maxPixelSide || announced.getHeight() > maxPixelSide)
        return {};

    auto picture = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    const int longer = juce::jmax (picture.getWidth(), picture.getHeight());

    if (picture.isValid() && maxSide > 0 && longer > maxSide)
    {
        const auto s = (double) maxSide / (double) longer;
        // 1000 x 400 with maxSide 250 gives s = 0.25 and 250 x 100. The minimum of 1 matters for
        // thin pictures: 4000 x 3 at maxSide 100 would otherwise round to height 0.
        picture = picture.rescaled (juce::jmax (1, juce::roundToInt (picture.getWidth() * s)),
                                    juce::jmax (1, juce::roundToInt (picture.getHeight() * s)),
                                    juce::Graphics::mediumResamplingQuality);
    }

    return picture;
}
