#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/EdgeFadeFilter.h"

/** Base of graphs, scopes, meters and live panels: repaints itself on the display's vertical blank, at
    most maxFramesPerSecond times a second, while it (and every ancestor) is enabled, it is showing, an
    editor paints (MySharedData::editorPainted) and its picture would change (hasNewPicture). Carries an edge
    fade that a subclass installs with setComponentEffect (&edgeFade) when it wants faded edges.
    Message thread.
*/
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    /** The vertical-blank step at the time nowSeconds: repaints when it may (above) and at least
        1 / maxFramesPerSecond has passed since the last repaint. A blank that comes over 50 ms after the
        previous one (the message thread is behind) does not repaint, so the next round is a short one.
        Returns whether it repainted. */
    bool onVBlankAt (double nowSeconds);

    EdgeFadeFilter edgeFade { 0.03f };
    float maxFramesPerSecond = 40.0f;

protected:
    /** Whether a paint now would show something other than the last one: a display whose data did not
        change is not repainted. Asked on a blank that may repaint; the default always says yes. */
    virtual bool hasNewPicture() { return true; }

private:
    /** The attachment's callback: onVBlankAt with the high-resolution clock. */
    void onVBlank();

    juce::VBlankAttachment vblank;
    double lastRepaintTime = 0.0;
    double lastBlankTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintComponent)
};

/** The vertical-blank repaint of SyncRepaintComponent for a component that cannot derive from it (a
    framework slider): repaints the target at most 40 times a second under the same conditions, and not at
    all while "No Graph Painting" (MySharedData::noGraphPainting) is on. Message thread.
*/
class SyncRepaintProxy
{
public:
    /** target: the component to repaint, not owned; it must outlive the proxy (a subclass passes itself). */
    explicit SyncRepaintProxy (juce::Component& target);
    virtual ~SyncRepaintProxy();

    /** The vertical-blank step at nowSeconds (a late blank skips, as above); returns whether the target
        was repainted. */
    bool onVBlankAt (double nowSeconds);

    float maxFramesPerSecond = 40.0f;

private:
    void onVBlank();

    juce::Component& target;
    juce::VBlankAttachment vblank;
    double lastRepaintTime = 0.0;
    double lastBlankTime = 0.0;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintProxy)
};

/** Seconds of the high-resolution tick counter: the clock of the vertical-blank repaints. */
double vblankClockSeconds();
