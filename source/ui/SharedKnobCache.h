#pragma once

#include <array>
#include <memory>

#include <juce_graphics/juce_graphics.h>

/** The knob body pre-rotated into 128 frames, shared by every parameter knob of the process, so no knob
    rotates its body while painting. Frames are untinted; each knob tints the one it shows.

    One cache lives while any knob holds it (getShared); the last knob to go frees it and the next knob
    starts a new, unbuilt one. The first knob that loads its images renders the frames (message thread),
    then sets built; afterwards they are only read.
*/
struct SharedKnobCache
{
    static constexpr int numFrames = 128;
    static constexpr int frameSize = 80; ///< width and height of a frame in pixels

    std::array<juce::Image, numFrames> frames;
    bool built = false;

    /** The live cache, or a new unbuilt one when none is alive. Any thread: the holder's spin lock is held
        only while the weak pointer is locked or replaced. */
    static std::shared_ptr<SharedKnobCache> getShared();
};
