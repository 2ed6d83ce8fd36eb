// The program's JACK connections across a restart of its device, on a JACK server with the dummy driver that
// the test starts: a device manager set up as the program sets up its own, and a second client that patches
// the program's ports the way a patchbay does.

#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include "core/shared/AudioDeviceState.h"
#include "core/shared/DisplayMessage.h"
#include "standalone/JackConnectionKeeper.h"
#include "standalone/ProgramRunner.h"
#include "support/TestSupport.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{
/** Client names of this process: the client library binds each client's socket under its name alone, not the
    server's, so tests side by side on other servers must not share names. */
juce::String ownClientName (const juce::String& name)
{
    return name + " " + juce::String ((int) getpid());
}

/** A patchbay: a client with a source and a sink of its own that connects and disconnects any ports. */
class Patchbay
{
public:
    Patchbay()
    {
        client = jack_client_open (ownClientName ("patchbay").toRawUTF8(), JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_port_register (client, "capture", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // As any program with ports: the server runs only clients with a process callback, and a client its
        // ports feed would wait for it each cycle until the server gives up (half a second per graph change).
        jack_set_process_callback (
            client, [] (jack_nframes_t, void*) { return 0; }, nullptr);
        jack_activate (client);
    }

    ~Patchbay()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool isOpen() const { return client != nullptr; }

    /** Waits until the server's graph shows every connection change made so far: the server publishes them
        at its next cycle, which a loaded machine holds back, and reads before see the old connections.
        Activating a client returns once the graph has switched. */
    void settle()
    {
        const auto name = ownClientName ("patchbay settle " + juce::String (++settled)); // a closed name lingers
        if (auto* probe = jack_client_open (name.toRawUTF8(), JackNoStartServer, nullptr))
        {
            jack_activate (probe);
            jack_client_close (probe);
        }
    }

    juce::String port (const char* name) const { return juce::String (jack_get_client_name (client)) + ":" + name; }

    /** The clients other than this one that own a port "in_1". */
    juce::StringArray clientsWithInputs() const
    {
        juce::StringArray names;
        for (const auto& name : ports (jack_get_ports (client, ":in_1$", JACK_DEFAULT_AUDIO_TYPE, 0)))
            names.add (name.upToLastOccurrenceOf (":", false, false));
        return names;
    }

    /** The port's connections, sorted and joined by ", ". */
    juce::String connectionsOf (const juce::String& port) const
    {
        auto* handle = jack_port_by_name (client, port.toRawUTF8());
        auto names = handle != nullptr ? ports (jack_port_get_all_connections (client, handle)) : juce::StringArray();
        names.sort (false);
        return names.joinIntoString (", ");
    }

    bool connect (const juce::String& source, const juce::String& destination)
    {
        return jack_connect (client, source.toRawUTF8(), destination.toRawUTF8()) == 0;
    }
    bool disconnect (const juce::String& source, const juce::String& destination)
    {
        return jack_disconnect (client, source.toRawUTF8(), destination.toRawUTF8()) == 0;
    }

private:
    static juce::StringArray ports (const char** names)
    {
        juce::StringArray result;
        if (names != nullptr)
        {
            for (auto** name = names; *name != nullptr; ++name)
                result.add (juce::String::fromUTF8 (*name));
            jack_free (names);
        }
        return result;
    }

    jack_client_t* client = nullptr;
    int settled = 0;
};

/** A client that takes its time over each cycle, as clients do on a busy machine. The server publishes a
    connection change only when a cycle's graph has finished, so while it holds, a connection made shows as made
    only up to a cycle later: a reading taken right after making it sees the port as it was. */
class SlowClient
{
public:
    explicit SlowClient (int cycleMs) : holdMs (cycleMs)
    {
        client = jack_client_open (ownClientName ("slow").toRawUTF8(), JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        jack_set_process_callback (
            client,
            [] (jack_nframes_t, void* self)
            {
                std::this_thread::sleep_for (
                    std::chrono::milliseconds (static_cast<SlowClient*> (self)->holdMs.load()));
                return 0;
            },
            this);
        jack_activate (client);
    }

    ~SlowClient()
    {
        holdMs = 0;
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool isOpen() const { return client != nullptr; }

private:
    jack_client_t* client = nullptr;
    std::atomic<int> holdMs;
};

/** How many channels the device's audio callback is handed, and whether that is what the device reported when
    the callback was prepared (a player sizes its buffers by it). */
struct ChannelCounter : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const* inputData, int numInputChannels,
                                           float* const* outputData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        inputs = numInputChannels;
        outputs = numOutputChannels;
        if (numInputChannels != preparedInputs || numOutputChannels != preparedOutputs)
            ++unprepared;
        for (int i = 0; i < numInputChannels; ++i)
            if (inputData[i] == nullptr)
                ++unprepared;
        for (int i = 0; i < numOutputChannels; ++i)
        {
            if (outputData[i] == nullptr)
                ++unprepared;
            else
                std::fill (outputData[i], outputData[i] + numSamples, 0.0f);
        }
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        preparedInputs = device->getActiveInputChannels().countNumberOfSetBits();
        preparedOutputs = device->getActiveOutputChannels().countNumberOfSetBits();
    }
    void audioDeviceStopped() override {}

    std::atomic<int> inputs { 0 }, outputs { 0 }, preparedInputs { -1 }, preparedOutputs { -1 }, unprepared { 0 };
};

juce::BigInteger channels (int bits)
{
    juce::BigInteger mask;
    mask.setRange (0, bits, true);
    return mask;
}

const juce::File jackd ("/usr/bin/jackd");

/** A JACK server of the test's own, the patchbay on it and a device manager set up as the program sets up
    its own, its saved JACK device open and patched by the musician. */
struct PatchedDevice
{
    ~PatchedDevice()
    {
        manager.closeAudioDevice();
        patchbay.reset();
        if (jack == nullptr)
            return;
        jack->stop (SIGTERM);
        if (::testing::Test::HasFailure())
            std::cerr << "The JACK server said:\n" << jack->getOutput() << "\n";
    }

    void start()
    {
        const auto server = "fervane-keep-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                            + juce::String ((int) getpid());
        setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
        jack = std::make_unique<ProgramRunner> (juce::StringArray { jackd.getFullPathName(), "--no-realtime", "-n",
                                                                    server, "-d", "dummy", "-r", "48000", "-p", "256",
                                                                    "-C", "2", "-P", "2" });
        ASSERT_TRUE (jack->isRunning()) << jack->getOutput();

        for (int i = 0; i < 300 && (patchbay == nullptr || ! patchbay->isOpen()); ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            patchbay = std::make_unique<Patchbay>();
        }
        ASSERT_TRUE (patchbay->isOpen()) << jack->getOutput();

        ASSERT_TRUE (JackConnectionKeeper::install (manager));
        // As the program opens its saved device.
        const auto saved = juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                           "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\" "
                                           "audioDeviceBufferSize=\"256\"/>");
        ASSERT_EQ (manager.initialise (2, 2, saved.get(), false), "") << jack->getOutput();
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");

        const auto clients = patchbay->clientsWithInputs();
        ASSERT_EQ (clients.size(), 1) << clients.joinIntoString (", ");
        own = clients[0] + ":";

        // The first start connects to the system's ports.
        patchbay->settle();
        EXPECT_EQ (patchbay->connectionsOf (own + "in_1"), "system:capture_1");
        EXPECT_EQ (patchbay->connectionsOf (own + "out_2"), "system:playback_2");

        // The musician patches: the patchbay's tone into input 1, nothing into input 2, output 1 into the
        // patchbay's capture and also to the system; output 2 stays on the system.
        ASSERT_TRUE (patchbay->disconnect ("system:capture_1", own + "in_1"));
        ASSERT_TRUE (patchbay->disconnect ("system:capture_2", own + "in_2"));
        ASSERT_TRUE (patchbay->connect (patchbay->port ("tone"), own + "in_1"));
        ASSERT_TRUE (patchbay->connect (own + "out_1", patchbay->port ("capture")));
        pumpMessageLoop (100);
    }

    void expectPatched (const char* after)
    {
        SCOPED_TRACE (after);
        const juce::StringArray ports { "in_1", "in_2", "out_1", "out_2" };
        const juce::StringArray patched { patchbay->port ("tone"), "",
                                          patchbay->port ("capture") + ", system:playback_1", "system:playback_2" };
        // On a loaded machine the server can publish the device's new connections cycles after the change
        // returned (a settle's activation gives up waiting for them): read until they are there, or 30 s.
        juce::StringArray seen;
        for (const auto end = juce::Time::getMillisecondCounter() + 30000;;)
        {
            patchbay->settle();
            seen.clear();
            for (const auto& port : ports)
                seen.add (patchbay->connectionsOf (own + port));
            if (seen == patched || juce::Time::getMillisecondCounter() > end)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        for (int i = 0; i < ports.size(); ++i)
            EXPECT_EQ (seen[i], patched[i]) << ports[i];
    }

    /** What "Audio & Midi" does: each change re-opens the device. */
    void reopenWith (int inputs, int outputs)
    {
        askFor (inputs, outputs);
        pumpMessageLoop (100);
    }

    /** The change alone, no message handled after it. */
    void askFor (int inputs, int outputs)
    {
        auto changed = manager.getAudioDeviceSetup();
        changed.inputChannels = channels (inputs);
        changed.outputChannels = channels (outputs);
        changed.useDefaultInputChannels = changed.useDefaultOutputChannels = false;
        EXPECT_EQ (manager.setAudioDeviceSetup (changed, true), "");
    }

    std::unique_ptr<ProgramRunner> jack;
    std::unique_ptr<Patchbay> patchbay;
    juce::AudioDeviceManager manager;
    juce::String own; // the device's client, "name:"
};

/** The toasts and log lines raised while it lives. */
struct Notices : private juce::Logger
{
    Notices()
    {
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { toasts.add (text); });
        juce::Logger::setCurrentLogger (this);
    }
    ~Notices() override
    {
        juce::Logger::setCurrentLogger (nullptr);
        setDisplayMessageSink (previousSink);
    }

    void logMessage (const juce::String& message) override { log << message << "\n"; }

    juce::StringArray toasts;
    juce::String log;
    DisplayMessageSink previousSink;
};
} // namespace

TEST (JackConnectionKeeper, ChangesInAudioSettingsKeepWhatThePatchbayConnected)
{
    if (! jackd.existsAsFile())
        GTEST_SKIP() << "jackd (Debian package jackd2) is not installed";

    PatchedDevice device;
    ASSERT_NO_FATAL_FAILURE (device.start());
    Notices notices;
    auto& patchbay = *device.patchbay;
    const auto& own = device.own;

    device.reopenWith (1, 2);
    patchbay.settle();
    EXPECT_EQ (patchbay.connectionsOf (own + "in_2"), "") << "a channel turned off is unplugged";
    device.reopenWith (2, 2);
    device.expectPatched ("input 2 turned off and on again");

    device.reopenWith (2, 1);
    device.reopenWith (2, 2);
    device.expectPatched ("output 2 turned off and on again");

    auto& manager = device.manager;
    manager.closeAudioDevice();
    manager.restartLastAudioDevice();
    pumpMessageLoop (100);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    device.expectPatched ("the device closed and opened again");

    // Another device type chosen and JACK again: a new device, with a new client.
    manager.setCurrentAudioDeviceType ("ALSA", true);
    manager.setCurrentAudioDeviceType ("JACK", true);
    pumpMessageLoop (100);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");
    device.expectPatched ("a new device");

    EXPECT_TRUE (notices.toasts.isEmpty()) << notices.toasts.joinIntoString ("\n") << "\n" << notices.log;
}

TEST (JackConnectionKeeper, AClientOfItsOwnThatWillNotOpenIsTriedAgainThenReported)
{
    if (! jackd.existsAsFile())
        GTEST_SKIP() << "jackd (Debian package jackd2) is not installed";

    PatchedDevice device;
    ASSERT_NO_FATAL_FAILURE (device.start());

    // The keeper opens a client of its own to read the connections before the device re-opens, and another
    // to set them back after and read which channels are on.
    struct Case
    {
        const char* what;
        int failuresBeforeEachOpen;
        bool kept;
    };
    for (const auto& test : { Case { "each open at the last try", JackConnectionKeeper::clientOpenAttempts - 1, true },
                              Case { "no open at all", 1000, false } })
    {
        SCOPED_TRACE (test.what);
        device.reopenWith (2, 1); // the manager re-opens its device only for a set-up it does not have
        int tries = 0;
        const auto previous = JackConnectionKeeper::setClientOpenerForTesting (
            [&] (const char* name) -> jack_client_t*
            {
                if (tries++ % (test.failuresBeforeEachOpen + 1) < test.failuresBeforeEachOpen)
                    return nullptr;
                return jack_client_open (name, JackNoStartServer, nullptr);
            });

        Notices notices;
        device.reopenWith (2, 2);
        JackConnectionKeeper::setClientOpenerForTesting (previous);

        EXPECT_EQ (tries, 2 * JackConnectionKeeper::clientOpenAttempts);
        if (test.kept)
        {
            device.expectPatched ("a settings change");
            EXPECT_TRUE (notices.toasts.isEmpty()) << notices.toasts.joinIntoString ("\n");
        }
        else
        {
            EXPECT_EQ (notices.toasts.joinIntoString ("\n"), JackConnectionKeeper::notKeptMessage);
            EXPECT_TRUE (notices.log.contains ("did not open")) << notices.log;
        }
    }
}

TEST (JackConnectionKeeper, NoChannelIsLostWhenTheServerShowsNewConnectionsLate)
{
    if (! jackd.existsAsFile())
        GTEST_SKIP() << "jackd (Debian package jackd2) is not installed";

    PatchedDevice device;
    ASSERT_NO_FATAL_FAILURE (device.start());
    auto& manager = device.manager;
    ChannelCounter counter;
    manager.addAudioCallback (&counter);
    SlowClient slow (100);
    ASSERT_TRUE (slow.isOpen());

    // Output 2 is patched to the system and output 1 beyond it: both stay on, in the device's set-up (which the
    // program saves, and a device type chosen again opens with) and in the audio the program is handed.
    // Input 1 is patched, input 2 is unplugged: a port with nothing connected is a channel the device leaves off.
    const auto onChannels = [&] (bool inputs)
    {
        return (inputs ? manager.getAudioDeviceSetup().inputChannels : manager.getAudioDeviceSetup().outputChannels)
            .toString (2)
            .toStdString();
    };
    // A player added right after a step is prepared for the channels the device reports then.
    std::optional<ChannelCounter> late;
    const auto expectEveryPatchedChannelOn = [&] (const char* after)
    {
        SCOPED_TRACE (after);
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return counter.outputs == 2 && counter.inputs == 1; }))
            << counter.outputs << " outputs, " << counter.inputs << " inputs";
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return late->outputs == 2 && late->inputs == 1; }))
            << late->outputs << " outputs, " << late->inputs << " inputs";
        EXPECT_EQ (counter.unprepared, 0);
        EXPECT_EQ (late->unprepared, 0);
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return onChannels (false) == "11" && onChannels (true) == "1"; }))
            << onChannels (false) << " on as outputs, " << onChannels (true) << " on as inputs";
        device.expectPatched (after);
    };
    const auto afresh = [&] { counter.inputs = counter.outputs = -1; };
    // Right when a step returns, before any message: a save or a quit then stores this set-up.
    const auto expectSetUpOnReturn = [&] (const char* after)
    {
        SCOPED_TRACE (after);
        if (late.has_value())
            manager.removeAudioCallback (&*late);
        manager.addAudioCallback (&late.emplace());

        EXPECT_EQ (onChannels (false), "11");
        EXPECT_EQ (onChannels (true), "1");
        EXPECT_EQ (late->preparedOutputs, 2);
        EXPECT_EQ (late->preparedInputs, 1);
        const auto saved = AudioDeviceState::createFromDevice (manager);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceOutChans"), "11");
        EXPECT_EQ (saved->getStringAttribute ("audioDeviceInChans"), "1");
    };

    afresh();
    device.reopenWith (2, 1);
    device.askFor (2, 2);
    expectSetUpOnReturn ("output 2 turned off and on again");
    expectEveryPatchedChannelOn ("output 2 turned off and on again");

    afresh();
    manager.closeAudioDevice();
    manager.restartLastAudioDevice();
    expectSetUpOnReturn ("the device closed and opened again");
    expectEveryPatchedChannelOn ("the device closed and opened again");

    afresh();
    manager.setCurrentAudioDeviceType ("ALSA", true);
    manager.setCurrentAudioDeviceType ("JACK", true);
    expectSetUpOnReturn ("another device type chosen and JACK again");
    expectEveryPatchedChannelOn ("another device type chosen and JACK again");

    manager.removeAudioCallback (&*late);
    manager.removeAudioCallback (&counter);
}
