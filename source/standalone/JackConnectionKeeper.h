#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

struct _jack_client; // jack_client_t: the JACK headers stay out of the program's other files

/** Keeps the program's JACK port connections when its device restarts. The framework's JACK device drops
    every connection of its client when it closes and, when it opens, connects the enabled channels to the
    device's own ports (the system's capture and playback): a change in "Audio & Midi" would undo what the
    musician patched. With the keeper, each close remembers the connections of the enabled channels' ports,
    and each later open sets those ports back to exactly what was remembered (also none). A channel whose port
    has nothing remembered (the first open, or a channel enabled for the first time) keeps the framework's
    connection to the device's port. The memory lasts as long as the device manager, across devices.
    Each open ends once the server has published what it connected: the framework's device counts a channel as
    on while its port is connected, and its readings after the open must see the connections. Its own reading
    at the end of the open comes before that: until it reads anew, the device reports the channels whose ports
    the keeper's client sees connected, and hands its audio callback exactly those (silence for an input the
    framework's device does not hand yet), so the manager's set-up, which the program saves, is right when the
    open returns.
    When the connections could not be read or set back (the keeper's own client would not open, or JACK
    refused a connection), a toast asks the musician to check them, and the log says what failed.
    Message thread. */
namespace JackConnectionKeeper
{
/** Puts the keeper between the manager and its JACK device type. Call before the manager opens a device;
    false (nothing changed) when a device is open or the manager has no JACK type. */
bool install (juce::AudioDeviceManager& manager);

/** What the toast says when the musician's connections may not have been kept. */
inline constexpr const char* notKeptMessage =
    "The JACK connections may not be as you patched them: check them in your patchbay";

/** How often the keeper tries to open its own short-lived client before it gives up: libjack's open fails
    now and then when clients come and go (a semaphore the server has not set up or already removed). */
inline constexpr int clientOpenAttempts = 3;

/** Opens a JACK client of that name without starting a server; nullptr when it fails. */
using ClientOpener = std::function<_jack_client*(const char* name)>;

/** For tests: how the keeper opens its own client from now on (an empty function: the JACK library's open).
    Returns the one before. Message thread. */
ClientOpener setClientOpenerForTesting (ClientOpener opener);
} // namespace JackConnectionKeeper
