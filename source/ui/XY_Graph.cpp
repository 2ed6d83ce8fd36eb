/*
 * Turns mouse presses into parameter gestures and paints a double-buffered picture with the bound
 * point on top. A press opens the gestures and remembers their parameters; drags write only to
 * those, and the release ends and forgets them, so rebinding in mid-drag leaves no gesture open.
 * Painting starts in the canvas child, which calls back into paintCanvas: the subclass draws into
 * the back image, the front image is shown, then frontImage flips. Press and paint both ask
 * canInteract. Mouse input and marker use opposite mapping hooks, so a subclass must override
 * these in matching pairs to keep the marker under the mouse.
 */
#include "ui/XY_Graph.h"

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

namespace
{
float clamp01 (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}

/** The parameter's value plus its published modulation, normalised. */
float modulatedValue (const MidiParam& p)
{
    const auto* store = p.getValueObject();
    // A parameter without a value object counts as unmodulated. The sum is clamped because
    // modulation can push it out of range: 0.9 plus 0.3 gives 1.
    return clamp01 (p.getValue() + (store != nullptr ? store->publishedAmount.load() : 0.0f));
}

// Either bound of the block's modulation being non-zero is enough; the trail is left out only when
// both are exactly 0.
bool isAudioModulated (const ParameterValueObject& store)
{
    return store.blockModHigh.load() != 0.0f || store.blockModLow.load() != 0.0f;
}

/** One entry of the store's modulation ring, counted back from its write position. */
float ringEntry (const ParameterValueObject& store, int back)
{
    const int size = ParameterValueObject::modDisplayRingSize;
    // The remainder of a negative number is negative in C++, so size is added before the second
    // modulo. With a size of 8, a write position of 2 and back 5: -3 % 8 is -3, plus 8 is 5, a
    // valid index.
    const int index = ((store.modDisplayWriteIndex.load() - back) % size + size) % size;
    return store.modDisplayRing[index];
}
} // namespace

//==============================================================================
XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& o) : owner (o)
{
    // Lets presses fall through to the graph, whose mouse handlers then get coordinates relative
    // to the graph itself.
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    setComponentEffect (&edgeFade);
    // The mask lives in the shared data, so the first canvas to find it missing builds it and
    // later ones reuse it.
    if (! sharedData->edgeFadeMask.isValid())
        sharedData->edgeFadeMask = MySharedData::makeEdgeFadeMask();
}

XY_Graph::GraphCanvas::~GraphCanvas()
{
    // A component holds its effect by raw pointer without owning it, so the canvas lets go of it
    // before its teardown continues.
    setComponentEffect (nullptr);
}

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    owner.paintCanvas (g, *this);
}

//==============================================================================
XY_Graph::XY_Graph (InternalPlugin* processorToBind, int xIndex, int yIndex)
    : processor (processorToBind), images { juce::Image (juce::Image::ARGB, 500, 500, true),
                                            juce::Image (juce::Image::ARGB, 500, 500, true) }
{
    // Binding is all or nothing: one negative or too large index leaves X and Y both null, which
    // canInteract and the drawing accept.
    if (processorToBind != nullptr && xIndex >= 0 && yIndex >= 0)
    {
        // getParam would grow the array for an index past its end: such an index binds nothing.
        const int n = processorToBind->getNumParams();
        if (xIndex < n && yIndex < n)
        {
            xParam = processorToBind->getParam (xIndex);
            yParam = processorToBind->getParam (yIndex);
        }
    }

    canvas = std::make_unique<GraphCanvas> (*this);
    addAndMakeVisible (*canvas);

    infoButton.setClickingTogglesState (true);
    infoButton.setToggleState (true, juce::dontSendNotification);
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd3d3d3));
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff555555));
    infoButton.onClick = [this]
    {
        showOverlay = infoButton.getToggleState();
        repaint();
    };
    // Added without being made visible, so the button appears only once something shows it.
    addChildComponent (infoButton);
}

XY_Graph::~XY_Graph()
{
    // A graph deleted mid-drag still ends the gestures it began.
    for (auto* p : { gestureX.get(), gestureY.get(), gestureZ.get() })
        if (p != nullptr)
            p->endGesture();
}

InternalPlugin* XY_Graph::getProcessor() const
{
    return processor.get();
}
MidiParam* XY_Graph::getXParameter() const
{
    return xParam.get();
}
MidiParam* XY_Graph::getYParameter() const
{
    return yParam.get();
}
MidiParam* XY_Graph::getZParameter() const
{
    return zParam.get();
}
void XY_Graph::setXParameter (MidiParam* p)
{
    xParam = p;
}
void XY_Graph::setYParameter (MidiParam* p)
{
    yParam = p;
}
void XY_Graph::setZParameter (MidiParam* p)
{
    zParam = p;
}

//==============================================================================
bool XY_Graph::canInteract()
{
    if (! isEnabled())
        return false;

    // Only an exact 0 counts as switched off. A processor that has been deleted does not block
    // interaction here.
    if (auto* plugin = processor.get(); plugin != nullptr && plugin->enabledParam.getCurrentValue() == 0.0f)
        return false;

    auto* x = xParam.get();
    auto* y = yParam.get();
    // With X or Y unbound there is no pair of enabled flags to ask, so the picture keeps animating
    // and a press can still reach Z.
    if (x == nullptr || y == nullptr)
        return true;

    return x->isEnabled() && y->isEnabled();
}

void XY_Graph::drawOverlay (juce::Graphics&) {}

float XY_Graph::xToValue (float x)
{
    // A width of 0 gives 0 rather than a division by zero. The clamp covers drags that leave the
    // graph: at width 200, x = 250 gives 1.
    return getWidth() > 0 ? clamp01 (x / (float) getWidth()) : 0.0f;
}
float XY_Graph::yToValue (float y)
{
    // Pixels grow downwards while values grow upwards, hence the inversion: at height 200, y = 50
    // gives 0.75, and valueToY turns 0.75 back into 50.
    return getHeight() > 0 ? clamp01 (1.0f - y / (float) getHeight()) : 0.0f;
}
float XY_Graph::valueToX (float value)
{
    return (float) getWidth() * clamp01 (value);
}
float XY_Graph::valueToY (float value)
{
    return (float) getHeight() * (1.0f - clamp01 (value));
}

juce::MouseCursor XY_Graph::getDragCursor()
{
#if JUCE_LINUX
    return juce::MouseCursor::PointingHandCursor;
#else
    return juce::MouseCursor::DraggingHandCursor;
#endif
}

//==============================================================================
void XY_Graph::mouseDown (const juce::MouseEvent& e)
{
    if (! canInteract())
        return;

    auto* x = xParam.get();
    auto* y = yParam.get();
    if (x != nullptr && y != nullptr)
    {
        // Both gestures open before the first write, so the jump to the pressed position already
        // belongs to them.
        x->beginGesture();
        y->beginGesture();
        gestureX = x;
        gestureY = y;
        setFromMouse (e);
    }

    // Z is independent of X and Y: a press sets it to 1 even when those are unbound. The release
    // ends its gesture but does not write it back.
    if (auto* z = zParam.get())
    {
        z->beginGesture();
        gestureZ = z;
        z->setNormalisedValue (1.0f, true);
    }
}

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    // Passes only when this press began a gesture, so a drag after a refused press does nothing. X
    // stands for Y too, since mouseDown sets them together.
    if (gestureX == nullptr && gestureZ == nullptr)
        return;

    setMouseCursor (juce::MouseCursor::NoCursor);
    setFromMouse (e);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    // Undoes the hidden cursor of mouseDrag, and runs even when the press began no gesture.
    setMouseCursor (getDragCursor());

    // Only what this press began ends, and only on parameters that are still alive.
    for (auto* gesture : { &gestureX, &gestureY, &gestureZ })
    {
        if (auto* p = gesture->get())
            p->endGesture();
        *gesture = nullptr;
    }
}

void XY_Graph::setFromMouse (const juce::MouseEvent& e)
{
    // Reads the gesture references and not xParam and yParam, so each write lands on a parameter
    // whose gesture is open. A press that bound only Z stops here.
    auto* x = gestureX.get();
    auto* y = gestureY.get();
    if (x == nullptr || y == nullptr)
        return;

    x->setNormalisedValue (xToValue ((float) e.x), true);
    y->setNormalisedValue (yToValue ((float) e.y), true);
}

//==============================================================================
void XY_Graph::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Below this size the images keep their former dimensions and content, which avoids rescaling
    // them to nothing.
    if (w > 40 && h > 10)
    {
        // Caps the cost of drawing: a 1920 x 1080 graph gets 1280 x 720 images, which paintCanvas
        // stretches by 1.5.
        const auto iw = juce::jmin (w, maxImageWidth), ih = juce::jmin (h, maxImageHeight);
        const auto background = findColour (StyleSheet::backgroundColourId);
        for (auto& image : images)
        {
            image = image.rescaled (iw, ih, juce::Graphics::lowResamplingQuality);
            image.clear (image.getBounds(), background);
        }
    }

    canvas->setBounds (getLocalBounds());
    // Keeps the canvas beneath the other children, so it cannot cover the info button.
    canvas->toBack();
    infoButton.setBounds (0, 0, 20, 20);
}

void XY_Graph::paintCanvas (juce::Graphics& g, juce::Component& canvasComponent)
{
    if (canvasComponent.getPeer() == nullptr)
        return;

    // Asked once and kept, so drawing, point and flip all follow the same answer within a frame.
    const bool interact = canInteract();

    // A graph that cannot interact keeps showing its last picture; one that starts frozen shows its
    // first picture at once.
    if (interact || ! hasFrame)
    {
        drawGraph();
        // Brings the picture just drawn to the front at once, because the flip further down is
        // skipped for a frozen graph.
        if (! interact)
            frontImage = 1 - frontImage;
        hasFrame = true;
    }

    g.drawImage (images[(size_t) frontImage], canvasComponent.getLocalBounds().toFloat(),
                 juce::RectanglePlacement::stretchToFit);

    if (interact && showValuePoint)
        drawValuePoint (g);

    if (showOverlay)
        drawOverlay (g);

    // Flips only after the front image has been shown, so the picture drawn in this frame appears
    // in the next one. If the graph then freezes, that latest picture is the one that stays.
    if (interact)
        frontImage = 1 - frontImage;

    drawSheen (g, canvasComponent);
}

//==============================================================================
void XY_Graph::drawValuePoint (juce::Graphics& g)
{
    auto* x = xParam.get();
    auto* y = yParam.get();
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (x == nullptr || y == nullptr || w <= 0.0f || h <= 0.0f)
        return;

    // Goes through the hooks and back to a fraction, so an overridden mapping also moves the
    // marker. Y is turned upwards here because drawPointMarker turns it down again.
    const float x0 = valueToX (x->getValue()) / w;
    const float y0 = 1.0f - valueToY (y->getValue()) / h;
    const float dx = modulatedValue (*x), dy = modulatedValue (*y);

    // Audio-rate trail: the newest entries of both modulation rings around the modulated point.
    const auto* xs = x->getValueObject();
    const auto* ys = y->getValueObject();
    if (xs != nullptr && ys != nullptr)
    {
        const bool xAudio = isAudioModulated (*xs), yAudio = isAudioModulated (*ys);
        if (xAudio || yAudio)
        {
            auto trail = xAudio && yAudio ? xs->modColour.interpolatedWith (ys->modColour, 0.5f)
                                          : (xAudio ? xs->modColour : ys->modColour);
            trail = trail.withMultipliedBrightness (0.75f);

            const int count = trailLength;
            // Runs from the oldest entry, 48 back, to 1 back, so newer dots are painted over older
            // ones.
            for (int i = 0; i < count; ++i)
            {
                const float ex = xAudio ? ringEntry (*xs, count - i) : 0.0f;
                const float ey = yAudio ? ringEntry (*ys, count - i) : 0.0f;
                // An entry with no offset on either axis would only pile up on the modulated
                // point.
                if (ex == 0.0f && ey == 0.0f)
                    continue;

                const float px = valueToX (clamp01 (dx + ex)), py = valueToY (clamp01 (dy + ey));
                // Older dots are larger and fainter. At i = 0 the scale is 2.9 and the alpha 0.02;
                // at i = 24 they are 2.7 and 0.06.
                const float s = (1.0f - (float) i / (float) count) * 0.4f + 2.5f;
                const float a = ((float) i / (float) count) * 0.08f + 0.02f;
                const float diameters[] = { 16.0f, 11.0f, 7.0f, 4.0f };
                const float alphas[] = { 0.3f, 0.6f, 0.85f, 1.0f };
                // Four concentric discs, widest and faintest first, build a soft glow. At i = 24
                // they run from 43.2 px at alpha 0.018 to 10.8 px at alpha 0.06.
                for (int k = 0; k < 4; ++k)
                {
                    const float d = s * diameters[k];
                    g.setColour (trail.withAlpha (a * alphas[k]));
                    g.fillEllipse (px - d / 2.0f, py - d / 2.0f, d, d);
                }
            }
        }
    }

    drawPointMarker (g, x0, y0, findColour (StyleSheet::accentColourId));

    const float xm = valueToX (dx) / w;
    const float ym = 1.0f - valueToY (dy) / h;
    const juce::Point<float> base (x0 * w, (1.0f - y0) * h), moved (xm * w, (1.0f - ym) * h);
    const float distance = base.getDistanceFrom (moved);
    auto colour = x->getGlowColour().interpolatedWith (y->getGlowColour(), 0.5f);
    // Fades in with the distance between the two points: alpha 0 up to 8 px, 0.165 at 12 px and
    // the full 0.33 from 16 px.
    colour = colour.withMultipliedAlpha (0.33f * juce::jlimit (0.0f, 1.0f, (distance - 8.0f) / 8.0f));

    if (distance > 14.0f)
    {
        const juce::Line<float> path (base, moved);
        g.setColour (colour);
        // Starts and stops 7 px from the centres, clear of the markers' 5 px radius. At a distance
        // of 20 px the line is 6 px long; at 14 px nothing would remain.
        g.drawLine (juce::Line<float> (path.getPointAlongLine (7.0f), path.getPointAlongLine (distance - 7.0f)), 1.0f);
    }
    if (distance > 8.0f)
        drawPointMarker (g, xm, ym, colour);
}

void XY_Graph::drawPointMarker (juce::Graphics& g, float x, float y, juce::Colour colour)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (w < 10.0f || h < 10.0f)
        return;

    const juce::Rectangle<float> circle (w * x - 5.0f, (1.0f - y) * h - 5.0f, 10.0f, 10.0f);
    g.setColour (colour.withAlpha (0.6f));
    g.fillEllipse (circle);
    g.setColour (colour);
    g.drawEllipse (circle, 1.3f);
}

void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    if (! isShowing() || getWidth() < 50 || getHeight() < 50 || ! sharedData->debugMode)
        return;

    // Measuring pauses while a mouse button is down, and the last rate stays on display.
    if (! isMouseButtonDown())
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // Guards the division when two paints read the same time. A gap of 16 ms gives 62.5, shown
        // as 62.
        if (now > lastFrameTime)
            framesPerSecond = (float) (1000.0 / (now - lastFrameTime));
        lastFrameTime = now;
    }

    if (framesPerSecond > 1.0f)
    {
        g.setColour (juce::Colours::white);
        g.setFont (makeFont (30.0f));
        g.drawText ("FPS " + juce::String ((int) framesPerSecond), 10, 35, 100, 30, juce::Justification::centredLeft,
                    true);
    }
}
