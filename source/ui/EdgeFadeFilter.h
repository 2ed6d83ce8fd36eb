#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

/** A component effect that fades a component's image to clear towards its edges: the shared edge mask
    (MySharedData::edgeFadeMask) is nine-sliced into a mask of the image's size, cached per size, and
    multiplies every pixel. Graphs, scopes and meters install it with setComponentEffect. Message thread.
*/
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    /** fadeProportion: the border width as a proportion of the width or height (at most 40 px). */
    explicit EdgeFadeFilter (float fadeProportion);
    ~EdgeFadeFilter() override;

    /** Draws a copy of image, multiplied by the mask, at (0, 0) into destContext. Scale and alpha are
        not used. */
    void applyEffect (juce::Image& image, juce::Graphics& destContext, float scaleFactor, float alpha) override;

    /** The mask for an image of that size (built when the size or proportion changed). */
    const juce::Image& getMaskFor (int width, int height);

    float fadeProportion;

private:
    juce::Image mask;
    int maskWidth = 0, maskHeight = 0;
    float maskFade = 0.0f;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeFadeFilter)
};
