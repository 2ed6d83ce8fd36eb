#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

/*  The GUI test fixture: panels and widgets are driven the way a person drives them, through a real
    window on the (virtual) display, and looked at through snapshots.

    - TestWindow: a desktop window with a peer that holds one component at a chosen size and scale; it
      sets the editor-painted flags so painters that wait for an editor draw, and injects mouse, wheel
      and key events through the peer.
    - Snapshot: a PNG-able image of a component, with region probes (mean colour, changed pixels).
    - TestPlayHead and ProcessDriver: a thread that feeds a processor's processBlock with a chosen
      signal while a play head says playing or stopped, so live views see moving data.

    Message thread only, except what ProcessDriver runs on its own thread. Run under Xvfb (the test
    commands do); without a display, TestWindow::hasPeer() is false and event injection does nothing.
*/

//==============================================================================
/** An image of a component with probes; positions and areas are in image pixels. */
struct Snapshot
{
    juce::Image image;

    /** Renders component (and its children) at the given scale. */
    static Snapshot of (juce::Component& component, float scale = 1.0f);

    int getWidth() const { return image.getWidth(); }
    int getHeight() const { return image.getHeight(); }

    /** Writes the image as a PNG (folders created); false when it could not be written. */
    bool savePng (const juce::File& file) const;

    /** The mean colour (ARGB, unpremultiplied per channel mean) over area (clipped to the image). */
    juce::Colour meanColour (juce::Rectangle<int> area) const;
    juce::Colour meanColour() const { return meanColour (image.getBounds()); }

    /** Number of pixels in area (whole image when empty) whose channels differ from other's by more
        than tolerance (0..255) in any channel. Images of different sizes compare over their overlap. */
    int changedPixels (const Snapshot& other, juce::Rectangle<int> area = {}, int tolerance = 8) const;
};

/** The folder where tests put the snapshots they save: $FERVANE_SNAPSHOT_DIR when set, else
    "fervane-snapshots" in the temporary folder. */
juce::File snapshotFolder();

//==============================================================================
/** A top-level window with a native peer holding one component (not owned) at size x scale. */
class TestWindow
{
public:
    /** Puts content into a new desktop window of (width, height) x scale pixels, content sized
        width x height and drawn scaled. Sets the editor-painted flags (setEditorPainted (true)) and pumps
        the message loop until the window is on screen. */
    TestWindow (juce::Component& content, int width, int height, float scale = 1.0f);
    ~TestWindow();

    bool hasPeer() const;
    juce::ComponentPeer* getPeer() const;
    juce::Component& getWindow() { return *window; }
    juce::Component& getContent() { return content; }
    float getScale() const { return scale; }

    /** Sets MySharedData::editorPainted (and editorEverPainted when on), as an editor's paint does. */
    void setEditorPainted (bool painted);

    //==============================================================================
    // Events. Positions are in the content's coordinates; each call runs the handlers it triggers
    // before returning. Separate calls are spaced in time so they never merge into double clicks.
    void mouseMove (juce::Point<float> position);
    void mouseDown (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void mouseUp (juce::Point<float> position, juce::ModifierKeys mods = {});
    /** A move with a button held (left unless mods carries one), as between mouseDown and mouseUp. */
    void mouseDrag (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    /** Down and up at one place; mods carries the button (left by default) and the modifier keys. */
    void click (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    /** Two clicks close in time: the second arrives as a double click. */
    void doubleClick (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    /** Down at from, steps moves to to, up there; mods is held throughout. */
    void drag (juce::Point<float> from, juce::Point<float> to,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int steps = 8);
    /** A wheel turn at position (deltaY > 0 scrolls up). */
    void wheel (juce::Point<float> position, float deltaY, float deltaX = 0.0f);
    /** A key press (and release) to the component that has the keyboard focus. */
    void keyPress (const juce::KeyPress& key);
    /** Makes the window the active one, as the window system does at a real press (the peer's events
        skip that step): to the front with the keyboard focus, waited for. A popup menu closes at once
        while no window of the process is active. False when the window never got the focus. */
    bool activate();

    /** Pumps the message loop so posted repaints and calls run, then renders the window. */
    Snapshot snapshot (int settleMs = 30);

private:
    juce::Point<float> toPeer (juce::Point<float> contentPosition) const;
    void sendMouse (juce::Point<float> position, juce::ModifierKeys mods);
    juce::int64 nextTime (int stepMs);

    juce::Component& content;
    std::unique_ptr<juce::Component> window;
    float scale;
    juce::int64 eventTime;
    juce::ModifierKeys lastMods;
    juce::Point<float> lastPosition;
    std::shared_ptr<MySharedData> sharedData;
};

//==============================================================================
/** A Base (a component) that counts its paints: whether a view repaints, and how often. */
template <typename Base>
struct PaintCounting : Base
{
    using Base::Base;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        Base::paint (g);
    }

    int paints = 0;
};

/** A plain component that counts its paints: a neighbour that must not be painted along with the view beside it. */
struct PaintCounter : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
};

/** Pumps the message loop until the paints counted by `paints` have rested for quietMs: a window's first
    exposes can come late on a loaded display, so a count taken before that is not a resting count. False when
    they did not rest within timeoutMs. */
bool pumpUntilPaintsRest (const std::function<int()>& paints, int quietMs = 300, int timeoutMs = 30000);

/** Mouse events for a component that is itself on the desktop (a floating window such as a link viewer),
    sent through its own peer the way TestWindow sends them to its content; positions in the component's
    coordinates. Events of every TestWindow and DesktopPointer share one clock, so they stay in order. */
class DesktopPointer
{
public:
    explicit DesktopPointer (juce::Component& componentOnDesktop);

    void mouseMove (juce::Point<float> position);
    /** Down and up at one place; mods carries the button (left by default) and the modifier keys. */
    void click (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    /** Two clicks close in time: the second arrives as a double click. */
    void doubleClick (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    /** Down at from, steps moves to to, up there. */
    void drag (juce::Point<float> from, juce::Point<float> to, int steps = 8);

private:
    void send (juce::Point<float> position, juce::ModifierKeys mods, int stepMs);

    juce::Component::SafePointer<juce::Component> target;
};

/** Popup menus as a person uses them: the newest menu window showing on the desktop (null when none), and
    the row with a text in the newest menu that shows one picked by a click through that menu window's own
    peer, once the menu takes clicks (a menu ignores a release in its first quarter second). A row with a
    sub-menu opens it through its own accessibility action (as a screen reader does). False when no open
    menu showed such a row within two seconds. */
juce::Component* findOpenMenu();
bool clickMenuItem (const juce::String& text);

/** The first component of type T below parent (depth first), or null. */
template <typename T>
T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* found = findChild<T> (*child))
            return found;
    }
    return nullptr;
}

/** The first component of type T that is itself on the desktop (a floating window), or null. */
template <typename T>
T* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = dynamic_cast<T*> (desktop.getComponent (i)))
            return found;
    return nullptr;
}

//==============================================================================
/** A play head whose transport the test sets: playing or stopped, tempo and position. Any thread. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    void setPlaying (bool shouldPlay) { playing.store (shouldPlay); }
    void setBpm (double newBpm) { bpm.store (newBpm); }
    /** Advances the position by the samples of one block (ProcessDriver calls it). */
    void advance (int numSamples, double sampleRate);

    juce::Optional<PositionInfo> getPosition() const override;

private:
    std::atomic<bool> playing { false };
    std::atomic<double> bpm { 120.0 };
    std::atomic<juce::int64> samplePosition { 0 };
    std::atomic<double> rate { 44100.0 };
};

/** A thread that calls processBlock of a prepared processor block after block, in real time, with the
    signal that a generator writes into each block's buffer. Stops in its destructor. */
class ProcessDriver : private juce::Thread
{
public:
    /** Fills the block (already sized) that starts at the given sample index. Runs on the driver's
        thread: must not allocate or block. */
    using Signal = std::function<void (juce::AudioBuffer<float>& block, juce::int64 startSample)>;

    static Signal silence();
    static Signal sine (double frequencyHz, float amplitude, double sampleRate);
    static Signal noise (float amplitude, juce::int64 seed);

    /** Prepares processor (rate, block size) on the calling thread and installs playHead when given. */
    ProcessDriver (juce::AudioProcessor& processor, double sampleRate, int blockSize, Signal signal,
                   TestPlayHead* playHead = nullptr, int numChannels = 2);
    ~ProcessDriver() override;

    void start();
    /** Asks the thread to stop and waits for it (up to 2 s); true when it ended. */
    bool stop();
    /** Blocks processed so far. Any thread. */
    int getBlocksProcessed() const { return blocksProcessed.load(); }
    /** Waits (pumping the message loop) until n more blocks were processed; false on time-out. */
    bool waitForBlocks (int n, int timeoutMs = 30000);
    /** Waits until n more blocks were processed without running the message loop meanwhile (so no timer
        or repaint comes between); false on time-out. */
    bool waitForBlocksQuietly (int n, int timeoutMs = 30000);

private:
    void run() override;

    juce::AudioProcessor& processor;
    double sampleRate;
    int blockSize;
    Signal signal;
    TestPlayHead* playHead;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::atomic<int> blocksProcessed { 0 };
};
