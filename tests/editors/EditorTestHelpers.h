/*
 * Listens to a processor for as long as the object lives and keeps each gesture begin and end as
 * text, such as "begin 3", in order of arrival. A mutex guards the list, so callbacks and the
 * reader may be on different threads.
 */
#pragma once

#include <mutex>

#include <juce_audio_processors/juce_audio_processors.h>

/** Records the host gestures a processor reports, by parameter index. */
struct GestureLog : juce::AudioProcessorListener
{
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        const std::lock_guard<std::mutex> g (lock);
        events.add ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        const std::lock_guard<std::mutex> g (lock);
        events.add ("end " + juce::String (index));
    }

    /* Copies and clears under one lock, so an event arriving meanwhile lands in the next batch and
       is not lost. */
    juce::StringArray take()
    {
        const std::lock_guard<std::mutex> g (lock);
        auto copy = events;
        events.clear();
        return copy;
    }

    /* Held by reference: the processor has to outlive the log, whose destructor still calls it. */
    juce::AudioProcessor& processor;
    std::mutex lock;
    juce::StringArray events;
};
