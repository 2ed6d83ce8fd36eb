#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The deliverables' processor: a new FervaneProcessor, marked as master, with its parameters registered;
    the caller owns it. The framework's entry createPluginFilter (each deliverable's targets/PluginEntry.cpp)
    returns it once the hooks are installed. Any thread: off the message thread it holds the message
    manager's lock while it builds. */
juce::AudioProcessor* createMasterProcessor();
