/*
 * Turns the samples queued in a feed into a fading spectrum picture on a background thread and
 * lets the message thread paint the latest result. Each pass of run calls renderFrame, which
 * merges a new spectrum into the held peaks, builds one outline from them, draws it into a
 * persistent work image and copies both to the back slot before flipping frontIndex. drawSpectrum
 * reads the front slot under the same lock. No frame is produced until setAnalysisSize has created
 * the images and the point count. The nested options panel stores three choices and reports clicks
 * through callbacks.
 */
#include "editors/FFTGraphView.h"

#include <cmath>

#include "core/shared/ThreadStop.h"
#include "processors/FFTProcessor.h"
#include "ui/StyleSheet.h"

//==============================================================================
FFTGraphView::FFTGraphView (FFTProcessor* p)
    : juce::Thread ("FFT_Render_Thread"), options (p), processor (p), imageFill (makeSpectrumGradient()),
      outlineFill (makeSpectrumGradient())
{
    // The thread starts once the message loop runs; a view gone by then starts nothing.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<FFTGraphView> (this)]
        {
            if (auto* view = weak.get())
                view->startRenderThreadAsync();
        });
}

FFTGraphView::~FFTGraphView()
{
    // Raised before the stop, so a frame in progress leaves at its next check instead of
    // completing its hand-over.
    quit.store (true);
    stopThreadWithoutKilling (*this, stopTimeoutMs);
    // From here on weak references yield null, so a start still waiting in the message queue finds
    // no view.
    masterReference.clear();
}

void FFTGraphView::startRenderThreadAsync()
{
    // The posted call may arrive after setRendering has run: a view switched off meanwhile stays
    // off, and a thread already started is not started twice.
    if (! quit.load() && renderingWanted.load() && ! isThreadRunning())
        startThread (juce::Thread::Priority::normal);
}

void FFTGraphView::setRendering (bool shouldRender)
{
    renderingWanted.store (shouldRender);
    if (! shouldRender)
    {
        stopThreadWithoutKilling (*this, stopTimeoutMs);
        return;
    }
    if (quit.load() || isThreadRunning())
        return;

    // The picture of the last run would stand still until audio comes: start from an empty one.
    if (numPoints.load() > 0)
        setAnalysisSize (viewWidth.load(), viewHeight.load());
    // The drawing opacity scales with this level, so a new run fades in: the first active frame
    // reaches 10 of 100, the tenth reaches 100.
    activityLevel.store (0.0f);
    startThread (juce::Thread::Priority::normal);
}

juce::Image FFTGraphView::makeImage (int w, int h)
{
    // The software type keeps the pixels in ordinary memory, which lets the render thread draw
    // without a native graphics context. The true argument clears them to transparent.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

juce::ColourGradient FFTGraphView::makeSpectrumGradient()
{
    const auto base = juce::Colour (0xff800080).withSaturation (0.7f).withBrightness (0.65f);
    // The end points last only until setAnalysisSize moves them to the real widths; the colour
    // stops are fractions and stay valid.
    juce::ColourGradient gradient (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f),
                                   500.0f, 0.0f, false);
    for (auto stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        gradient.addColour (stop, base.withRotatedHue (stop));
    return gradient;
}

//==============================================================================
void FFTGraphView::setAnalysisSize (int width, int height)
{
    // A width of 600 gives an image 300 wide and 300 points; 100 gives 50 wide but still 128
    // points; 3000 gives 1024 wide and 512 points.
    const int iw = juce::jlimit (20, 1024, width / 2);
    const int ih = juce::jlimit (20, 1024, height / 2);

    const juce::ScopedLock sl (lock);
    viewWidth.store (width);
    viewHeight.store (height);
    imageWidth.store (iw);
    imageHeight.store (ih);
    numPoints.store (juce::jlimit (128, 512, iw));

    // New images replace the handles rather than being resized in place. A frame in progress keeps
    // its own reference to the old work image and can go on drawing into it outside the lock.
    workImage = makeImage (iw, ih);
    images[0] = makeImage (iw, ih);
    images[1] = makeImage (iw, ih);
    paths[0].clear();
    paths[1].clear();
    // The render thread zeroes its held points when it sees the new generation; a frame that began
    // before this call is dropped at its hand-over.
    ++sizeGeneration;

    // The image fill is measured in image pixels, the outline fill in view pixels, because the
    // outline is stroked directly onto the view.
    imageFill.point1 = { 0.0f, 0.0f };
    imageFill.point2 = { (float) iw, 0.0f };
    outlineFill.point1 = { 0.0f, 0.0f };
    outlineFill.point2 = { (float) width, 0.0f };
}

void FFTGraphView::drawSpectrum (juce::Graphics& g)
{
    const int w = viewWidth.load(), h = viewHeight.load();
    const int iw = imageWidth.load(), ih = imageHeight.load();
    if (w < 50 || h < 50 || iw < 20 || ih < 20)
        return;

    // Held for the whole paint: the hand-over has to wait, so it cannot flip the index and
    // overwrite the slot being drawn.
    const juce::ScopedLock sl (lock);
    const int f = frontIndex.load();

    if (images[f].isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (images[f], 0, 0, w, h, 0, 0, images[f].getWidth(), images[f].getHeight());
    }

    if (! paths[f].isEmpty())
    {
        // The fill is set before the opacity, since a new fill replaces the old one together with
        // its opacity.
        g.setGradientFill (outlineFill);
        g.setOpacity (0.85f);
        // The transform stretches the path points only, so the line keeps its 1.2 thickness and
        // the gradient its view coordinates.
        g.strokePath (paths[f], juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt),
                      juce::AffineTransform::scale ((float) w / (float) iw, (float) h / (float) ih));
    }
}

juce::Image FFTGraphView::getFrontImage() const
{
    const juce::ScopedLock sl (lock);
    const auto& front = images[frontIndex.load()];
    // Image handles share their pixels, and the render thread redraws this slot once it is the
    // back one, so the caller gets a deep copy.
    return front.isValid() ? front.createCopy() : juce::Image();
}

void FFTGraphView::setBothGradientFills (juce::ColourGradient gradient)
{
    const juce::ScopedLock sl (lock);
    // Copied here because the parameter is moved into the outline fill below.
    imageFill = gradient;
    imageFill.point1 = { 0.0f, 0.0f };
    imageFill.point2 = { (float) imageWidth.load(), 0.0f };
    outlineFill = std::move (gradient);
    outlineFill.point1 = { 0.0f, 0.0f };
    outlineFill.point2 = { (float) viewWidth.load(), 0.0f };
}

void FFTGraphView::setHighlight (juce::Colour colour, float centre, float halfWidth)
{
    if (options.colourMode != 2)
        return;

    const auto edge = colour.withMultipliedSaturation (0.33f).withMultipliedBrightness (0.5f);
    // The same fractions are applied to both widths, so image and outline colours line up after
    // scaling. With centre 0.5, halfWidth 0.1 and width 300 the gradient runs from 120 to 180 and
    // peaks at 150.
    auto across = [&] (float width)
    {
        juce::ColourGradient gradient (edge, (centre - halfWidth) * width, 0.0f, edge, (centre + halfWidth) * width,
                                       0.0f, false);
        gradient.addColour (0.5, colour);
        return gradient;
    };

    const juce::ScopedLock sl (lock);
    imageFill = across ((float) imageWidth.load());
    outlineFill = across ((float) viewWidth.load());
}

//==============================================================================
void FFTGraphView::holdPeaks (float* held, const float* fresh, int n, bool difference) noexcept
{
    // Magnitude example: held 2.0 with fresh 1.5 gives 1.75, and a following 3.0 gives 3.0. A null
    // fresh array makes each point decay.
    for (int j = 0; j < n; ++j)
    {
        const float c = fresh != nullptr ? fresh[j] : 0.0f;
        const bool hasValue = fresh != nullptr && std::isfinite (c);
        float& h = held[j];

        if (! difference)
        {
            if (hasValue && c > h)
                h = c;
            else
                h = juce::jmax (h - 0.25f, 0.0f);
        }
        else if (hasValue && std::abs (c) > std::abs (h))
        {
            // The sign comes along with the value: held 3 and fresh -4 gives -4 at once, without
            // passing through 0.
            h = c;
        }
        else if (h > 0.0f)
        {
            h = juce::jmax (h - 0.25f, 0.0f);
        }
        else if (h < 0.0f)
        {
            // The limit at 0 keeps the decay from changing sign: -0.1 becomes 0, not 0.15. A held
            // 0 takes neither decay branch and stays.
            h = juce::jmin (h + 0.25f, 0.0f);
        }
    }
}

float FFTGraphView::valueToY (float value, float h, bool difference, float lo, float hi) noexcept
{
    // With a range of -24 to 24 and h = 100, a value of 24 lands at 0, 0 at 50 and -24 at 100.
    if (difference)
        return (1.0f - (value - lo) / (hi - lo)) * h;
    // A value of 0 lies just above the bottom edge at 0.99 h, and 7.92 reaches the top; larger
    // values give a negative y outside the image.
    return (0.99f - value * 0.5f * 0.25f) * h;
}

void FFTGraphView::buildOutline (juce::Path& path, const float* held, int n, float w, float h, bool difference,
                                 float lo, float hi)
{
    path.clear();
    // Two corner points keep the path's bounds at the image's top-left whatever the spectrum does.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);

    // The left edge is drawn when the first finite value turns up, at that value's height, even if
    // its index is not 0.
    bool started = false;
    for (int j = 0; j < n; ++j)
    {
        if (! std::isfinite (held[j]))
            continue;

        const float y = valueToY (held[j], h, difference, lo, hi);
        // Dividing by n leaves the last point short of the right edge: 300 points on a width of
        // 300 end at 299, and the closing line covers the rest.
        const float x = (float) j / (float) n * w;
        if (! started)
        {
            path.startNewSubPath (0.0f, h);
            path.lineTo (0.0f, y);
            started = true;
        }
        path.lineTo (x, y);
    }
    path.lineTo (w, h);
}

//==============================================================================
bool FFTGraphView::renderFrame (juce::uint32 nowMs)
{
    if (processor == nullptr)
        return false;

    // What the frame works on, taken together so a resize cannot split it.
    juce::Image work;
    juce::ColourGradient fill;
    juce::uint32 generation = 0;
    int points = 0;
    {
        const juce::ScopedLock sl (lock);
        // Copies the handle, not the pixels. Drawing into work changes workImage too, which is how
        // the trail carries over from frame to frame.
        work = workImage;
        fill = imageFill;
        generation = sizeGeneration;
        points = numPoints.load();
    }

    if (! work.isValid() || points <= 0)
        return false;
    const int W = work.getWidth(), H = work.getHeight();
    if (W < 20 || H < 20)
        return false;

    // Both vectors belong to this thread, so the message thread only raises the generation. It
    // starts at 0 on both sides and the first setAnalysisSize makes it 1, so the vectors get their
    // size before their first use.
    if (generation != renderedGeneration)
    {
        spectrumPoints.assign ((size_t) points, 0.0f);
        heldPoints.assign ((size_t) points, 0.0f);
        renderedGeneration = generation;
    }

    const bool difference = differenceMode.load();
    const auto lastPush = processor->lastPushTime.load();
    // Taken as signed, a push stamped just after nowMs, say 1003 against 1000, gives -3 and counts
    // as active. A stamp of 0 counts as no audio.
    const bool active = lastPush != 0 && (juce::int32) (nowMs - lastPush) <= activityWindowMs;

    // Tested before the activity, so samples still waiting are analysed even after the feed went
    // quiet. An fftSize of 4096 needs 1024 queued samples.
    if (processor->getNumQueuedSamples() >= processor->fftSize.load() / 4)
    {
        if (difference)
            processor->copyDifferenceSpectrum (spectrumPoints.data(), points);
        else
            processor->copyMagnitudeSpectrum (spectrumPoints.data(), points, true);
        holdPeaks (heldPoints.data(), spectrumPoints.data(), points, difference);
        // Each analysed spectrum refills the allowance, so the settling time counts from the last
        // one.
        idleFramesLeft = idleSettleFrames;
    }
    else if (active || idleFramesLeft <= 0)
    {
        return false; // nothing new yet, or nothing left to settle
    }
    else
    {
        // Quiet feed: let the peaks fall and the picture fade without a new spectrum.
        --idleFramesLeft;
        holdPeaks (heldPoints.data(), nullptr, points, difference);
    }

    buildOutline (renderPath, heldPoints.data(), points, (float) W, (float) H, difference, differenceRangeLow.load(),
                  differenceRangeHigh.load());
    const auto bounds = renderPath.getBounds();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return false;

    audioActive.store (active);
    float activity = activityLevel.load();
    // The level rises faster than it falls: 10 active frames from 0 to full, 20 quiet ones back.
    // Frames that returned above leave it unchanged.
    if (active)
    {
        if (activity < maxActivity)
            activity = juce::jmin (activity + 10.0f, maxActivity);
    }
    else if (activity > 0.0f)
    {
        activity = juce::jmax (activity - 5.0f, 0.0f);
    }
    activityLevel.store (activity);

    if (quit.load())
        return false; // the view is going: leave the frame

    // The trail: fade, drift right and up, turn grey while no audio arrives.
    work.multiplyAllAlphas (juce::jmin (random.nextFloat() * 0.1f + fadeBase.load(), 0.98f));
    // Integer division: a width of 300 drifts 1 pixel, 1024 drifts 5, and below 200 the trail
    // stays in place.
    const int drift = W / 200;
    if (drift > 0)
        work.moveImageSection (drift, 0, 0, drift, W - drift, H - drift);
    if (! active)
        work.desaturate();

    // Even at full level a frame adds only 7.5 percent opacity (10 for the stroke), so a steady
    // spectrum gains its brightness by building up over many frames.
    const float k = activity / maxActivity;
    if (k > 0.0f)
    {
        juce::Graphics g (work);
        g.setGradientFill (fill);
        if (difference)
        {
            g.setOpacity (k * 0.1f);
            g.strokePath (renderPath,
                          juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        else
        {
            g.setOpacity (k * 0.075f);
            g.fillPath (renderPath);
        }
    }

    // Called without the lock held, so a hook can wait while another thread resizes the view.
    if (frameHook)
        frameHook();
    if (quit.load())
        return false; // the view is going: leave the frame

    const juce::ScopedLock sl (lock);
    // Compared under the lock that setAnalysisSize takes, so no resize can slip in between this
    // check and the flip.
    if (generation != sizeGeneration)
        return false; // resized during the frame: its picture has the old size

    // frontIndex is written only in this method and alternates between 0 and 1, so this is the
    // slot not being shown.
    const int back = 1 - frontIndex.load();
    if (images[back].isValid())
    {
        // The work image is translucent and is blended on, so the slot's older picture would show
        // through without this clear.
        images[back].clear (images[back].getBounds());
        juce::Graphics g (images[back]);
        g.drawImageAt (work, 0, 0);
    }
    paths[back] = renderPath;
    frontIndex.store (back);
    // Raised only after a complete hand-over; FFTScope compares this count to decide whether to
    // repaint.
    ++framesRendered;
    return true;
}

void FFTGraphView::run()
{
    while (! threadShouldExit())
    {
        if (quit.load())
            return;
        // A notify ends the wait early, hence the second look at the flags before a frame starts.
        // The frame's own time comes on top of the interval.
        wait (frameIntervalMs);
        if (threadShouldExit() || quit.load())
            return;
        renderFrame (juce::Time::getMillisecondCounter());
    }
}

//==============================================================================
FFTGraphView::GraphOptions::GraphOptions (FFTProcessor* p) : processor (p)
{
    for (auto* name : { "Out", "In/Out", "Diff" })
    {
        auto* button = typeButtons.add (new juce::TextButton (name));
        const int index = typeButtons.size() - 1;
        button->onClick = [this, index]
        {
            displayType = index;
            typeOrColourClicked();
        };
        addAndMakeVisible (button);
    }

    // The position in this list becomes the colourMode value, and setHighlight tests for 2, so the
    // order matters.
    for (auto* name : { "Spectrum", "Mono", "Highlight" })
    {
        auto* button = colourButtons.add (new juce::DrawableButton (name, juce::DrawableButton::ImageFitted));
        const int index = colourButtons.size() - 1;
        button->onClick = [this, index]
        {
            colourMode = index;
            typeOrColourClicked();
        };
        addAndMakeVisible (button);
    }
    // Has to follow the loop above, as it gives images to the buttons already in colourButtons.
    buildColourIcons();

    for (auto* name : { "S", "M", "L" })
    {
        auto* button = lengthButtons.add (new juce::TextButton (name));
        const int index = lengthButtons.size() - 1;
        button->onClick = [this, index] { lengthClicked (index); };
        addAndMakeVisible (button);
    }

    updateButtons();
}

FFTGraphView::GraphOptions::~GraphOptions() = default;

float FFTGraphView::GraphOptions::lengthMsForChoice (int choice) noexcept
{
    switch (choice)
    {
        case 0: return 50.0f;
        case 2: return 250.0f;
        default: return 100.0f;
    }
}

int FFTGraphView::GraphOptions::sanitiseLengthChoice (int choice) noexcept
{
    return choice >= 0 && choice <= 2 ? choice : 1;
}

void FFTGraphView::GraphOptions::lengthClicked (int index)
{
    // Stored first, so the listener and the toggle states both see the new choice; the feed gets
    // its length before the listener is told.
    lengthChoice = index;
    if (processor != nullptr)
        processor->setFFTLengthMs (lengthMsForChoice (index), true);
    if (onLengthChange)
        onLengthChange (index);
    updateButtons();
}

void FFTGraphView::GraphOptions::typeOrColourClicked()
{
    // The button's lambda has already stored its value, so the listener gets both current settings
    // whichever row was clicked.
    if (onChange)
        onChange (displayType, colourMode);
    updateButtons();
}

void FFTGraphView::GraphOptions::updateButtons()
{
    if (! isReadyToPaint())
        return;

    // Without dontSendNotification a changed toggle would trigger its button's click handler,
    // which calls back into this method.
    for (int i = 0; i < typeButtons.size(); ++i)
        typeButtons[i]->setToggleState (displayType == i, juce::dontSendNotification);
    for (int i = 0; i < colourButtons.size(); ++i)
        colourButtons[i]->setToggleState (colourMode == i, juce::dontSendNotification);
    for (int i = 0; i < lengthButtons.size(); ++i)
        lengthButtons[i]->setToggleState (lengthChoice == i, juce::dontSendNotification);
}

void FFTGraphView::GraphOptions::buildColourIcons()
{
    // Drawn in a space 13 wide and 10 high; the buttons were created as ImageFitted and scale it
    // to their bounds.
    juce::Path shape;
    shape.startNewSubPath (0.0f, 10.0f);
    for (auto point :
         { juce::Point<float> (1, 8), { 3, 0 }, { 5, 8 }, { 6, 8 }, { 7, 3 }, { 8, 8 }, { 12, 8 }, { 13, 10 } })
        shape.lineTo (point);
    shape.closeSubPath();

    const auto text = findColour (StyleSheet::textColourId);
    const juce::Colour red (0xffff0000);
    juce::ColourGradient rainbow (red, 0.0f, 0.0f, red, 10.0f, 0.0f, false);
    for (auto stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        rainbow.addColour (stop, red.withRotatedHue (stop));
    juce::ColourGradient highlight (text, 0.0f, 0.0f, text, 10.0f, 0.0f, false);
    highlight.addColour (0.5, juce::Colour (0xffffa500));

    // The chosen mode shows its icon in full colour, the others dimmed, as the text rows dim their text.
    auto dimmed = [] (juce::ColourGradient gradient)
    {
        for (int i = 0; i < gradient.getNumColours(); ++i)
            gradient.setColour (i, gradient.getColour (i).withMultipliedBrightness (0.66f));
        return gradient;
    };
    auto makeIcon = [&shape] (const juce::FillType& fill)
    {
        juce::DrawablePath icon;
        icon.setPath (shape);
        icon.setFill (fill);
        icon.setStrokeFill (juce::Colours::transparentBlack);
        return icon;
    };

    const juce::FillType on[] = { rainbow, text, highlight };
    const juce::FillType off[] = { dimmed (rainbow), text.withMultipliedBrightness (0.66f), dimmed (highlight) };
    for (int i = 0; i < colourButtons.size(); ++i)
    {
        // The button keeps its own copies, so these locals may go. The null states fall back to
        // the normal image, and the last argument is shown while the button is toggled on.
        const auto offIcon = makeIcon (off[i]), onIcon = makeIcon (on[i]);
        colourButtons[i]->setImages (&offIcon, nullptr, nullptr, nullptr, &onIcon);
    }
}

void FFTGraphView::GraphOptions::lookAndFeelChanged()
{
    // The icons hold the text colour from when they were built, so a new look needs new icons.
    buildColourIcons();
}

void FFTGraphView::GraphOptions::paint (juce::Graphics& g)
{
    shiftColours();

    auto fillColour = findColour (StyleSheet::panelColourId);
    auto outlineColour = findColour (StyleSheet::outlineColourId);
    if (isMouseOverOrDragging (true))
    {
        fillColour = fillColour.withMultipliedBrightness (1.3f);
        outlineColour = outlineColour.withMultipliedBrightness (1.3f);
    }
    if (isOnDesktop())
    {
        fillColour = fillColour.withMultipliedBrightness (1.5f);
        outlineColour = outlineColour.withMultipliedBrightness (1.5f);
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (fillColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (outlineColour);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);

    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text);
    g.setFont (makeFont (15.0f, juce::Font::italic));
    g.drawText ("Spectrum", 0, 0, getWidth(), 20, juce::Justification::centred, false);

    g.setColour (text.withAlpha (0.7f));
    g.setFont (makeFont (13.0f, juce::Font::italic));
    const std::pair<const char*, juce::Component*> heads[] = { { "type", typeButtons.getFirst() },
                                                               { "color", colourButtons.getFirst() },
                                                               { "length", lengthButtons.getFirst() } };
    // Each head is placed from its row's first button, so it follows whatever resized has laid
    // out.
    for (auto [head, first] : heads)
        g.drawText (head, 0, first->getY() - 15, getWidth(), 15, juce::Justification::centred, false);
}

void FFTGraphView::GraphOptions::resized()
{
    // Six shares of height: three button rows, each with a gap of the same size above it. At 128 x
    // 216, r is 30 and b is 40: the rows start at 50, 114 and 178, the columns at 4, 44 and 84.
    const float r = ((float) getHeight() - 16.0f - 20.0f) / 6.0f;
    const float b = ((float) getWidth() - 8.0f) / 3.0f;

    auto layRow = [&] (auto& row, float y)
    {
        for (int i = 0; i < row.size(); ++i)
            row[i]->setBounds ((int) ((float) i * b + 4.0f), (int) y, (int) b, (int) r);
        // The bottom after rounding to whole pixels, so the next row starts from where this one
        // really ends.
        return (float) row.getFirst()->getBottom();
    };

    const float typeBottom = layRow (typeButtons, r + 20.0f);
    const float colourBottom = layRow (colourButtons, typeBottom + r + 4.0f);
    layRow (lengthButtons, colourBottom + r + 4.0f);
}
