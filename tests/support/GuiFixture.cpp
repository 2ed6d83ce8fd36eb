/*
 * Drives JUCE components through native window peers and reads the result back as pixels, while a
 * background thread can keep an audio processor running. Mouse calls on a window boil down to one
 * send step that sets the process-wide modifier keys, stamps the event and hands it to the peer,
 * which runs the handlers at once. Both pointer classes draw their stamps from one shared clock,
 * and simulated pauses move that clock without waiting. The audio thread reports progress through
 * an atomic block counter, which the message thread polls. Menu clicks build on the desktop
 * pointer and on pumping the message loop between steps.
 */
#include "GuiFixture.h"

#include "TestSupport.h"
#include "core/shared/MySharedData.h"

#include <cmath>

//==============================================================================
Snapshot Snapshot::of (juce::Component& component, float scale)
{
    // The image measures the local size times scale: a 200 x 100 component at scale 2 gives 400 x
    // 200 pixels.
    return { component.createComponentSnapshot (component.getLocalBounds(), true, scale) };
}

bool Snapshot::savePng (const juce::File& file) const
{
    // createDirectory also succeeds when the folder already exists, so repeated saves into one
    // folder pass.
    if (! image.isValid() || ! file.getParentDirectory().createDirectory())
        return false;

    // FileOutputStream appends to an existing file, so without the delete a second save would put
    // its PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

// An area that misses the image gives the default colour, transparent black, which also keeps the
// division below from a zero count.
juce::Colour Snapshot::meanColour (juce::Rectangle<int> area) const
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return {};

    // Channels are summed independently, without weighting by alpha, so a transparent pixel's red,
    // green and blue count as much as an opaque one's. One white and three black pixels give 255 /
    // 4 = 63.75, rounded to 64.
    double a = 0, r = 0, g = 0, b = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            a += c.getAlpha();
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    }

    const auto n = (double) area.getWidth() * (double) area.getHeight();
    const auto channel = [n] (double sum) { return (juce::uint8) juce::roundToInt (sum / n); };
    return juce::Colour (channel (r), channel (g), channel (b), channel (a));
}

// A pixel counts once however many channels differ, and the comparison is strict: at tolerance 8 a
// difference of 8 is ignored and 9 counts. A difference in image size alone adds nothing.
int Snapshot::changedPixels (const Snapshot& other, juce::Rectangle<int> area, int tolerance) const
{
    auto overlap = image.getBounds().getIntersection (other.image.getBounds());
    // An empty area means the whole overlap, so a caller that computes its area must make sure it
    // did not come out empty. A non-empty area outside the overlap gives 0.
    if (! area.isEmpty())
        overlap = overlap.getIntersection (area);

    int changed = 0;
    for (int y = overlap.getY(); y < overlap.getBottom(); ++y)
    {
        for (int x = overlap.getX(); x < overlap.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y), q = other.image.getPixelAt (x, y);
            const auto differs = [tolerance] (int u, int v) { return std::abs (u - v) > tolerance; };
            if (differs (p.getAlpha(), q.getAlpha()) || differs (p.getRed(), q.getRed())
                || differs (p.getGreen(), q.getGreen()) || differs (p.getBlue(), q.getBlue()))
                ++changed;
        }
    }

    return changed;
}

juce::File snapshotFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("FERVANE_SNAPSHOT_DIR", {});
    // A relative path is passed over, because juce::File wants an absolute one. The folder is not
    // created here; savePng does that.
    if (juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fervane-snapshots");
}

//==============================================================================
namespace
{
/** The window: an opaque holder whose peer receives the injected events. */
struct WindowHolder : public juce::Component
{
    // An opaque component promises to fill its whole area, which the black fill in paint does.
    // Parts the content leaves unpainted therefore appear black in snapshots.
    WindowHolder() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// Away from the top-left quarter, so the virtual display's resting pointer (its centre) never lies
// over a window of usual size and no stray hover reaches the content.
constexpr int windowX = 660, windowY = 530;

/** The time of the last event that any TestWindow or DesktopPointer sent. */
juce::int64 lastEventTime = 0;
} // namespace

// The content is held by reference and must outlive this window. The shared data is held by shared
// pointer, so the flags set here stay with the same instance until the destructor clears one of
// them.
TestWindow::TestWindow (juce::Component& contentToShow, int width, int height, float scaleToUse)
    : content (contentToShow), window (std::make_unique<WindowHolder>()), scale (scaleToUse),
      eventTime (juce::Time::currentTimeMillis()), sharedData (MySharedData::getInstance())
{
    // Set before the window is shown, so the very first paint already finds the flags on.
    setEditorPainted (true);

    // The window takes the scaled size while the content keeps its logical one and is enlarged by
    // a transform: 400 x 300 at scale 1.5 gives a 600 x 450 window whose content still lays itself
    // out at 400 x 300.
    window->setBounds (windowX, windowY, juce::roundToInt ((float) width * scale),
                       juce::roundToInt ((float) height * scale));
    window->addAndMakeVisible (content);
    content.setBounds (0, 0, width, height);
    content.setTransform (juce::AffineTransform::scale (scale));

    // With no display the peer is never made; snapshot still works, since it renders the component
    // without one.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);
        pumpMessageLoopUntil ([this] { return hasPeer() && window->isShowing(); });
        pumpMessageLoop (20);
    }
}

TestWindow::~TestWindow()
{
    // A button still held is released, so the next window starts with the mouse up.
    if (lastMods.isAnyMouseButtonDown())
        sendMouse (lastPosition, {});

    // These modifiers are global to the process and would otherwise leak into the next test.
    juce::ModifierKeys::currentModifiers = {};
    // The content belongs to the caller, so it is handed back without transform or parent before
    // the window goes.
    content.setTransform ({});
    window->removeChildComponent (&content);
    window->removeFromDesktop();
    setEditorPainted (false);
}

bool TestWindow::hasPeer() const
{
    return getPeer() != nullptr;
}

juce::ComponentPeer* TestWindow::getPeer() const
{
    return window->getPeer();
}

// Turning the flag off leaves editorEverPainted set, so that one stays true after a TestWindow has
// closed, for as long as the shared data lives.
void TestWindow::setEditorPainted (bool painted)
{
    sharedData->editorPainted.store (painted);
    if (painted)
        sharedData->editorEverPainted.store (true);
}

juce::Point<float> TestWindow::toPeer (juce::Point<float> contentPosition) const
{
    // The conversion includes the content's transform: content point (100, 50) at scale 2 becomes
    // (200, 100) in the window.
    return window->getLocalPoint (&content, contentPosition);
}

// Starts from the later of this window's time and the shared one, so stamps never run backwards
// when several windows take turns. With own time 1000, shared time 1400 and a step of 5 the result
// is 1405.
juce::int64 TestWindow::nextTime (int stepMs)
{
    eventTime = juce::jmax (eventTime, lastEventTime) + stepMs;
    lastEventTime = eventTime;
    return eventTime;
}

void TestWindow::sendMouse (juce::Point<float> position, juce::ModifierKeys mods)
{
    auto* peer = getPeer();
    // Returns before any state changes, so without a peer lastMods stays empty and the destructor
    // has no button to release.
    if (peer == nullptr)
        return;

    // Widgets ask the global modifiers (right button held?) besides the event's own.
    juce::ModifierKeys::currentModifiers = mods;
    // Remembered for the destructor, which releases a held button at this same place.
    lastMods = mods;
    lastPosition = position;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, toPeer (position), mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            nextTime (5));
}

// Strips the buttons, so between mouseDown and mouseUp this acts as a release; use mouseDrag to
// move with a button held.
void TestWindow::mouseMove (juce::Point<float> position)
{
    sendMouse (position, juce::ModifierKeys::currentModifiers.withoutMouseButtons());
}

void TestWindow::mouseDown (juce::Point<float> position, juce::ModifierKeys mods)
{
    // Modifier keys alone are not a press: shift without a button becomes shift plus left.
    if (! mods.isAnyMouseButtonDown())
        mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);

    // JUCE tells presses and releases from the change in button flags between events. This
    // buttonless event first brings the pointer to the place, so the next one is a fresh press
    // there.
    sendMouse (position, mods.withoutMouseButtons());
    sendMouse (position, mods);
}

void TestWindow::mouseUp (juce::Point<float> position, juce::ModifierKeys mods)
{
    sendMouse (position, mods.withoutMouseButtons());
}

void TestWindow::click (juce::Point<float> position, juce::ModifierKeys mods)
{
    nextTime (1000); // far from any earlier click
    mouseDown (position, mods);
    mouseUp (position, mods);
}

// The presses lie 15 ms apart on the event clock: press, release after 5, hover after 10, second
// press after 15. The closing gap of 1000 keeps a following mouseDown from counting as a third
// click.
void TestWindow::doubleClick (juce::Point<float> position, juce::ModifierKeys mods)
{
    click (position, mods);
    mouseDown (position, mods);
    mouseUp (position, mods);
    nextTime (1000);
}

void TestWindow::mouseDrag (juce::Point<float> position, juce::ModifierKeys mods)
{
    if (! mods.isAnyMouseButtonDown())
        mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    sendMouse (position, mods);
}

void TestWindow::drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods, int steps)
{
    nextTime (1000);
    mouseDown (from, mods);

    if (! mods.isAnyMouseButtonDown())
        mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);

    // At least one step avoids a division by zero, and the last step always lands on the target:
    // from 0 to 80 in 8 steps visits 10, 20 and so on up to 80.
    steps = juce::jmax (1, steps);
    for (int i = 1; i <= steps; ++i)
        sendMouse (from + (to - from) * ((float) i / (float) steps), mods);

    mouseUp (to, mods);
}

void TestWindow::wheel (juce::Point<float> position, float deltaY, float deltaX)
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return;

    // Describes a plain notched wheel, neither smooth nor inertial, so handlers take their path
    // for discrete steps.
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toPeer (position), nextTime (5), details);
}

bool TestWindow::activate()
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return false;

    // The focus is refused until the server has mapped the window: asked again until it holds.
    return pumpMessageLoopUntil (
        [peer]
        {
            if (! peer->isFocused())
                peer->toFront (true);
            return peer->isFocused() && juce::Process::isForegroundProcess();
        });
}

// The modifiers are global during the press because handlers may ask for them there, and are
// emptied afterwards, including any mouse button flag set by an earlier mouseDown.
void TestWindow::keyPress (const juce::KeyPress& key)
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return;

    juce::ModifierKeys::currentModifiers = key.getModifiers();
    peer->handleKeyUpOrDown (true);
    peer->handleKeyPress (key);
    peer->handleKeyUpOrDown (false);
    juce::ModifierKeys::currentModifiers = {};
}

Snapshot TestWindow::snapshot (int settleMs)
{
    pumpMessageLoop (settleMs);
    // Renders the window rather than the content, so the scale is already in the image: content
    // point (10, 20) at scale 2 is pixel (20, 40).
    return Snapshot::of (*window);
}

//==============================================================================
void TestPlayHead::advance (int numSamples, double sampleRate)
{
    // The rate is stored even while stopped, so getPosition converts with the current one; the
    // position itself rests.
    rate.store (sampleRate);
    if (playing.load())
        samplePosition.fetch_add (numSamples);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
{
    PositionInfo info;
    // Loaded once, so samples, seconds and quarter notes describe the same moment even if the
    // driver thread advances meanwhile.
    const auto samples = samplePosition.load();
    const auto seconds = (double) samples / rate.load();
    info.setIsPlaying (playing.load());
    info.setBpm (bpm.load());
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (samples);
    info.setTimeInSeconds (seconds);
    // Derived from the whole elapsed time at the present tempo: 88200 samples at 44100 Hz are 2 s,
    // or 4 quarter notes at 120 bpm. A tempo change therefore shifts the musical position at once.
    info.setPpqPosition (seconds * bpm.load() / 60.0);
    return info;
}

//==============================================================================
ProcessDriver::Signal ProcessDriver::silence()
{
    // The driver reuses one buffer that still holds the processor's last output, so a generator
    // must overwrite all of it, even for silence.
    return [] (juce::AudioBuffer<float>& block, juce::int64) { block.clear(); };
}

ProcessDriver::Signal ProcessDriver::sine (double frequencyHz, float amplitude, double sampleRate)
{
    return [=] (juce::AudioBuffer<float>& block, juce::int64 start)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // Phase comes from the absolute sample index, in double precision, so the wave runs on
            // across block borders. At 1000 Hz and 48000 Hz, sample 12 is a quarter period in and
            // reaches the full amplitude.
            const auto phase = juce::MathConstants<double>::twoPi * frequencyHz * (double) (start + i) / sampleRate;
            const auto value = amplitude * (float) std::sin (phase);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.setSample (ch, i, value);
        }
    };
}

ProcessDriver::Signal ProcessDriver::noise (float amplitude, juce::int64 seed)
{
    return [=] (juce::AudioBuffer<float>& block, juce::int64 start)
    {
        // Seeding from the block's start makes a run repeatable without state kept between calls,
        // though another block size gives other noise. The channels take successive numbers from
        // one sequence, so they differ.
        juce::Random random (seed + start);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    };
}

// The processor and play head are not owned and must outlive the driver. The play head stays
// installed afterwards, so it must live as long as the processor may ask for it.
ProcessDriver::ProcessDriver (juce::AudioProcessor& processorToDrive, double rate, int samplesPerBlock,
                              Signal signalToFeed, TestPlayHead* playHeadToUse, int numChannels)
    : juce::Thread ("Test Process Driver"), processor (processorToDrive), sampleRate (rate),
      blockSize (samplesPerBlock), signal (std::move (signalToFeed)), playHead (playHeadToUse),
      buffer (numChannels, samplesPerBlock)
{
    midi.ensureSize (1024);
    // Installed before prepareToPlay, so the processor can already see it while preparing.
    if (playHead != nullptr)
        processor.setPlayHead (playHead);
    processor.prepareToPlay (sampleRate, blockSize);
}

ProcessDriver::~ProcessDriver()
{
    // The thread uses this object's members, so it has to end before they are destroyed.
    stop();
}

void ProcessDriver::start()
{
    startThread();
}

bool ProcessDriver::stop()
{
    signalThreadShouldExit();
    // Wakes the thread from its wait between blocks, so it sees the exit request without sleeping
    // until the next due time.
    notify();
    return stopThread (30000);
}

bool ProcessDriver::waitForBlocks (int n, int timeoutMs)
{
    // A block already under way counts towards n. To be sure that a whole block ran after a
    // change, wait for 2.
    const auto target = blocksProcessed.load() + n;
    return pumpMessageLoopUntil ([this, target] { return blocksProcessed.load() >= target; }, timeoutMs);
}

bool ProcessDriver::waitForBlocksQuietly (int n, int timeoutMs)
{
    const auto target = blocksProcessed.load() + n;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (blocksProcessed.load() < target)
    {
        // The count is read once more at the deadline, so a block finished in the last moment
        // still counts as success.
        if (juce::Time::getMillisecondCounter() >= end)
            return blocksProcessed.load() >= target;
        juce::Thread::sleep (2);
    }
    return true;
}

void ProcessDriver::run()
{
    // The length of one block in real time: 512 samples at 48000 Hz last about 10.67 ms.
    const auto blockMs = 1000.0 * blockSize / sampleRate;
    auto due = juce::Time::getMillisecondCounterHiRes();
    juce::int64 start = 0;

    while (! threadShouldExit())
    {
        signal (buffer, start);
        // The processor may have written events of its own into the buffer, which must not come
        // back as input.
        midi.clear();
        if (playHead != nullptr)
            playHead->advance (blockSize, sampleRate);

        processor.processBlock (buffer, midi);
        start += blockSize;
        // Counted after processBlock returns, so a waiting test sees finished blocks.
        blocksProcessed.fetch_add (1);

        // Real time: wait for the next block's due time; after a long stall start counting afresh.
        due += blockMs;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // The wait drops the fraction of a millisecond, but due is an absolute time, so the loss
        // does not add up. A thread that is up to 100 ms late runs blocks back to back until it
        // has caught up.
        if (due - now > 1.0)
            wait ((int) (due - now));
        else if (now - due > 100.0)
            due = now;
    }
}

//==============================================================================
DesktopPointer::DesktopPointer (juce::Component& componentOnDesktop) : target (&componentOnDesktop) {}

void DesktopPointer::send (juce::Point<float> position, juce::ModifierKeys mods, int stepMs)
{
    auto* component = target.getComponent();
    auto* peer = component != nullptr ? component->getPeer() : nullptr;
    // A child component would report its ancestor's peer, where these positions would mean another
    // place; events go out only when the target itself is the desktop window. The safe pointer
    // turns null if the target was deleted.
    if (peer == nullptr || &peer->getComponent() != component)
        return;

    // Also follows the real clock, and stores the result where TestWindow's next stamp picks it
    // up.
    lastEventTime = juce::jmax (lastEventTime, juce::Time::currentTimeMillis()) + stepMs;
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            lastEventTime);
}

void DesktopPointer::mouseMove (juce::Point<float> position)
{
    send (position, juce::ModifierKeys::currentModifiers.withoutMouseButtons(), 5);
}

void DesktopPointer::click (juce::Point<float> position, juce::ModifierKeys mods)
{
    if (! mods.isAnyMouseButtonDown())
        mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    send (position, mods.withoutMouseButtons(), 1000); // far from any earlier click
    send (position, mods, 5);
    send (position, mods.withoutMouseButtons(), 5);
    juce::ModifierKeys::currentModifiers = {};
}

void DesktopPointer::doubleClick (juce::Point<float> position, juce::ModifierKeys mods)
{
    if (! mods.isAnyMouseButtonDown())
        mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    click (position, mods);
    // The second press comes 10 ms after the first on the event clock, with no hover between.
    send (position, mods, 5);
    send (position, mods.withoutMouseButtons(), 5);
    juce::ModifierKeys::currentModifiers = {};
}

void DesktopPointer::drag (juce::Point<float> from, juce::Point<float> to, int steps)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Brings the pointer to the start without a button, far in time from earlier clicks, so the
    // press that follows begins a new gesture.
    send (from, {}, 1000);
    send (from, left, 5);
    steps = juce::jmax (1, steps);
    for (int i = 1; i <= steps; ++i)
        send (from + (to - from) * ((float) i / (float) steps), left, 5);
    send (to, {}, 5);
    juce::ModifierKeys::currentModifiers = {};
}

// Succeeds after one full quietMs without a paint. The time limit is checked only after a round
// that did paint, so a quiet last round still succeeds, and the call can outlast timeoutMs by
// about one round.
bool pumpUntilPaintsRest (const std::function<int()>& paints, int quietMs, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const int before = paints();
        pumpMessageLoop (quietMs);
        if (paints() == before)
            return true;
        if ((int) (juce::Time::getMillisecondCounter() - start) > timeoutMs)
            return false;
    }
}

//==============================================================================
juce::Component* findOpenMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    // Walks the desktop list from its end, where the frontmost windows are, so an open sub-menu is
    // found before its parent.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

// True means that the click or press was sent, not that the item's action has taken effect.
bool clickMenuItem (const juce::String& text)
{
    // The row of that text in the newest menu that shows one (a sub-menu opens a moment after its row's click).
    const auto findRow = [&text]() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* menu = desktop.getComponent (i);
                menu != nullptr && menu->getName() == "menu" && menu->isVisible())
                for (auto* row : menu->getChildren())
                    if (auto* handler = row->getAccessibilityHandler();
                        handler != nullptr && handler->getTitle() == text && row->isShowing())
                        return row;
        return nullptr;
    };

    if (! pumpMessageLoopUntil ([&] { return findRow() != nullptr; }))
        return false;

    // The menu takes a release only a quarter second after it opened.
    pumpMessageLoop (300);
    juce::Component::SafePointer<juce::Component> row (findRow());
    if (row == nullptr)
        return false;
    // A sub-menu's row is opened as a screen reader opens it: its hover timer does not follow injected moves.
    if (auto* handler = row->getAccessibilityHandler(); handler != nullptr && handler->getCurrentState().isExpandable())
        return handler->getActions().invoke (juce::AccessibilityActionType::press);

    auto* menu = row->getParentComponent();
    DesktopPointer pointer (*menu);
    // In the window's own pixels: a menu opened from a scaled editor draws itself at the editor's scale.
    const auto centre = menu->getLocalPoint (row.getComponent(), row->getLocalBounds().getCentre()).toFloat()
                        * menu->getDesktopScaleFactor();
    pointer.mouseMove (centre);
    pumpMessageLoop (60);
    if (row != nullptr)
        pointer.click (centre);
    pumpMessageLoop (30);
    return true;
}
