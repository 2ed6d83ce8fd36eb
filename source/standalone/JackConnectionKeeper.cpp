#include "standalone/JackConnectionKeeper.h"

#include "core/shared/DisplayMessage.h"
#include "standalone/ChannelMatcher.h"

namespace
{
JackConnectionKeeper::ClientOpener& openerForTesting()
{
    static JackConnectionKeeper::ClientOpener opener;
    return opener;
}
} // namespace

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#include <unistd.h>
#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

namespace
{
/** The JACK library's calls the keeper makes, found in the library the framework loads at run time (the
    program starts without JACK installed). */
struct JackCalls
{
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_port_by_name) portByName = nullptr;
    decltype (&::jack_port_get_all_connections) allConnections = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_disconnect) disconnect = nullptr;
    decltype (&::jack_free) release = nullptr;

    /** The calls, or nullptr when the library or one of them is missing. */
    static const JackCalls* get()
    {
        static const auto calls = load();
        return calls.has_value() ? &*calls : nullptr;
    }

private:
    static std::optional<JackCalls> load()
    {
        auto* library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            library = dlopen ("libjack.so", RTLD_LAZY);
        if (library == nullptr)
            return std::nullopt;

        JackCalls calls;
        const auto find = [library] (auto& call, const char* name)
        {
            call = reinterpret_cast<std::remove_reference_t<decltype (call)>> (dlsym (library, name));
            return call != nullptr;
        };

        if (find (calls.clientOpen, "jack_client_open") && find (calls.clientClose, "jack_client_close")
            && find (calls.activate, "jack_activate") && find (calls.deactivate, "jack_deactivate")
            && find (calls.getPorts, "jack_get_ports") && find (calls.portByName, "jack_port_by_name")
            && find (calls.allConnections, "jack_port_get_all_connections") && find (calls.connect, "jack_connect")
            && find (calls.disconnect, "jack_disconnect") && find (calls.release, "jack_free"))
            return calls;

        return std::nullopt;
    }
};

/** The waits before the second and third try of a JACK client's open, on the message thread: a tenth of a
    second at most. */
constexpr int retryWaitsMs[] = { 20, 80 };
static_assert (std::size (retryWaitsMs) == JackConnectionKeeper::clientOpenAttempts - 1);

/** A short-lived JACK client of our own that looks at and changes connections: the framework's own client
    is out of reach. It has no ports, so patchbays do not list it. */
class PatchSession
{
public:
    /** Without tryAgain a single try, not logged when it fails: whether a server answers at all. */
    explicit PatchSession (bool tryAgain = true)
    {
        if (calls == nullptr)
            return;

        const auto attempts = tryAgain ? JackConnectionKeeper::clientOpenAttempts : 1;
        for (int attempt = 0; attempt < attempts && client == nullptr; ++attempt)
        {
            if (attempt > 0)
                juce::Thread::sleep (retryWaitsMs[attempt - 1]);

            // A name of its own each time: the server removes a closed client's semaphore after the close has
            // returned, and a new client of the same name opening in between finds none and fails.
            static std::atomic<int> sessions { 0 };
            const auto name = "Fervane patch " + juce::String ((int) getpid()) + "-" + juce::String (++sessions);
            const auto& opener = openerForTesting();
            client = opener ? opener (name.toRawUTF8())
                            : calls->clientOpen (name.toRawUTF8(), JackNoStartServer, nullptr);
        }

        if (client == nullptr && tryAgain)
            juce::Logger::writeToLog ("JACK connections: the keeper's own client did not open ("
                                      + juce::String (JackConnectionKeeper::clientOpenAttempts) + " tries)");
    }

    ~PatchSession()
    {
        if (client != nullptr)
            calls->clientClose (client);
    }

    bool isOpen() const noexcept { return client != nullptr; }

    /** Waits until the server's graph has taken every connection change made so far, by anyone. The server
        publishes changes at its next cycle, which a loaded machine can hold back for hundreds of
        milliseconds: reading before would see the connections as they were. Activating a client returns
        once the graph has switched, and one without ports or a process callback does no audio work. False
        when the server gave up waiting. */
    bool settle()
    {
        if (active)
            calls->deactivate (client);
        active = calls->activate (client) == 0;
        return active;
    }

    /** Every port's full name ("client:port"). */
    juce::StringArray allPorts() const { return takeNames (calls->getPorts (client, nullptr, nullptr, 0)); }

    /** The names of the clients that own a port. */
    juce::StringArray clientsWithPorts() const
    {
        juce::StringArray clients;
        for (const auto& port : allPorts())
            clients.addIfNotAlreadyThere (port.upToFirstOccurrenceOf (":", false, false));
        return clients;
    }

    /** The full names of the ports the port is connected to. */
    juce::StringArray connectionsOf (const juce::String& port) const
    {
        auto* handle = calls->portByName (client, port.toRawUTF8());
        return handle != nullptr ? takeNames (calls->allConnections (client, handle)) : juce::StringArray();
    }

    /** False, and a line in the log, when JACK refuses (an existing connection counts as made). */
    bool connect (const juce::String& source, const juce::String& destination) const
    {
        const auto error = calls->connect (client, source.toRawUTF8(), destination.toRawUTF8());
        return error == 0 || error == EEXIST || refused ("connect", source, destination, error);
    }

    bool disconnect (const juce::String& source, const juce::String& destination) const
    {
        const auto error = calls->disconnect (client, source.toRawUTF8(), destination.toRawUTF8());
        return error == 0 || refused ("disconnect", source, destination, error);
    }

private:
    static bool refused (const char* what, const juce::String& source, const juce::String& destination, int error)
    {
        juce::Logger::writeToLog ("JACK connections: could not " + juce::String (what) + " " + source + " and "
                                  + destination + " (error " + juce::String (error) + ")");
        return false;
    }

    juce::StringArray takeNames (const char** names) const
    {
        juce::StringArray result;
        if (names != nullptr)
        {
            for (auto** name = names; *name != nullptr; ++name)
                result.add (juce::String::fromUTF8 (*name));
            calls->release (names);
        }
        return result;
    }

    const JackCalls* calls = JackCalls::get();
    jack_client_t* client = nullptr;
    bool active = false;
};

/** What the keeper remembers across devices. */
struct KeptConnections
{
    /** An own port's name ("in_1", "out_2") -> the full names of the ports it was connected to. */
    std::map<juce::String, juce::StringArray> byPort;
    /** The channels the open device was asked for (the framework names its ports after them: in_1 is input 0). */
    juce::BigInteger inputs, outputs;
    /** A close since the last open could not read the connections: what is remembered may be older. */
    bool unread = false;

    /** A device's channels on (its ports connected) as the framework's device read them at the end of its last
        open, and when it closed. */
    struct Channels
    {
        juce::BigInteger inputs, outputs;
        bool operator== (const Channels& other) const { return inputs == other.inputs && outputs == other.outputs; }
        bool operator!= (const Channels& other) const { return ! (*this == other); }
    };
    std::optional<Channels> onAfterOpen, onAtClose;

    bool isEnabled (const juce::String& port) const
    {
        const auto channel = channelOf (port);
        return channel >= 0 && (isInput (port) ? inputs : outputs)[channel];
    }

    static bool isInput (const juce::String& port) { return port.startsWith ("in_"); }
    static int channelOf (const juce::String& port)
    {
        return port.fromFirstOccurrenceOf ("_", false, false).getIntValue() - 1;
    }
};

/** The framework's JACK device, its connections remembered when it closes and set back when it opens. */
class KeepingDevice final : public juce::AudioIODevice
{
public:
    KeepingDevice (std::unique_ptr<juce::AudioIODevice> device, juce::String client,
                   std::shared_ptr<KeptConnections> memory, int serialNumber)
        : AudioIODevice (device->getName(), device->getTypeName()), inner (std::move (device)),
          clientName (std::move (client)), kept (std::move (memory)), serial (serialNumber)
    {
    }

    ~KeepingDevice() override
    {
        remember();    // the manager deletes its devices without closing them
        inner.reset(); // it tells the matcher it stopped
    }

    juce::AudioIODevice* getInner() const noexcept { return inner.get(); }

    /** Told apart from the type's other devices: a later one may be made at a deleted one's address. */
    int getSerial() const noexcept { return serial; }

    /** The channels the manager first opened this device with; nothing before it opened. */
    const std::optional<KeptConnections::Channels>& getFirstRequest() const noexcept { return requested; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double sampleRate,
                       int bufferSize) override
    {
        // Copies: the manager hands over its own set-up, which it overwrites while the framework's device opens
        // with the channels whose ports JACK shows connected at that moment (not yet all of them, at times).
        const auto wantedInputs = inputs;
        const auto wantedOutputs = outputs;

        if (! requested.has_value())
            requested = KeptConnections::Channels { inputs, outputs };

        remember();
        published.reset();
        auto error = inner->open (wantedInputs, wantedOutputs, sampleRate, bufferSize);
        kept->inputs = wantedInputs;
        kept->outputs = wantedOutputs;
        if (error.isEmpty())
        {
            const auto unread = std::exchange (kept->unread, false);
            std::optional<PatchSession> patch;
            if (clientName.isNotEmpty())
                patch.emplace();
            if (! restore (patch) || unread)
                showDisplayMessage (JackConnectionKeeper::notKeptMessage);
            // The framework's device reads which of its ports are connected right after it connects them,
            // before the server has published the connections (on a busy machine it sees none), and reads again
            // on the message thread when their connections change: those readings come after this open, and
            // with everything it connected published, they see it. The manager takes the channels on as its
            // set-up when this returns (what the program saves): until the framework's device reads again, the
            // device reports the keeper's reading, and the matcher hands the audio callback those channels.
            innerAtOpen = innerChannels();
            if (patch.has_value() && patch->isOpen() && patch->settle())
                if (const auto read = readChannelsOn (*patch); read.has_value() && *read != innerAtOpen)
                    published = read;
            kept->onAfterOpen = channelsOn();
        }
        return error;
    }

    void close() override
    {
        remember();
        inner->close();
        matcher.setTarget (nullptr);
        published.reset();
    }

    juce::StringArray getOutputChannelNames() override { return inner->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return inner->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return inner->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return inner->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return inner->getDefaultBufferSize(); }
    bool isOpen() override { return inner->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback == nullptr)
            return stop();
        if (! inner->isOpen() || (callback == matcher.getTarget() && inner->isPlaying()))
            return;

        inner->stop();
        matcher.setTarget (callback);
        inner->start (&matcher);
    }
    void stop() override
    {
        inner->stop();
        matcher.setTarget (nullptr);
    }
    bool isPlaying() override { return inner->isPlaying(); }
    juce::String getLastError() override { return inner->getLastError(); }
    int getCurrentBufferSizeSamples() override { return inner->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return inner->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return inner->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return channelsOn().outputs; }
    juce::BigInteger getActiveInputChannels() const override { return channelsOn().inputs; }
    int getOutputLatencyInSamples() override { return inner->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return inner->getInputLatencyInSamples(); }
    bool hasControlPanel() const override { return inner->hasControlPanel(); }
    bool showControlPanel() override { return inner->showControlPanel(); }
    bool setAudioPreprocessingEnabled (bool enabled) override { return inner->setAudioPreprocessingEnabled (enabled); }
    int getXRunCount() const noexcept override { return inner->getXRunCount(); }

private:
    /** The own ports' full names among all ports. */
    juce::StringArray ownPorts (const juce::StringArray& all) const
    {
        juce::StringArray own;
        for (const auto& port : all)
            if (port.upToFirstOccurrenceOf (":", false, false) == clientName)
                own.add (port);
        return own;
    }

    /** Notes which channels are on and the connections of the enabled channels' ports while the client is still
        active (closing it drops them). When they cannot be read, the next open says so. */
    void remember()
    {
        if (! inner->isOpen())
            return;

        kept->onAtClose = channelsOn();
        if (clientName.isEmpty())
            return;

        PatchSession session;
        if (! session.isOpen())
        {
            kept->unread = true;
            return;
        }

        session.settle();
        for (const auto& port : ownPorts (session.allPorts()))
        {
            const auto name = port.fromFirstOccurrenceOf (":", false, false);
            if (kept->isEnabled (name))
                kept->byPort[name] = session.connectionsOf (port);
        }
    }

    /** Sets each enabled port with a remembered list back to exactly that list, undoing the framework's
        connections to the device's ports. False when something remembered could not be set back. */
    bool restore (std::optional<PatchSession>& patch)
    {
        if (kept->byPort.empty())
            return true;

        if (! patch.has_value())
        {
            juce::Logger::writeToLog ("JACK connections: the device's client was not found, so its connections "
                                      "are the device's own");
            return false;
        }

        auto& session = *patch;
        if (! session.isOpen())
            return false;

        auto restored = true;

        // The framework's connections to the device's ports were made just now.
        session.settle();
        const auto all = session.allPorts();
        for (const auto& port : ownPorts (all))
        {
            const auto name = port.fromFirstOccurrenceOf (":", false, false);
            const auto remembered = kept->byPort.find (name);
            if (remembered == kept->byPort.end() || ! kept->isEnabled (name))
                continue;

            const auto isInput = KeptConnections::isInput (name);
            const auto now = session.connectionsOf (port);

            for (const auto& other : now)
                if (! remembered->second.contains (other))
                    restored &= isInput ? session.disconnect (other, port) : session.disconnect (port, other);

            // A port that has gone (its program quit) is not the keeper's failure.
            for (const auto& other : remembered->second)
                if (! now.contains (other) && all.contains (other))
                    restored &= isInput ? session.connect (other, port) : session.connect (port, other);
        }
        return restored;
    }

    /** Which channels are on (their ports connected), as the keeper's own client sees them: nothing when the
        ports could not be listed. */
    std::optional<KeptConnections::Channels> readChannelsOn (const PatchSession& session) const
    {
        const auto own = ownPorts (session.allPorts());
        if (own.isEmpty())
            return std::nullopt;

        KeptConnections::Channels on;
        for (const auto& port : own)
        {
            const auto name = port.fromFirstOccurrenceOf (":", false, false);
            const auto channel = KeptConnections::channelOf (name);
            if (channel < 0)
                return std::nullopt;
            if (! session.connectionsOf (port).isEmpty())
                (KeptConnections::isInput (name) ? on.inputs : on.outputs).setBit (channel);
        }
        return on;
    }

    KeptConnections::Channels innerChannels() const
    {
        return { inner->getActiveInputChannels(), inner->getActiveOutputChannels() };
    }

    /** What the device reports: the keeper's reading after the open until the framework's device reads anew,
        then the framework's. Message thread. */
    KeptConnections::Channels channelsOn() const
    {
        if (published.has_value() && innerChannels() != innerAtOpen)
            published.reset();
        return published.value_or (innerChannels());
    }

    ChannelMatcher matcher { *this }; // outlives the framework's device, which calls it until it is deleted
    std::unique_ptr<juce::AudioIODevice> inner;
    KeptConnections::Channels innerAtOpen; // the framework's device's reading at the end of the last open
    // Changed by a const reader: the framework's device reading anew ends it for good.
    mutable std::optional<KeptConnections::Channels> published;
    std::optional<KeptConnections::Channels> requested; // by the manager's first open of this device
    juce::String clientName; // empty: the client was not found, and the device behaves as the framework's
    std::shared_ptr<KeptConnections> kept;
    const int serial;
};

/** The framework's JACK device type, its devices wrapped. */
class KeepingType final : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    KeepingType (std::unique_ptr<juce::AudioIODeviceType> jack, juce::AudioDeviceManager& owner)
        : AudioIODeviceType (jack->getTypeName()), inner (std::move (jack)), manager (owner)
    {
        inner->addListener (this);
    }

    ~KeepingType() override { inner->removeListener (this); }

    /** The framework scans through a client of a fixed name, whose open fails now and then like the device's
        (see createDevice). A server that answers has ports of its own: a scan that found none while one
        answers is tried again. */
    void scanForDevices() override
    {
        for (int attempt = 0;; ++attempt)
        {
            inner->scanForDevices();
            const auto found = ! inner->getDeviceNames (true).isEmpty() || ! inner->getDeviceNames (false).isEmpty();
            if (found || attempt + 1 == JackConnectionKeeper::clientOpenAttempts || ! PatchSession (false).isOpen())
                return;
            juce::Thread::sleep (retryWaitsMs[attempt]);
        }
    }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return inner->getDeviceNames (wantInputNames);
    }
    int getDefaultDeviceIndex (bool forInput) const override { return inner->getDefaultDeviceIndex (forInput); }
    bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (auto* keeping = dynamic_cast<KeepingDevice*> (device))
            device = keeping->getInner();
        return inner->getIndexOfDevice (device, asInput);
    }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // The framework names its client itself ("-01" and so on when the name is taken): the client whose
        // ports appear with the device is the device's. Its open fails now and then: libjack names a client's
        // socket after the client alone, whatever the server, so another process opening or closing a client of
        // that name at that moment takes it (such a device opens to "No JACK client running"). A device whose
        // ports did not appear is made again.
        for (int attempt = 0;; ++attempt)
        {
            const auto before = clientsWithPorts();
            std::unique_ptr<juce::AudioIODevice> device (inner->createDevice (outputName, inputName));
            if (device == nullptr)
                return nullptr;

            const auto after = clientsWithPorts();
            juce::StringArray appeared;
            if (before.has_value() && after.has_value())
                for (const auto& client : *after)
                    if (! before->contains (client))
                        appeared.add (client);

            const auto unknown = ! before.has_value() || ! after.has_value();
            if (! appeared.isEmpty() || unknown || attempt + 1 == JackConnectionKeeper::clientOpenAttempts)
            {
                auto* created = new KeepingDevice (
                    std::move (device), appeared.size() == 1 ? appeared[0] : juce::String(), kept, ++devicesMade);
                setChannelsOnceOpened (created);
                return created;
            }

            device.reset();
            juce::Thread::sleep (retryWaitsMs[attempt]);
        }
    }

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    /** The manager keeps each device type's set-up as its device's channels read right after the open, and a
        device of the type chosen again opens with that (with no channel on, it does not open at all). The
        framework's device reads them before the server has published its connections, so on a busy machine
        that set-up lacks channels, and the device's later reading comes too late for it. The device reports the
        keeper's reading instead, except after an open the keeper could not read (its client did not open, or
        the server gave up waiting). For that: when the new device was asked for exactly that stale reading (or
        not opened), the manager sets it, once the manager is done, to the channels the last device had on when
        it closed: the manager's set-up and the device agree. */
    void setChannelsOnceOpened (KeepingDevice* created)
    {
        const auto stale = kept->onAfterOpen;
        const auto had = kept->onAtClose;
        if (! stale.has_value() || ! had.has_value() || *stale == *had)
            return;

        juce::MessageManager::callAsync (
            [self = juce::WeakReference<KeepingType> (this), serial = created->getSerial(), stale, had]
            {
                if (self == nullptr)
                    return;

                auto* current = dynamic_cast<KeepingDevice*> (self->manager.getCurrentAudioDevice());
                if (current == nullptr || current->getSerial() != serial)
                    return;

                const auto& asked = current->getFirstRequest();
                if (asked.has_value() && ! (*asked == *stale))
                    return;

                auto setup = self->manager.getAudioDeviceSetup();
                setup.inputChannels = had->inputs;
                setup.outputChannels = had->outputs;
                setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
                const auto error = self->manager.setAudioDeviceSetup (setup, true);
                if (error.isNotEmpty())
                    juce::Logger::writeToLog ("JACK connections: the device's channels could not be set back (" + error
                                              + ")");
            });
    }

    /** Nothing when the keeper's client did not open. */
    static std::optional<juce::StringArray> clientsWithPorts()
    {
        PatchSession session;
        return session.isOpen() ? std::optional (session.clientsWithPorts()) : std::nullopt;
    }

    std::unique_ptr<juce::AudioIODeviceType> inner;
    juce::AudioDeviceManager& manager; // owns this type
    std::shared_ptr<KeptConnections> kept = std::make_shared<KeptConnections>();
    int devicesMade = 0; // message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (KeepingType)
};
} // namespace

bool JackConnectionKeeper::install (juce::AudioDeviceManager& manager)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (manager.getCurrentAudioDevice() != nullptr || JackCalls::get() == nullptr)
        return false;

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != "JACK" || dynamic_cast<KeepingType*> (type) != nullptr)
            continue;

        std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        if (jack == nullptr)
            return false;

        manager.removeAudioDeviceType (type);
        auto keeping = std::make_unique<KeepingType> (std::move (jack), manager);
        keeping->scanForDevices();
        manager.addAudioDeviceType (std::move (keeping));
        return true;
    }

    return false;
}
#else
bool JackConnectionKeeper::install (juce::AudioDeviceManager&)
{
    return false;
}
#endif

JackConnectionKeeper::ClientOpener JackConnectionKeeper::setClientOpenerForTesting (ClientOpener opener)
{
    std::swap (openerForTesting(), opener);
    return opener;
}
