#include "ui/SyncRepaintComponent.h"

#include "core/MySharedData.h"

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

/** Repaints are worth it only for an enabled component on screen while an editor paints. */
bool wantsRepaint (const juce::Component& c, const MySharedData& shared)
{
    return c.isEnabled() && c.isShowing() && shared.editorPainted.load();
}
} // namespace

//==============================================================================
SyncRepaintComponent::SyncRepaintComponent()
    : vblank (this, [this] { onVBlank(); })
{
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::onVBlank()
{
    onVBlankAt (vblankClockSeconds());
}

bool SyncRepaintComponent::onVBlankAt (double now)
{
    if (! wantsRepaint (*this, *sharedData))
        return false;

    if (! isDue (now, lastRepaintTime, maxFramesPerSecond))
        return false;

    lastRepaintTime = now;
    repaint();
    return true;
}

//==============================================================================
SyncRepaintProxy::SyncRepaintProxy (juce::Component& targetToRepaint)
    : target (targetToRepaint),
      vblank (&targetToRepaint, [this] { onVBlank(); }),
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
    if (sharedData->noGraphPainting || ! wantsRepaint (target, *sharedData))
        return false;

    if (! isDue (now, lastRepaintTime, maxFramesPerSecond))
        return false;

    target.repaint();
    lastRepaintTime = now;
    return true;
}
