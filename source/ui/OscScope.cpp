/*
 * Draws the newest samples of the processor's output as a trace with a fading trail. Each paint()
 * first moves waiting samples from the scope queue into the ring, then scales the ring's content
 * by its peak and draws it over a dimmed copy of the last frame. The ring is read from
 * writePosition onwards, which is the oldest sample, so ringLength, writePosition and the ring's
 * size have to change together, as resized() does. The trail fades per paint, not per unit of
 * time.
 */
#include "ui/OscScope.h"

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

OscScope::OscScope (InternalPlugin* processorToShow)
    : processor (processorToShow), imageA (juce::Image::ARGB, 500, 100, true),
      imageB (juce::Image::ARGB, 500, 100, true)
{
    ring.insertMultiple (0, 0.0f, defaultRingLength);
    setOpaque (false);
    setComponentEffect (&edgeFade);

    // The mask is kept in the shared data, so the first scope to find it invalid makes it and
    // later ones reuse it.
    if (! sharedData->edgeFadeMask.isValid())
        sharedData->edgeFadeMask = MySharedData::makeEdgeFadeMask();
}

OscScope::~OscScope()
{
    // The component holds a bare pointer to the effect and does not own it, so it is taken back
    // before edgeFade goes.
    setComponentEffect (nullptr);
}

void OscScope::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Below 50 pixels either way the ring and the images keep their former sizes.
    if (w < 50 || h < 50)
        return;

    const int newLength = juce::jmin (w / 2, maxRingLength);
    if (newLength != ringLength)
    {
        // Keep the newest samples in order, so a resize does not jumble the trace, and start writing
        // after them: the write position always stays inside the ring.
        const auto kept = getSamplesOldestFirst();
        ring.clearQuick();
        ring.insertMultiple (0, 0.0f, newLength);
        const int keep = juce::jmin (newLength, kept.size());
        // The samples go to the end of the ring: growing from 100 to 150 leaves zeros in 0 to 49
        // and the old samples in 50 to 149, while shrinking drops the oldest.
        for (int i = 0; i < keep; ++i)
            ring.set (newLength - keep + i, kept[kept.size() - keep + i]);
        ringLength = newLength;
        writePosition = 0;
    }

    imageA = imageA.rescaled (w, h, juce::Graphics::lowResamplingQuality);
    imageB = imageB.rescaled (w, h, juce::Graphics::lowResamplingQuality);
}

juce::Array<float> OscScope::getSamplesOldestFirst() const
{
    juce::Array<float> result;
    result.ensureStorageAllocated (ringLength);
    // With four slots and writePosition 1 the order is 1, 2, 3, 0.
    for (int i = 0; i < ringLength; ++i)
        result.add (ring[(writePosition + i) % ringLength]);
    return result;
}

void OscScope::drainQueue()
{
    auto* plugin = processor.get();
    if (plugin == nullptr)
        return;

    auto queue = plugin->out.getScopeQueue (0);
    if (queue == nullptr || queue->getNumReady() <= 0)
        return;

    const int written = queue->readIntoRing (ring, writePosition);
    // In a ring of 200, 30 samples written from 190 wrap round and leave the position at 20.
    writePosition = (writePosition + written) % ringLength;
}

float OscScope::getAmplitude() const
{
    float high = 0.0f, low = 0.0f;
    for (int i = 0; i < ringLength; ++i)
    {
        high = juce::jmax (high, ring[i]);
        low = juce::jmin (low, ring[i]);
    }
    // The floor of 0.2 keeps near silence looking small: a peak of 0.05 is drawn at a quarter of
    // the full deflection.
    return juce::jmax (high, -low, 0.2f);
}

// An amplitude of 1 gives k = 0.5, so the hue turns by 0.1, brightness is 0.75 and saturation 0.7;
// below 0.4 and above 2 the colour no longer changes.
juce::Colour OscScope::traceColour (juce::Colour textColour, float amp)
{
    const float k = juce::jlimit (0.2f, 1.0f, amp / 2.0f);
    return textColour.withRotatedHue (0.2f * k).withBrightness (0.5f + 0.5f * k).withSaturation (0.4f + 0.6f * k);
}

void OscScope::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::deepShadeColourId));

    if (processor == nullptr)
        return;

    drainQueue();
    const float amp = getAmplitude();

    juce::Path trace;
    for (int i = 0; i < ringLength; ++i)
    {
        const float s = ring[(writePosition + i) % ringLength];
        if (i == 0)
        {
            // The two outer points set the bounds, so the trace is scaled to +-amp, not to itself.
            trace.startNewSubPath (0.0f, amp);
            trace.startNewSubPath (0.0f, -amp);
            trace.startNewSubPath (0.0f, s);
        }
        else
        {
            trace.lineTo ((float) i, s);
        }
    }

    const auto bounds = trace.getBounds();
    // Fewer than two samples make no line to scale. The negated comparison also catches a width
    // that is not a number.
    if (trace.isEmpty() || ! (bounds.getWidth() >= 0.01f))
        return;

    const auto W = (float) imageA.getWidth(), H = (float) imageA.getHeight();
    trace.applyTransform (trace.getTransformToScaleToFit ({ 0.0f, 0.05f * H, W, 0.9f * H }, false));

    auto& previous = imageToggle ? imageB : imageA;
    auto& target = imageToggle ? imageA : imageB;
    // Each frame dims everything older by a tenth, so a trace seven frames old is left with about
    // 0.48 of its opacity.
    previous.multiplyAllAlphas (0.9f);
    // The target still holds an older frame, which would show through the transparent parts of the
    // copy.
    target.clear (target.getBounds());

    const float k = juce::jlimit (0.2f, 1.0f, amp / 2.0f);
    const auto centre = traceColour (findColour (StyleSheet::textColourId), amp);
    const auto rim = findColour (StyleSheet::backgroundColourId).withAlpha (0.0f).withSaturation (0.1f + 0.9f * k);
    const auto cx = (float) (imageA.getWidth() / 2), cy = (float) (imageA.getHeight() / 2);

    {
        // The inner block ends this drawing context before target is itself drawn to the screen.
        juce::Graphics ig (target);
        ig.drawImageAt (previous, 0, 0);
        ig.setGradientFill (juce::ColourGradient (centre, cx, cy, rim, 0.0f, cy, true));
        ig.strokePath (trace, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.drawImageAt (target, 0, 0);
    // The frame just drawn becomes the one that the next paint() dims and copies.
    imageToggle = ! imageToggle;

    drawSheen (g, *this);
}
