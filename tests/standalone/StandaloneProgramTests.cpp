// The standalone program as a whole, started as its users start it: on a JACK server with the dummy
// driver that the test starts, under the test display. One tone goes into its input port and what
// comes out of its output port is measured; its window, a second copy beside it, the quit signals and
// the device set-up it stores and restores are looked at too, in groups that each start a server of their own.

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/SharedConstants.h"
#include "core/state/TreeFiles.h"
#include "processors/FervaneProcessor.h"
#include "standalone/ProgramRunner.h"

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <thread>
#include <vector>

#ifndef FERVANE_STANDALONE_PROGRAM
#error the build gives the path of the standalone program
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
const juce::String programName = "Fervane 5";

juce::File settingsFile()
{
    return UserSettingsFolder().getChildFile (programName + ".settings");
}

juce::ValueTree readSettings()
{
    juce::FileInputStream in (settingsFile());
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

/** Writes the user's "Default" preset, which the program loads when it starts playing: the effect
    on, driven hard into its shapers. */
bool writeDrivenDefaultPreset()
{
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    auto* processor = dynamic_cast<InternalPlugin*> (plugin.get());
    if (processor == nullptr)
        return false;

    processor->params[FervaneProcessor::enabledIndex]->setNormalisedValue (1.0f, false);
    processor->params[FervaneProcessor::driveIndex]->setCurrentValue (18.0f, false);
    processor->params[FervaneProcessor::distBIndex]->setNormalisedValue (1.0f, false);
    processor->getMeta().setProperty ("name", "Default", nullptr);

    for (int i = 0; i < 600 && processor->isLoading(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    return processor->savePresetFile();
}

/** Our own JACK client: feeds a sine into the program's inputs and records its first output. Its
    process callback only reads and writes preallocated memory. */
class ToneClient
{
public:
    static constexpr int recordLength = 1 << 17;

    ToneClient()
    {
        client = jack_client_open ("fervane-tone", JackNoStartServer, nullptr);
        if (client == nullptr)
            return;

        recording.resize ((size_t) recordLength, 0.0f);
        tone = jack_port_register (client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        capture = jack_port_register (client, "capture", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, processCallback, this);
        rate = (double) jack_get_sample_rate (client);
        jack_activate (client);
    }

    ~ToneClient()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool isOpen() const { return client != nullptr; }

    /** True when a port of that full name exists. */
    bool hasPort (const juce::String& name) const { return jack_port_by_name (client, name.toRawUTF8()) != nullptr; }

    /** Client names other than the server's and ours that own a port "in_1". */
    juce::StringArray clientsWithInputs() const
    {
        juce::StringArray names;
        if (auto** ports = jack_get_ports (client, ":in_1$", JACK_DEFAULT_AUDIO_TYPE, 0))
        {
            for (auto** p = ports; *p != nullptr; ++p)
                names.add (juce::String::fromUTF8 (*p).upToLastOccurrenceOf (":", false, false));
            jack_free (ports);
        }
        return names;
    }

    /** Connects the tone to the program's inputs and its first output to the capture; a connection that
        already stands counts as made, so a caller can try again until the program's client is active. */
    bool connectTo (const juce::String& programClient)
    {
        const auto own = juce::String (jack_get_client_name (client));
        const auto connect = [this] (const juce::String& from, const juce::String& to)
        {
            const int result = jack_connect (client, from.toRawUTF8(), to.toRawUTF8());
            return result == 0 || result == EEXIST;
        };
        return connect (own + ":tone", programClient + ":in_1") && connect (own + ":tone", programClient + ":in_2")
               && connect (programClient + ":out_1", own + ":capture");
    }

    void startRecording()
    {
        recorded.store (0);
        recordingOn.store (true);
    }
    bool isRecordingFull() const { return recorded.load() >= recordLength; }

    /** The amplitude of the recording's component at frequency (Hz), over length samples from start (a whole
        number of the tone's periods). */
    double amplitudeAt (double frequency, int start, int length) const
    {
        double re = 0.0, im = 0.0;
        for (int i = start; i < start + length; ++i)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frequency * (i - start) / rate;
            re += recording[(size_t) i] * std::cos (phase);
            im += recording[(size_t) i] * std::sin (phase);
        }
        return 2.0 * std::sqrt (re * re + im * im) / length;
    }

    double getRate() const { return rate; }

    static constexpr double toneLevel = 0.25;
    double toneFrequency() const { return rate / 64.0; } // a whole number of periods per 64 samples

private:
    static int processCallback (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<ToneClient*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (self.tone, frames));
        auto* in = static_cast<const float*> (jack_port_get_buffer (self.capture, frames));

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            out[i] = (float) (toneLevel
                              * std::sin (juce::MathConstants<double>::twoPi * (double) (self.phase % 64) / 64.0));
            ++self.phase;
        }

        if (self.recordingOn.load())
        {
            auto position = self.recorded.load();
            for (jack_nframes_t i = 0; i < frames && position < recordLength; ++i)
                self.recording[(size_t) position++] = in[i];
            self.recorded.store (position);
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* tone = nullptr;
    jack_port_t* capture = nullptr;
    double rate = 48000.0;
    std::vector<float> recording;
    std::atomic<int> recorded { 0 };
    std::atomic<bool> recordingOn { false };
    long long phase = 0;
};

/** Waits (polling, for two minutes at most: a loaded machine starts a sanitised program slowly) until
    condition holds. */
template <typename Condition>
bool waitFor (Condition&& condition)
{
    for (int i = 0; i < 1200; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    return condition();
}

/** The device set-up the program restores from "audioDevice": the JACK server's device. */
const char* const jackDeviceSetup = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                    "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\" "
                                    "audioDeviceBufferSize=\"256\"/>";

/** Writes the program's settings with that saved device set-up. */
bool writeSavedDevice (const char* setup)
{
    juce::ValueTree settings (programName);
    settings.setProperty ("audioDevice", setup, nullptr);
    return writeTreeThroughTemporaryFile (settings, settingsFile());
}

/** Each test's own JACK server with the dummy driver, and our tone client on it. The program's starts each
    test makes are its own: a start costs seconds of a loaded machine, so the groups run side by side. */
class StandaloneProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        const juce::File jackd ("/usr/bin/jackd");
        if (! jackd.existsAsFile())
            GTEST_SKIP() << "jackd (Debian package jackd2) is not installed";

        // A server of our own name: tests running at the same time each talk to their own.
        const auto server = "fervane-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                            + juce::String ((int) getpid());
        setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
        setenv ("FERVANE_SERVICE_URL", "http://127.0.0.1:9/", 1);

        jack = std::make_unique<ProgramRunner> (juce::StringArray { jackd.getFullPathName(), "--no-realtime", "-n",
                                                                    server, "-d", "dummy", "-r", "48000", "-p", "256",
                                                                    "-C", "2", "-P", "2" });
        ASSERT_TRUE (jack->isRunning()) << jack->getOutput();
        ASSERT_TRUE (waitFor (
            [&]
            {
                tone = std::make_unique<ToneClient>();
                return tone->isOpen();
            }))
            << jack->getOutput();
    }

    void TearDown() override
    {
        // The server ends by SIGTERM whatever the outcome, after every client (the programs are gone with the
        // test's body): a killed server leaves its entry in JACK's shared registry, which holds only a few
        // servers a machine.
        tone.reset();
        if (jack != nullptr)
            jack->stop (SIGTERM);
    }

    /** True once the program has its JACK client's ports; false when it ended before. */
    bool waitForPorts (ProgramRunner& run)
    {
        return waitFor ([&] { return ! run.isRunning() || tone->hasPort (programName + ":out_1"); }) && run.isRunning();
    }

    bool waitForPortsGone()
    {
        return waitFor ([&] { return ! tone->hasPort (programName + ":out_1"); });
    }

    const juce::StringArray program { FERVANE_STANDALONE_PROGRAM };
    std::unique_ptr<ProgramRunner> jack;
    std::unique_ptr<ToneClient> tone;
};

/** A start with a saved set-up (nullptr: no settings file). */
struct Start
{
    const char* label;
    const char* savedDevice;
};

void PrintTo (const Start& start, std::ostream* out)
{
    *out << start.label;
}

class StandaloneProgramStart : public StandaloneProgram, public testing::WithParamInterface<Start>
{
};
} // namespace

// The program plays the JACK server's device it restores: the tone comes out, bent by the drive of the
// musician's "Default" preset into overtones; its window has the program's name and size, and a second copy
// runs beside it on a JACK client of its own.
TEST_F (StandaloneProgram, PlaysThroughJackWithItsWindowAndASecondCopyBeside)
{
    ASSERT_TRUE (writeDrivenDefaultPreset());
    ASSERT_TRUE (writeSavedDevice (jackDeviceSetup));

    ProgramRunner first (program);
    ASSERT_TRUE (waitForPorts (first)) << first.getOutput();

    // Audio: the tone comes out, bent by the drive into overtones once the preset is loaded.
    // The program's ports stand before its client is active, and an inactive client's ports cannot be connected.
    ASSERT_TRUE (waitFor ([&] { return tone->connectTo (programName); }));
    double fundamental = 0.0, thirdHarmonic = 0.0, betweenHarmonics = 0.0;
    // The preset loads in the background after the first prepare, slowly on a loaded machine. A loaded machine
    // also makes the server's cycles late, and each late cycle is a dropout in the recording: the recording is
    // looked at in short stretches (a whole number of periods of each frequency measured), and one stretch
    // without a dropout is enough. Until one shows the overtone, a recording is taken again.
    constexpr int stretch = 4096;
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    bool clean = false;
    while (! clean && juce::Time::getMillisecondCounter() < deadline)
    {
        tone->startRecording();
        ASSERT_TRUE (waitFor ([&] { return tone->isRecordingFull(); }));
        for (int start = 0; ! clean && start + stretch <= ToneClient::recordLength; start += stretch)
        {
            fundamental = tone->amplitudeAt (tone->toneFrequency(), start, stretch);
            thirdHarmonic = tone->amplitudeAt (3.0 * tone->toneFrequency(), start, stretch);
            betweenHarmonics = tone->amplitudeAt (2.5 * tone->toneFrequency(), start, stretch);
            clean = thirdHarmonic > 0.001 * fundamental && thirdHarmonic > 100.0 * betweenHarmonics;
        }
    }
    EXPECT_GT (fundamental, 0.01) << "the tone did not come out";
    EXPECT_GT (thirdHarmonic, 0.001 * fundamental)
        << "no overtone: fundamental " << fundamental << ", third " << thirdHarmonic;
    EXPECT_GT (thirdHarmonic, 100.0 * betweenHarmonics)
        << "not a clean overtone: between harmonics " << betweenHarmonics;

    // The window: at least 500 x 200, named after the program, owned by its process.
    unsigned long window = 0;
    ASSERT_TRUE (waitFor ([&] { return (window = findTopLevelWindow (programName, first.getProcessId())) != 0; }));
    const auto size = windowSize (window);
    EXPECT_GE (size.getWidth(), 500);
    EXPECT_GE (size.getHeight(), 200);
    saveWindowPicture (window, "standalone_program.png");

    // A second copy runs beside the first, on a JACK client of its own.
    ProgramRunner second (program);
    ASSERT_TRUE (waitFor ([&] { return ! second.isRunning() || tone->clientsWithInputs().size() >= 2; }))
        << second.getOutput();
    EXPECT_TRUE (second.isRunning()) << second.getOutput();
    EXPECT_TRUE (first.isRunning());
}

// Each quit signal ends the program the way its close button does: cleanly, the device stored; the next start
// restores the stored device.
TEST_F (StandaloneProgram, EachQuitSignalStoresItsDeviceAndTheNextStartRestoresIt)
{
    ASSERT_TRUE (writeSavedDevice (jackDeviceSetup));

    for (int signal : { SIGHUP, SIGTERM })
    {
        SCOPED_TRACE (signal);
        // The first start restores the device written above, the second the one the first quit stored.
        ProgramRunner run (program);
        ASSERT_TRUE (waitForPorts (run)) << run.getOutput();

        ASSERT_TRUE (settingsFile().deleteFile());
        EXPECT_EQ (run.stop (signal), 0) << run.getOutput();
        EXPECT_FALSE (run.getOutput().contains ("Leaked objects detected")) << run.getOutput();

        const auto stored = juce::parseXML (readSettings().getProperty ("audioDevice").toString());
        ASSERT_NE (stored, nullptr) << "\"audioDevice\" was not written";
        EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
        ASSERT_TRUE (waitForPortsGone());
    }

    // The next start restores the stored device.
    {
        ProgramRunner third (program);
        EXPECT_TRUE (waitFor ([&] { return ! third.isRunning() || tone->hasPort (programName + ":out_1"); }));
        EXPECT_TRUE (tone->hasPort (programName + ":out_1")) << third.getOutput();
        EXPECT_EQ (third.stop (SIGINT), 0) << third.getOutput();
    }
    ASSERT_TRUE (waitForPortsGone());
}

// A favourite in the settings is still there after two restarts with the window open: the window's row of
// slots, built before the settings reach the program, never writes its empty slots over the stored ones.
TEST_F (StandaloneProgram, AStoredFavouriteSurvivesRestartsWithTheWindowOpen)
{
    const juce::String favourite = "Warm Drive";
    juce::ValueTree seeded (programName);
    seeded.setProperty ("audioDevice", jackDeviceSetup, nullptr);
    seeded.setProperty ("favorite0", favourite, nullptr);
    ASSERT_TRUE (writeTreeThroughTemporaryFile (seeded, settingsFile()));

    // A start counts once its settings reached the program before the quit: only then does its processor write
    // "pluginName" (taken out before each start), and only then could its closed window write over the slots.
    // A quit that came first is followed by another start.
    int restarts = 0;
    for (int start = 0; start < 6 && restarts < 2; ++start)
    {
        SCOPED_TRACE ("start " + juce::String (start));
        auto before = readSettings();
        before.removeProperty ("pluginName", nullptr);
        ASSERT_TRUE (writeTreeThroughTemporaryFile (before, settingsFile()));

        ProgramRunner run (program);
        ASSERT_TRUE (waitForPorts (run)) << run.getOutput();
        ASSERT_TRUE (waitFor ([&] { return findTopLevelWindow (programName, run.getProcessId()) != 0; }))
            << run.getOutput();
        EXPECT_EQ (run.stop (SIGTERM), 0) << run.getOutput();

        const auto after = readSettings();
        EXPECT_EQ (after["favorite0"].toString(), favourite);
        if (after.hasProperty ("pluginName"))
            ++restarts;
        ASSERT_TRUE (waitForPortsGone());
    }
    EXPECT_EQ (restarts, 2) << "the settings did not reach the program before its quit";
}

// Started afresh (no settings), and with a saved set-up that is hostile (which is logged and not used; the
// reader's own test has the whole table), the program chooses the JACK server's device by itself, plays, and
// keeps that choice on quit.
TEST_P (StandaloneProgramStart, ChoosesTheJackDeviceByItselfAndKeepsItOnQuit)
{
    const auto start = GetParam();
    if (start.savedDevice == nullptr)
        ASSERT_TRUE (! settingsFile().existsAsFile() || settingsFile().deleteFile());
    else
        ASSERT_TRUE (writeSavedDevice (start.savedDevice));

    ProgramRunner run (program);
    ASSERT_TRUE (waitForPorts (run)) << run.getOutput();

    EXPECT_EQ (run.stop (SIGTERM), 0) << run.getOutput();
    if (start.savedDevice != nullptr)
    {
        EXPECT_TRUE (run.getOutput().contains ("The saved audio device set-up is not used")) << run.getOutput();
    }

    const auto saved = readSettings().getProperty ("audioDevice").toString();
    const auto stored = parseXmlBytes (saved.toRawUTF8(), saved.getNumBytesAsUTF8());
    ASSERT_NE (stored, nullptr) << "\"audioDevice\" was not written: " << saved;
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), "system");
    EXPECT_EQ (stored->getDoubleAttribute ("audioDeviceRate"), 48000.0);
    EXPECT_EQ (stored->getChildByName ("PLUGIN"), nullptr);
    ASSERT_TRUE (waitForPortsGone());
}

INSTANTIATE_TEST_SUITE_P (
    , StandaloneProgramStart,
    testing::Values (Start { "Fresh", nullptr },
                     Start { "HostileValues",
                             "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                             "audioDeviceRate=\"1e300\" audioDeviceBufferSize=\"-4\"><MIDIINPUT name=\"x\"/>"
                             "<PLUGIN file=\"/tmp/x.so\"/></DEVICESETUP>" }),
    [] (const testing::TestParamInfo<Start>& info) { return std::string (info.param.label); });
