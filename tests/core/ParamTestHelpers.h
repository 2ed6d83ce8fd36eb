#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/shared/DisplayMessage.h"
#include "core/parameters/MidiParam.h"
#include "core/parameters/ObjectWithParamArray.h"
#include "support/StubProcessor.h"

#include <mutex>
#include <thread>
#include <vector>

/** Records every toast text while alive, with whether it was raised on the message thread. */
class ToastRecorder
{
public:
    struct Entry
    {
        juce::String text;
        bool onMessageThread = false;
    };

    ToastRecorder()
    {
        previous = setDisplayMessageSink (
            [this] (const juce::String& text)
            {
                const std::lock_guard<std::mutex> g (lock);
                entries.push_back ({ text, juce::MessageManager::existsAndIsCurrentThread() });
            });
    }

    ~ToastRecorder() { setDisplayMessageSink (previous); }

    std::vector<Entry> get() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return entries;
    }

    juce::StringArray texts() const
    {
        juce::StringArray t;
        for (const auto& e : get())
            t.add (e.text);
        return t;
    }

private:
    mutable std::mutex lock;
    std::vector<Entry> entries;
    DisplayMessageSink previous;
};

/** A processor that only holds parameters, so they get a host index, and records what a host would see:
    value changes and gesture begins and ends, with the thread they arrived on. */
class HostRecorderProcessor : public StubProcessor, private juce::AudioProcessorListener
{
public:
    struct Event
    {
        juce::String kind; // "value", "begin", "end"
        int index = -1;
        float value = 0.0f;
        bool onMessageThread = false;
    };

    HostRecorderProcessor() { addListener (this); }
    ~HostRecorderProcessor() override { removeListener (this); }

    /** Adds a heap parameter; the processor owns it, as a host-facing proxy is owned. */
    MidiParam* add (MidiParam* p)
    {
        addParameter (p);
        return p;
    }

    std::vector<Event> events() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return recorded;
    }

    juce::StringArray kinds() const
    {
        juce::StringArray k;
        for (const auto& e : events())
            if (e.kind != "value")
                k.add (e.kind);
        return k;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> g (lock);
        recorded.clear();
    }

    const juce::String getName() const override { return "HostRecorder"; }

private:
    void record (const juce::String& kind, int index, float value)
    {
        const std::lock_guard<std::mutex> g (lock);
        recorded.push_back ({ kind, index, value, juce::MessageManager::existsAndIsCurrentThread() });
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        record ("value", index, value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        record ("begin", index, 0.0f);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        record ("end", index, 0.0f);
    }

    mutable std::mutex lock;
    std::vector<Event> recorded;
};

/** Installs one parameter array as the only live master array while alive. The array does not own its
    parameters here (the processors do), so it is emptied before it goes. */
class ScopedMasterArray
{
public:
    ScopedMasterArray()
    {
        ObjectWithParamArray::setMasterArraySource ([this] (const ObjectWithParamArray::ArrayVisitor& visit)
                                                    { visit (array); });
    }

    ~ScopedMasterArray()
    {
        ObjectWithParamArray::setMasterArraySource (nullptr);
        array.params.clear();
    }

    void add (MidiParam* p)
    {
        array.params.add (p);
        ObjectWithParamArray::masterArraysChanged();
    }

    ObjectWithParamArray array;
};

/** Runs a function on a separate thread (standing in for the audio thread) and waits for it. */
template <typename Fn>
void runOnOtherThread (Fn&& fn)
{
    std::thread t (std::forward<Fn> (fn));
    t.join();
}

/** Restores the process-wide gesture gate when it goes. */
struct ScopedGestureGate
{
    explicit ScopedGestureGate (bool isSet) { MidiParam::setGestureGate (isSet); }
    ~ScopedGestureGate() { MidiParam::setGestureGate (true); }
};
