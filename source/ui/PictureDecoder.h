#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  Decodes picture files on one background thread shared by the whole process, "Picture Decoder", so
    that no picture is decoded or rescaled on the message thread while lists scroll. An owner holds a
    PictureDecoder::Request and starts decodes through it; the picture reaches the message thread through a
    weak reference to the request, so it arrives only while the request exists and only for its latest start.
    Deleting, cancelling or restarting a request takes its waiting decode out of the queue; a decode already
    running finishes and its picture is thrown away. The thread starts with the first decode and stops
    (within its 2 s time-out) when the framework shuts down.
*/
class PictureDecoder
{
public:
    /** One owner's decodes. Message thread. */
    class Request
    {
    public:
        /** Receives the decoded picture, or an invalid image when the file is not a readable picture. */
        using Callback = std::function<void (const juce::Image&)>;

        Request() = default;
        ~Request();

        /** Decodes file on the decoder's thread and calls done on the message thread with the picture,
            reduced (never enlarged) so that its longer side is at most maxSide pixels when maxSide > 0.
            Replaces any decode this request started before. */
        void start (const juce::File& file, Callback done, int maxSide = 0);
        /** Forgets the running decode: its picture is not delivered. */
        void cancel();
        /** True from a start until its picture is delivered or the request is cancelled. */
        bool isPending() const noexcept { return pending; }
        /** The file of the latest start (kept after delivery). */
        const juce::File& getFile() const noexcept { return file; }

    private:
        friend class PictureDecoder;
        void deliver (juce::uint32 serialDone, const juce::Image& picture);

        Callback callback;
        juce::File file;
        juce::uint32 serial = 0;
        bool pending = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Request)
        JUCE_DECLARE_NON_COPYABLE (Request)
    };

    /** True on the decoder's thread (the decode and the reduction run there). */
    static bool isDecoderThread();

    /** Files larger than this are not decoded (delivered as an invalid image). */
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
    /** Pictures whose header announces more pixels than this on a side are not decoded. */
    static constexpr int maxPixelSide = 8192;

    /** The size a PNG, JPEG or GIF header announces, read without decoding; empty when it cannot be read. */
    static juce::Rectangle<int> announcedSize (const juce::MemoryBlock& data);

    /** Reads file as a picture and reduces it as Request::start describes. Any thread. */
    static juce::Image decodeFile (const juce::File& file, int maxSide);

    /** The shared thread (defined with the decoder's code). */
    class DecoderThread;

private:
    static void deliver (Request& request, juce::uint32 serial, const juce::Image& picture);
};
