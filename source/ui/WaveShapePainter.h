#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The shared drawing of a wave path: a translucent area between the wave and its baseline under a
    lit outline, in a shade of the component's deepest colour turned half way round in brightness, so
    it reads on any scheme. Used by the waveform combo box and the modulator graphs. Message thread,
    inside paint.
*/

/** Draws path (in the component's coordinates) over component's area: the area between the path and
    the line y = baselineY filled with a vertical gradient that is clear at the baseline, then the path
    stroked 1.5 px with a radial gradient. Nothing below 20 x 10 px or for a path without extent. */
void paintWaveShape (juce::Graphics& g, juce::Component& component, const juce::Path& path, float baselineY);

/** The closed area between the first sub-path of path and the line y = baselineY: from (left, baselineY)
    along the sub-path (lines, quadratic and cubic segments; a close is ignored) to (right, baselineY),
    where left and right are the path's bounds. */
juce::Path closeWaveToBaseline (const juce::Path& path, float baselineY);
