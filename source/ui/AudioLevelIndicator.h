#pragma once

#include <memory>

#include "ui/SyncRepaintComponent.h"

class ChannelNode;
class MidiParam;

/** Two-channel level meter of one channel strip: per channel an RMS bar and a falling peak marker on a
    green-to-red gradient, a red warning overlay near the top of the range, and the bound parameter (the
    strip's "Volume") laid over the meter as a vertical slider. Reads the strip's meters in paint only.
    Message thread.
*/
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    /** node: the strip whose levels are shown; not owned, must outlive the meter (may be null: an empty
        meter). Binds the strip's "Volume" and takes its range (-80..6 dB). */
    AudioLevelIndicator (ChannelNode* node, const juce::String& name);
    ~AudioLevelIndicator() override;

    /** Replaces the slider by one bound to parameter (null: no slider). A meter without a name takes the
        parameter's (at most 10 characters). The parameter's default becomes the position of 0 dB. With
        takeRange the meter spans the parameter's range. */
    void setParameter (MidiParam* parameter, bool takeRange);

    /** The meter's scale in dB (the slider keeps its parameter's range). Ignored unless maxDb > minDb. */
    void setMeterRange (float newMinDb, float newMaxDb);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One channel's reading for a paint: bar and peak positions 0..1 of the meter height. */
    struct Reading
    {
        float rms = 0.0f;          ///< this paint's RMS position
        float peak = 0.0f;         ///< this paint's window-peak position
        float shownPeak = 0.0f;    ///< the marker: jumps up to a higher peak, else falls 5 % of the way per paint
        float warningAlpha = 0.0f; ///< alpha of the red overlay: 0 up to 0.975 of the range, 0.33 at the top
    };

    /** Reads channel 0 or 1 of the strip and moves its peak marker one paint on. paint calls it. */
    Reading readChannel (int channel);

    /** Position 0..1 of a linear level on a scale from minDb to maxDb; 0 and below read as -100 dB. */
    static float levelToPosition (float linear, float minDb, float maxDb);

    float getMinDb() const noexcept { return minDb; }
    float getMaxDb() const noexcept { return maxDb; }
    juce::Component* getSlider() const noexcept { return slider.get(); }
    const juce::ColourGradient& getBarGradient() const noexcept { return barGradient; }

    bool showSlider = true;

private:
    /** Only while a level read differs from the one last painted or a peak marker still falls. */
    bool hasNewPicture() override;

    float minDb = -80.0f;
    float maxDb = 0.0f;
    ChannelNode* node;
    juce::ColourGradient barGradient;
    std::unique_ptr<juce::Component> slider;
    float shownPeak[2] { 0.0f, 0.0f };
    /** The rms and peak positions of the last paint, per channel. */
    float paintedRms[2] { -1.0f, -1.0f }, paintedPeak[2] { -1.0f, -1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};
