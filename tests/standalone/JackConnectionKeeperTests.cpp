// The program's JACK connections across a restart of its device, on a JACK server with the dummy driver that
// the test starts: a device manager set up as the program sets up its own, and a second client that patches
// the program's ports the way a patchbay does.

#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>

#include "standalone/JackConnectionKeeper.h"
#include "standalone/ProgramRunner.h"
#include "support/TestSupport.h"

#include <jack/jack.h>

#include <csignal>
#include <thread>

namespace
{
/** A patchbay: a client with a source and a sink of its own that connects and disconnects any ports. */
class Patchbay
{
public:
    Patchbay()
    {
        client = jack_client_open ("patchbay", JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_port_register (client, "capture", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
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
        const auto name = "patchbay settle " + juce::String (++settled); // a closed name's semaphore lingers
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

juce::BigInteger channels (int bits)
{
    juce::BigInteger mask;
    mask.setRange (0, bits, true);
    return mask;
}
} // namespace

TEST (JackConnectionKeeper, ChangesInAudioSettingsKeepWhatThePatchbayConnected)
{
    const juce::File jackd ("/usr/bin/jackd");
    if (! jackd.existsAsFile())
        GTEST_SKIP() << "jackd (Debian package jackd2) is not installed";

    const auto server = "fervane-keep-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                        + juce::String ((int) getpid());
    setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    ProgramRunner jack ({ jackd.getFullPathName(), "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p",
                          "256", "-C", "2", "-P", "2" });
    ASSERT_TRUE (jack.isRunning()) << jack.getOutput();
    struct ServerStop
    {
        ProgramRunner& server;
        ~ServerStop() { server.stop (SIGTERM); }
    } serverStop { jack };

    std::unique_ptr<Patchbay> patchbay;
    for (int i = 0; i < 100 && (patchbay == nullptr || ! patchbay->isOpen()); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        patchbay = std::make_unique<Patchbay>();
    }
    ASSERT_TRUE (patchbay->isOpen()) << jack.getOutput();

    juce::AudioDeviceManager manager;
    ASSERT_TRUE (JackConnectionKeeper::install (manager));
    // As the program opens its saved device.
    const auto saved = juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                       "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\" "
                                       "audioDeviceBufferSize=\"256\"/>");
    ASSERT_EQ (manager.initialise (2, 2, saved.get(), false), "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");

    const auto clients = patchbay->clientsWithInputs();
    ASSERT_EQ (clients.size(), 1) << clients.joinIntoString (", ");
    const auto own = clients[0] + ":";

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

    const auto expectPatched = [&] (const char* after)
    {
        SCOPED_TRACE (after);
        patchbay->settle();
        EXPECT_EQ (patchbay->connectionsOf (own + "in_1"), patchbay->port ("tone"));
        EXPECT_EQ (patchbay->connectionsOf (own + "in_2"), "");
        EXPECT_EQ (patchbay->connectionsOf (own + "out_1"), patchbay->port ("capture") + ", system:playback_1");
        EXPECT_EQ (patchbay->connectionsOf (own + "out_2"), "system:playback_2");
    };

    // What "Audio & Midi" does: each change re-opens the device (and a new device is a new client).
    const auto reopenWith = [&] (int inputs, int outputs)
    {
        auto changed = manager.getAudioDeviceSetup();
        changed.inputChannels = channels (inputs);
        changed.outputChannels = channels (outputs);
        EXPECT_EQ (manager.setAudioDeviceSetup (changed, true), "");
        pumpMessageLoop (100);
    };

    reopenWith (1, 2);
    patchbay->settle();
    EXPECT_EQ (patchbay->connectionsOf (own + "in_2"), "") << "a channel turned off is unplugged";
    reopenWith (2, 2);
    expectPatched ("input 2 turned off and on again");

    reopenWith (2, 1);
    reopenWith (2, 2);
    expectPatched ("output 2 turned off and on again");

    manager.closeAudioDevice();
    manager.restartLastAudioDevice();
    pumpMessageLoop (100);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    expectPatched ("the device closed and opened again");

    // Another device type chosen and JACK again: a new device, with a new client.
    manager.setCurrentAudioDeviceType ("ALSA", true);
    manager.setCurrentAudioDeviceType ("JACK", true);
    pumpMessageLoop (100);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (manager.getCurrentAudioDevice()->getTypeName(), "JACK");
    expectPatched ("a new device");

    manager.closeAudioDevice();
}
