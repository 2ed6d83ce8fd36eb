#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Keeps the program's JACK port connections when its device restarts. The framework's JACK device drops
    every connection of its client when it closes and, when it opens, connects the enabled channels to the
    device's own ports (the system's capture and playback): a change in "Audio & Midi" would undo what the
    musician patched. With the keeper, each close remembers the connections of the enabled channels' ports,
    and each later open sets those ports back to exactly what was remembered (also none). A channel whose port
    has nothing remembered (the first open, or a channel enabled for the first time) keeps the framework's
    connection to the device's port. The memory lasts as long as the device manager, across devices.
    Message thread. */
namespace JackConnectionKeeper
{
/** Puts the keeper between the manager and its JACK device type. Call before the manager opens a device;
    false (nothing changed) when a device is open or the manager has no JACK type. */
bool install (juce::AudioDeviceManager& manager);
} // namespace JackConnectionKeeper
