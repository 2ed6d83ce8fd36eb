/*
 * Drives a curve editor with simulated mouse and key events in a test window, then compares the
 * points, selection, clipboard and pixels that result. Most gesture checks are rows of one table:
 * each row builds a fresh screen, loads its starting points, acts, and has the curve and selection
 * turned into text for comparison. Painting is tested without a window, through a renderer that
 * probes the curve's lock from a second thread. The last part places the curve editor inside the
 * modulator's editor and follows an edit through to the output of a running processor. Code that
 * walks the points directly takes the curve's lock first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "RackTestSupport.h"
#include "support/CurveTestSupport.h"
#include "core/modulation/CurveMod.h"
#include "editors/CurveEditor.h"
#include "editors/CurveModUI.h"

namespace
{
using P = juce::Point<float>;

/** "x,y" per point in curve order, with "~curve_x,curve_y" where the bend is not the default. */
juce::String describe (Curve& curve)
{
    // Held for the whole walk, since the points are reached by pointer and must not be replaced
    // while they are read.
    const juce::ScopedLock sl (curve.getLock());
    juce::StringArray parts;
    // Three decimals hide the float noise of turning pixels into curve positions, so a computed
    // 0.19999999 still prints as 0.2 and matches the table.
    auto number = [] (float v) { return juce::String (std::round (v * 1000.0f) / 1000.0f); };
    for (auto* p : curve.getPoints())
    {
        auto text = number (p->x) + "," + number (p->y);
        if (! (p->curve_x == 0.5f && p->curve_y == 0.5f))
            text << "~" << number (p->curve_x) << "," << number (p->curve_y);
        parts.add (text);
    }
    return parts.joinIntoString (" ");
}

// Keeps the order of the array and does not sort it, so an expected "{0,2}" checks the order as
// well as the members. An empty selection gives "{}".
juce::String describe (const juce::Array<int>& indices)
{
    juce::StringArray parts;
    for (auto i : indices)
        parts.add (juce::String (i));
    return "{" + parts.joinIntoString (",") + "}";
}

/** A curve editor of 200 x 100 at (50, 50) inside a 300 x 200 window, so drags can leave it. */
struct CurveScreen
{
    static constexpr int left = 50, top = 50, width = 200, height = 100;

    struct Host : juce::Component
    {
        explicit Host (Curve& c) : editor (c)
        {
            addAndMakeVisible (editor);
            editor.setBounds (left, top, width, height);
        }
        CurveEditor editor;
    };

    CurveScreen() : host (curve), window (host, 300, 200) {}

    /** The window position of a curve position, kept on the editor's last pixel row or column (the right
        and bottom edges lie just outside it). */
    static P at (float x, float y)
    {
        // x = 1 would give pixel 250, one past the editor's last column, so it is held at 249;
        // likewise y = 0 gives 149 and not 150. The centre (0.5, 0.5) maps to (150, 100).
        return { juce::jmin ((float) (left + width - 1), (float) left + x * (float) width),
                 juce::jmin ((float) (top + height - 1), (float) top + (1.0f - y) * (float) height) };
    }

    // Adds the left button to the given modifiers, so a shift-click arrives with both flags. The
    // message loop then runs, as it does after the other input helpers, to let work posted by the
    // event finish before the next step.
    void click (P p, juce::ModifierKeys mods = {})
    {
        window.click (p, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
        pumpMessageLoop (10);
    }
    void shiftClick (P p) { click (p, juce::ModifierKeys::shiftModifier); }
    void doubleClick (P p)
    {
        window.doubleClick (p);
        pumpMessageLoop (10);
    }
    void drag (P from, P to)
    {
        window.drag (from, to);
        pumpMessageLoop (10);
    }
    void key (int code, juce::ModifierKeys mods = {})
    {
        window.keyPress (juce::KeyPress (code, mods, 0));
        pumpMessageLoop (10);
    }
    void copy() { key ('c', juce::ModifierKeys::ctrlModifier); }
    /** Selects the middle two points of the four-point curve, copies them, then presses below the curve at
        x (which sets where a paste lands) and pastes times times. */
    void copyMiddleAndPasteAt (float x, int times)
    {
        click (at (0.25f, 0.8f));
        shiftClick (at (0.5f, 0.2f));
        copy();
        // The two copied points are 0.25 apart in x. Height 145 is curve value 0.05, away from the
        // points and the line, so the press lands on empty space.
        click ({ at (x, 0.0f).x, 145.0f });
        for (int i = 0; i < times; ++i)
            paste();
    }
    void paste() { key ('v', juce::ModifierKeys::ctrlModifier); }

    // Declaration order matters: the host's editor refers to the curve and the window shows the
    // host. Destruction runs in reverse, so the window goes first and the curve last.
    Curve curve;
    Host host;
    TestWindow window;
    CurveEditor& editor() { return host.editor; }
};

// One row of the gesture table: the starting points, the action, and the expected text for the
// points and for the selected indices, in the format of the two describe functions.
struct Gesture
{
    const char* name;
    // An initializer_list only refers to its points and does not own them, so the array behind it
    // has to live as long as the row.
    std::initializer_list<P> start;
    std::function<void (CurveScreen&)> act;
    const char* points;
    const char* selected;
};
} // namespace

// The editor's gestures, each from a starting curve, with the points and selection they leave.
TEST (CurveEditor, GesturesLeaveTheseCurves)
{
    using S = CurveScreen;
    // Rows that name these lists share their arrays, so both stay in scope until the loop below
    // has finished.
    const std::initializer_list<P> three { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } };
    const std::initializer_list<P> four { { 0.0f, 0.0f }, { 0.25f, 0.8f }, { 0.5f, 0.2f }, { 1.0f, 1.0f } };

    const Gesture gestures[] = {
        { "double click on empty space adds a selected point", three,
          [] (S& s) { s.doubleClick (S::at (0.75f, 0.2f)); }, "0,0 0.5,0.5 0.75,0.2 1,1", "{2}" },
        { "double click on a point deletes it", three, [] (S& s) { s.doubleClick (S::at (0.5f, 0.5f)); }, "0,0 1,1",
          "{}" },
        { "the last point survives a double click",
          { { 0.5f, 0.5f } },
          [] (S& s) { s.doubleClick (S::at (0.5f, 0.5f)); },
          "0.5,0.5",
          "{0}" },
        { "the last point survives Delete of every point",
          { { 0.25f, 0.25f }, { 0.75f, 0.25f } },
          [] (S& s)
          {
              // The band spans 0.05 to 0.95 in both directions and takes in both points, at pixels
              // (100, 125) and (200, 125). Delete then has every point selected, yet the one at
              // 0.75 has to remain.
              s.drag ({ 60.0f, 55.0f }, { 240.0f, 145.0f });
              s.key (juce::KeyPress::deleteKey);
          },
          "0.75,0.25",
          "{}" },
        { "Delete removes the selected point", three,
          [] (S& s)
          {
              s.click (S::at (0.5f, 0.5f));
              s.key (juce::KeyPress::deleteKey);
          },
          "0,0 1,1", "{}" },
        { "Backspace removes the selected points", four,
          [] (S& s)
          {
              s.click (S::at (0.25f, 0.8f));
              s.shiftClick (S::at (0.5f, 0.2f));
              s.key (juce::KeyPress::backspaceKey);
          },
          "0,0 1,1", "{}" },
        { "shift-click on a selected point deselects only it", three,
          [] (S& s)
          {
              s.click (S::at (0.0f, 0.0f));
              s.shiftClick (S::at (0.5f, 0.5f));
              s.shiftClick (S::at (1.0f, 1.0f));
              // The second shift-click on the middle point takes it out of the selection and
              // leaves indices 0 and 2 in their order.
              s.shiftClick (S::at (0.5f, 0.5f));
          },
          "0,0 0.5,0.5 1,1", "{0,2}" },
        { "a still click on one of several selected points keeps only it", three,
          [] (S& s)
          {
              s.click (S::at (0.0f, 0.0f));
              s.shiftClick (S::at (0.5f, 0.5f));
              s.shiftClick (S::at (1.0f, 1.0f));
              s.click (S::at (0.5f, 0.5f));
          },
          "0,0 0.5,0.5 1,1", "{1}" },
        { "a dragged point stays inside the unit square", three,
          [] (S& s) {
              // The target lies outside the editor, at about x 1.23 and height 1.45, so both
              // coordinates are limited to 1. The point then shares its place with the last one
              // but keeps index 1.
              s.drag (S::at (0.5f, 0.5f), { 295.0f, 5.0f });
          },
          "0,0 1,1 1,1", "{1}" },
        { "a press on a segment with two points selected moves them", three,
          [] (S& s)
          {
              s.click (S::at (0.0f, 0.0f));
              s.shiftClick (S::at (1.0f, 1.0f));
              // Ten pixels up is 0.1 in height. The first point goes from 0 to 0.1, the last is
              // already at 1 and is held there, and the unselected middle point stays.
              s.drag (S::at (0.25f, 0.25f), S::at (0.25f, 0.35f));
          },
          "0,0.1 0.5,0.5 1,1", "{0,2}" },
        { "a drag from a segment bends it",
          { { 0.0f, 0.0f }, { 1.0f, 1.0f } },
          [] (S& s) { s.drag (S::at (0.5f, 0.5f), S::at (0.5f, 0.1f)); },
          "0,0~0.5,0.1 1,1",
          "{}" },
        { "bending a level segment sideways keeps its height bend",
          { { 0.0f, 0.5f }, { 1.0f, 0.5f } },
          [] (S& s) { s.drag (S::at (0.5f, 0.5f), S::at (0.75f, 0.5f)); },
          "0,0.5~0.75,0.5 1,0.5",
          "{}" },
        { "bending a level segment upwards keeps its height bend",
          { { 0.0f, 0.5f }, { 1.0f, 0.5f } },
          [] (S& s) { s.drag (S::at (0.5f, 0.5f), S::at (0.5f, 0.8f)); },
          "0,0.5 1,0.5",
          "{}" },
        { "a rubber band selects the points inside it", three,
          [] (S& s) {
              // A box of 30 pixels around (150, 100), where the middle point sits; the end points
              // are far outside it.
              s.drag ({ 135.0f, 85.0f }, { 165.0f, 115.0f });
          },
          "0,0 0.5,0.5 1,1", "{1}" },
        { "a rubber band around no point selects nothing", three,
          [] (S& s)
          {
              // Selects a point first, so the empty result shows that the band cleared a selection
              // and not that there was none.
              s.click (S::at (0.5f, 0.5f));
              // Dragged upwards from right below the line, over x 0.65 to 0.95 and heights 0.05 to
              // 0.3, where no point lies.
              s.drag ({ 180.0f, 145.0f }, { 240.0f, 120.0f });
          },
          "0,0 0.5,0.5 1,1", "{}" },
        { "paste lands at the last press and replaces the points in its span", four,
          [] (S& s) { s.copyMiddleAndPasteAt (0.75f, 1); }, "0,0 0.25,0.8 0.5,0.2 0.75,0.8 1,0.2", "{3,4}" },
        { "pasting twice at one place replaces the first paste", four, [] (S& s) { s.copyMiddleAndPasteAt (0.75f, 2); },
          "0,0 0.25,0.8 0.5,0.2 0.75,0.8 1,0.2", "{3,4}" },
        { "a paste near the right edge stays inside 0..1", four, [] (S& s) { s.copyMiddleAndPasteAt (0.95f, 1); },
          "0,0 0.25,0.8 0.5,0.2 0.75,0.8 1,0.2", "{3,4}" },
        { "a paste after an edit starts at 0",
          { { 0.5f, 0.5f }, { 1.0f, 1.0f } },
          [] (S& s)
          {
              s.click (S::at (0.5f, 0.5f));
              s.shiftClick (S::at (1.0f, 1.0f));
              s.copy();
              // Changes the curve after the copy. The pasted second point still has height 1 and
              // not 0.9, so the clipboard holds values and not references to the points.
              s.drag (S::at (1.0f, 1.0f), S::at (1.0f, 0.9f));
              // The copied points at 0.5 and 1 land at 0 and 0.5. The old point at 0.5 falls in
              // that span and is replaced, while the one at 1 lies beyond it and stays at 0.9.
              s.paste();
          },
          "0,0.5 0.5,1 1,0.9",
          "{0,1}" },
        { "Ctrl+V with an empty clipboard and plain C and V change nothing", three,
          [] (S& s)
          {
              s.click (S::at (0.5f, 0.5f));
              s.paste();
              // The same letters without Ctrl must be ignored; the selection made above must also
              // survive them.
              s.key ('c');
              s.key ('v');
          },
          "0,0 0.5,0.5 1,1", "{1}" },
        { "a load that replaces the selected points drops them", three,
          [] (S& s)
          {
              s.click (S::at (0.0f, 0.0f));
              s.shiftClick (S::at (1.0f, 1.0f));
              juce::ValueTree node ("curve");
              // Builds a saved state of two points, (0, 0.2) and (0.6, 0.9), as child nodes pt0
              // and pt1, with numPts giving their count.
              node.setProperty ("numPts", 2, nullptr);
              for (int i : { 0, 1 })
              {
                  juce::ValueTree pt ("pt" + juce::String (i));
                  pt.setProperty ("x", i * 0.6, nullptr);
                  pt.setProperty ("y", 0.2 + i * 0.7, nullptr);
                  node.appendChild (pt, nullptr);
              }
              s.curve.loadState (node); // deletes the third point
              s.copy();
              // A small band over empty space, followed by Delete. If the old selection had
              // outlived the load, the copy, drag or Delete would work on points that are gone or
              // remove loaded ones.
              s.drag ({ 60.0f, 60.0f }, { 70.0f, 70.0f });
              s.key (juce::KeyPress::deleteKey);
          },
          "0,0.2 0.6,0.9", "{}" },
    };

    for (const auto& g : gestures)
    {
        SCOPED_TRACE (g.name);
        // A new screen for each row, so no selection, clipboard or paste position carries over
        // from the row before.
        CurveScreen screen;
        ASSERT_TRUE (screen.window.hasPeer());
        setCurvePoints (screen.curve, g.start);
        g.act (screen);
        EXPECT_EQ (describe (screen.curve), juce::String (g.points));
        EXPECT_EQ (describe (screen.editor().getSelectedIndices()), juce::String (g.selected));

        // Checks the unrounded values, since describe would print 1.0003 as 1. A NaN fails too,
        // because both comparisons are then false.
        const juce::ScopedLock sl (screen.curve.getLock());
        for (auto* p : screen.curve.getPoints())
            for (auto v : { p->x, p->y, p->curve_x, p->curve_y })
                EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << v;
    }
}

// Copy takes the selected points in the order they were selected; the clipboard belongs to the editor.
TEST (CurveEditor, CopyKeepsSelectionOrder)
{
    CurveScreen screen;
    setCurvePoints (screen.curve, { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    // The right point is selected before the left one, so a copy in curve order would put x = 0
    // first and fail.
    screen.click (CurveScreen::at (1.0f, 1.0f));
    screen.shiftClick (CurveScreen::at (0.0f, 0.0f));
    screen.copy();
    ASSERT_EQ (screen.editor().getClipboard().size(), 2);
    // The press was on pixel 249, which is x 0.995, so an exact 1 shows that the point's own value
    // was copied and not the mouse position.
    EXPECT_EQ (screen.editor().getClipboard()[0].x, 1.0f);
    EXPECT_EQ (screen.editor().getClipboard()[1].x, 0.0f);
}

/** A software renderer that notes, for every path it fills, whether another thread could take the lock. */
class LockWatchingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    LockWatchingRenderer (const juce::Image& image, const juce::CriticalSection& lockToWatch)
        : juce::LowLevelGraphicsSoftwareRenderer (image), lock (lockToWatch)
    {
    }

    // Probes the lock before drawing and then passes the path on, so the image is still painted as
    // usual.
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        ++paths;
        // The probe needs another thread: a CriticalSection is re-entrant, so a try from the
        // painting thread would succeed even while that thread held it. The launch::async policy
        // forces a new thread, as a deferred call would run inside get() on this one.
        const bool free = std::async (std::launch::async,
                                      [this]
                                      {
                                          const juce::ScopedTryLock sl (lock);
                                          return sl.isLocked();
                                      })
                              .get();
        if (! free)
            ++pathsUnderLock;
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    // A reference to the curve's own lock, so the curve has to outlive the renderer.
    const juce::CriticalSection& lock;
    int paths = 0, pathsUnderLock = 0;
};

// The audio thread tries the curve's lock every block: painting holds it only to copy, never while it
// draws, and never waits for it.
TEST (CurveEditor, PaintingDrawsOutsideTheCurveLock)
{
    Curve curve;
    setCurvePoints (curve, { { 0.0f, 0.0f }, { 0.3f, 0.7f }, { 1.0f, 1.0f } });
    // Gives the paint a play position, so that the marker is among the paths it fills.
    curve.lastPosition = 0.4f;
    CurveEditor editor (curve);
    editor.setSize (200, 100);

    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        LockWatchingRenderer renderer (image, curve.getLock());
        juce::Graphics g (renderer);
        // Paints directly, without a window, so the drawing goes through the watching renderer.
        // This also gives the editor the copy it needs for the second paint.
        editor.paint (g);
        // Guards the next check: a paint that filled no paths would also count none under the
        // lock.
        EXPECT_GT (renderer.paths, 3) << "curve, points and marker drawn as paths";
        EXPECT_EQ (renderer.pathsUnderLock, 0);
    }

    // Another thread holds the curve for a while: a paint goes on with what it copied last.
    std::promise<void> held, release;
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (curve.getLock());
            // Signals only once the lock is taken, so the timed paint cannot start before the
            // curve is really held.
            held.set_value();
            // The wait has a limit, so a paint that blocks on the lock ends after 30 seconds and
            // fails the time check below, where it would otherwise hang the test.
            release.get_future().wait_for (std::chrono::milliseconds (30000));
        });
    held.get_future().wait();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        juce::Graphics g (image);
        editor.paint (g);
    }
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // Has to come before the join, which would otherwise last until the holder's own limit. No
    // fatal assertion stands between starting the thread and joining it, because destroying a
    // joinable std::thread ends the program.
    release.set_value();
    holder.join();
    EXPECT_LT (elapsed, 1000.0) << "paint waited for the lock";
}

// The curve modulator's editor: layout at 300 x 100, and only the curve editor at widths below 40.
TEST (CurveModUI, LayoutAt300By100)
{
    AutoMod::Ptr mod (new CurveMod());
    // The caller owns the editor. It is declared after the modulator and so is destroyed before
    // it.
    std::unique_ptr<juce::Component> component (mod->createEditor());
    auto* ui = dynamic_cast<CurveModUI*> (component.get());
    ASSERT_NE (ui, nullptr);

    ui->setSize (300, 100);
    // The curve editor leaves 4 pixels at each side (300 - 8 = 292) and 40 at the bottom: a gap of
    // 4 and a row of 36 for the controls. Sync and range share the last 36-pixel square, 18 each.
    EXPECT_EQ (ui->getCurveEditor().getBounds(), juce::Rectangle<int> (4, 0, 292, 60));
    EXPECT_EQ (ui->getLengthSlider().getBounds(), juce::Rectangle<int> (0, 64, 36, 36));
    EXPECT_EQ (ui->getLoopModeSlider().getBounds(), juce::Rectangle<int> (228, 64, 36, 36));
    EXPECT_EQ (ui->getSyncSlider().getBounds(), juce::Rectangle<int> (264, 64, 36, 18));
    EXPECT_EQ (ui->getRangeSlider().getBounds(), juce::Rectangle<int> (264, 82, 36, 18));

    EXPECT_TRUE (ui->getLengthSlider().textOnly);
    for (auto* s : { &ui->getLoopModeSlider(), &ui->getSyncSlider(), &ui->getRangeSlider() })
        EXPECT_TRUE (s->getName().isEmpty());
    // Compares addresses, so the slider must control the modulator's own parameter and not an
    // equal one.
    EXPECT_EQ (ui->getLengthSlider().getParameter(), &static_cast<CurveMod*> (mod.get())->lengthParam);
    EXPECT_EQ (ui->getLengthSlider().getTooltip(), "Length: Adjust the duration of the curve sweep (bars/beats).");
    EXPECT_EQ (ui->getRangeSlider().getTooltip(), "Mode: +/- for bipolar output, + for unipolar output.");

    ui->setSize (30, 100);
    // The same margins give 30 - 8 = 22.
    EXPECT_EQ (ui->getCurveEditor().getBounds(), juce::Rectangle<int> (4, 0, 22, 60));
    EXPECT_EQ (ui->getLengthSlider().getBounds(), juce::Rectangle<int> (0, 64, 36, 36)) << "left where it was";
}

// An edit in the editor reaches the modulator that the audio thread runs: deleting the curve's first
// point leaves the end value for the whole loop. Meanwhile the editor marks the play position.
TEST (CurveModUI, EditedCurveChangesTheRunningOutput)
{
    TestProcessor p ("Curve Live", true);
    p.replaceMod (0, AutoMod::curveType);
    // Fetched after the replacement, so this is the curve modulator now in the slot.
    auto mod = p.mod (0);
    auto* curveMod = dynamic_cast<CurveMod*> (mod.get());
    ASSERT_NE (curveMod, nullptr);
    curveMod->lengthParam.setNormalisedValue (0.0f, false); // the shortest loop

    std::unique_ptr<juce::Component> component (mod->createEditor());
    auto* ui = dynamic_cast<CurveModUI*> (component.get());
    ASSERT_NE (ui, nullptr);
    TestWindow window (*ui, 300, 100);
    ui->setBounds (0, 0, 300, 100);

    // Declared last, so the driver is destroyed before the window, editor and processor that it
    // runs beside.
    ProcessDriver driver (p, 48000.0, 512, ProcessDriver::silence());
    driver.start();

    // Start values outside the expected outputs, so the first reading replaces both.
    float lowest = 2.0f, highest = -2.0f;
    // Forty waits of two blocks cover at least 80 x 512 samples, about 0.85 seconds of audio at 48
    // kHz, which gives the short loop time to show its rise.
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE (driver.waitForBlocks (2));
        const auto out = mod->getDisplayValues().output;
        lowest = juce::jmin (lowest, out);
        highest = juce::jmax (highest, out);
    }
    EXPECT_GT (highest - lowest, 0.3f) << "the rising default curve moves the output";
    EXPECT_GT (curveMod->getCurve().lastPosition, 0.0f) << "the editor follows the play position";
    const auto before = window.snapshot();

    // The first point sits at the editor's bottom-left corner (the editor is at x 4).
    window.doubleClick ({ 4.0f, 59.0f });
    pumpMessageLoop (20);
    ASSERT_EQ (curveMod->getCurve().getNumPoints(), 1);
    // Lets blocks computed from the old curve pass before the new minimum is taken.
    ASSERT_TRUE (driver.waitForBlocks (10));

    // Starts afresh, as the minimum from the rising curve would otherwise stand and hide the
    // change.
    lowest = 2.0f;
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (driver.waitForBlocks (2));
        lowest = juce::jmin (lowest, mod->getDisplayValues().output);
    }
    EXPECT_TRUE (driver.stop());
    // The lowest of twenty readings being 1 means that none of them fell below the end value.
    EXPECT_FLOAT_EQ (lowest, 1.0f) << "only the end value is left";

    const auto after = window.snapshot();
    EXPECT_GT (before.changedPixels (after, { 4, 0, 292, 60 }), 50) << "the curve redrawn flat";
    after.savePng (snapshotFolder().getChildFile ("curve-mod-ui-live.png"));
}

// The bend handle of the segment under the mouse shows, and only that one.
TEST (CurveEditor, BendHandleFollowsTheMouse)
{
    CurveScreen screen;
    setCurvePoints (screen.curve, { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } });
    {
        const juce::ScopedLock sl (screen.curve.getLock());
        // Written straight into the point under the lock, with no gesture involved; update is
        // called once the lock is released again.
        screen.curve.getPoints()[0]->curve_x = 0.8f;
        screen.curve.getPoints()[0]->curve_y = 0.2f;
    }
    screen.curve.update (0.0f, 1.0f);

    // The first segment runs from x 0 to 0.5, which is the left 100 columns of the editor in
    // window pixels.
    const juce::Rectangle<int> firstHalf (CurveScreen::left, CurveScreen::top, CurveScreen::width / 2,
                                          CurveScreen::height);
    // Rests the mouse outside the editor for a picture without handles, with which the other two
    // are compared.
    screen.window.mouseMove ({ 10.0f, 10.0f });
    const auto outside = screen.window.snapshot();
    screen.window.mouseMove (CurveScreen::at (0.2f, 0.1f));
    const auto overFirst = screen.window.snapshot();
    screen.window.mouseMove (CurveScreen::at (0.8f, 0.1f));
    const auto overSecond = screen.window.snapshot();

    EXPECT_GT (outside.changedPixels (overFirst, firstHalf), 10) << "the first segment's handle shows";
    // Leaves out the 4 columns beside the shared point at x 150, where drawing for the second
    // segment may spill over. Everywhere else not one pixel may differ.
    EXPECT_EQ (outside.changedPixels (overSecond, firstHalf.withTrimmedRight (4)), 0)
        << "no handle on the first segment while the mouse is over the second";
}
