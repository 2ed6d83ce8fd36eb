#pragma once

#include "online/API_Adaptor.h"
#include "core/shared/ThreadStop.h"
#include "online/ServiceConnection.h"

/** One download slot: a thread that performs downloads until none waits. Its stream in flight is
    cancelled by a stop request. */
class API_Adaptor::DownloadSlot : public juce::Thread, private juce::Thread::Listener
{
public:
    explicit DownloadSlot (API_Adaptor& c) : juce::Thread ("API download"), client (c) { addListener (this); }

    ~DownloadSlot() override
    {
        stopThreadWithoutKilling (*this, 2000);
        removeListener (this);
    }

    /** Starts job on this slot. Under the client's downloadLock, on a slot that is not busy. */
    void begin (const Request& request)
    {
        // A slot that has just given up its last job may still be returning from run().
        waitForThreadToExit (1000);
        // Copy-assigning a URL trips the sanitizer in the framework's MemoryBlock: assign a copy instead.
        job = Request (request);
        busy = true;
        delivered = false;
        startThread();
    }

    /** Registers the stream in flight (null to clear); false, registering nothing, when a stop was
        asked first (the caller then returns and its stream is gone before a stop could cancel it). */
    bool setStream (ServiceConnection* s)
    {
        const juce::ScopedLock sl (streamLock);
        const bool refused = s != nullptr && threadShouldExit();
        stream = refused ? nullptr : s;
        return ! refused;
    }

    /** Under the client's downloadLock. */
    Request job;
    bool busy = false;
    /** The job's file stands and its reply is stored: the slot is only winding up, and a new request
        for the same file is a new download. */
    bool delivered = false;

    /** Under the client's downloadLock: whether the job is still being fetched. */
    bool isFetching() const { return busy && ! delivered; }

private:
    void run() override
    {
        for (;;)
        {
            Request current;
            {
                const juce::ScopedLock sl (client.downloadLock);
                current = Request (job);
            }

            client.performDownload (current, *this);

            const juce::ScopedLock sl (client.downloadLock);
            if (threadShouldExit() || ! client.takeWaitingDownload (job))
            {
                busy = false;
                return;
            }

            delivered = false;
        }
    }

    void exitSignalSent() override
    {
        const juce::ScopedLock sl (streamLock);
        if (stream != nullptr)
            stream->cancel();
    }

    API_Adaptor& client;
    juce::CriticalSection streamLock;
    ServiceConnection* stream = nullptr;
};
