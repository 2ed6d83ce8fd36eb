#pragma once

#include "editors/FFTGraphView.h"
#include "ui/SyncRepaintComponent.h"

/** The small spectrum display of the main panel and the crossover EQ panel: a dark translucent area
    (deep shade at alpha 0.66) with the spectrum of one feed drawn over it by its own FFTGraphView, which
    follows the component's size. Repaints on the vertical blank after the view rendered a new picture.
    Message thread.
*/
class FFTScope : public SyncRepaintComponent
{
public:
    /** processor: the feed shown; not owned, must outlive the scope. */
    explicit FFTScope (FFTProcessor* processor);
    ~FFTScope() override;

    void paint (juce::Graphics& g) override;
    /** Gives the new size to the view (its images are half of it). */
    void resized() override;

    FFTGraphView& getView() noexcept { return view; }

private:
    /** Only when the view has handed over a picture since the last paint. */
    bool hasNewPicture() override;

    FFTGraphView view;
    int paintedFrames = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTScope)
};
