#include "ui/SyncRepaintComponent.h"

#include "core/shared/MySharedData.h"
#include "ui/ShowingCheck.h"

#include <utility>

double vblankClockSeconds()
{
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks());
}

namespace
{
bool isDue (double now, double last, float maxFramesPerSecond)
{
    return now - last >= (double) (1.0f / maxFramesPerSecond);
}

/** Whether the blank at now came late after the one at previous: the message thread spent the frames in
    between painting (a slow renderer, a loaded machine). Skipping the repaint of such a blank leaves the
    next round nearly empty, so input events and the host's messages get their turn instead of waiting
    behind one paint after another. A gap of seconds means the view was away, not late. */
bool blankCameLate (double now, double previous)
{
    const auto gap = now - previous;
    return gap > 0.05 && gap < 2.0;
}

/** Repaints are worth it only for an enabled component on screen while an editor paints. */
bool wantsRepaint (const juce::Component& c, const MySharedData& shared)
{
    return c.isEnabled() && isShowingOnScreen (c) && shared.editorPainted.load();
}
} // namespace

//==============================================================================
SyncRepaintComponent::SyncRepaintComponent() : vblank (this, [this] { onVBlank(); }) {}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::onVBlank()
{
    onVBlankAt (vblankClockSeconds());
}

bool SyncRepaintComponent::onVBlankAt (double now)
{
    const auto late = blankCameLate (now, std::exchange (lastBlankTime, now));

    if (late || ! wantsRepaint (*this, *sharedData))
        return false;

    if (! isDue (now, lastRepaintTime, maxFramesPerSecond) || ! hasNewPicture())
        return false;

    lastRepaintTime = now;
    repaint();
    return true;
}

//==============================================================================
SyncRepaintProxy::SyncRepaintProxy (juce::Component& targetToRepaint)
    : target (targetToRepaint), vblank (&targetToRepaint, [this] { onVBlank(); }),
      sharedData (MySharedData::getInstance())
{
}

SyncRepaintProxy::~SyncRepaintProxy() = default;

void SyncRepaintProxy::onVBlank()
{
    onVBlankAt (vblankClockSeconds());
}

bool SyncRepaintProxy::onVBlankAt (double now)
{
    const auto late = blankCameLate (now, std::exchange (lastBlankTime, now));

    if (late || sharedData->noGraphPainting || ! wantsRepaint (target, *sharedData))
        return false;

    if (! isDue (now, lastRepaintTime, maxFramesPerSecond))
        return false;

    target.repaint();
    lastRepaintTime = now;
    return true;
}
