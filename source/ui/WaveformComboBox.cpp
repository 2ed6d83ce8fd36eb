/*
 * Keeps the wave icons in step with a generator and paints the selected one across the box.
 * Previews come by two ways: renderPreviews draws them on the calling thread, while the timer
 * hands changed settings to the worker, whose result returns through resultPoster to
 * installBackgroundResult. Both lead to rebuildIcons, which replaces icons and menu items once the
 * box has a size. isRenderPending joins the box's own flag with the worker's busy state.
 */
#include "ui/WaveformComboBox.h"

#include "core/modulation/WaveGenerator.h"
#include "core/modulation/WavetableManager.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"
#include "ui/WaveShapePainter.h"

namespace
{
// The five rendered previews plus the noise icon; rebuildIcons indexes icons up to this count, so
// the two must agree.
constexpr int numShapes = 6;
}

WaveformComboBox::WaveformComboBox (const juce::String& name)
    : juce::ComboBox (name), manager (WavetableManager::getInstance())
{
    manager->startWhenSafe();
    manager->addChangeListener (this);
    startTimer (33);
}

WaveformComboBox::~WaveformComboBox()
{
    // The manager is shared and can outlive this box, so it must not keep a pointer to it.
    manager->removeChangeListener (this);
    stopTimer();
}

void WaveformComboBox::requestTables()
{
    for (int n = 0; n < numShapes; ++n)
        manager->requestAlgorithmTable (n);
}

void WaveformComboBox::setWaveGenerator (std::shared_ptr<WaveGenerator> newGenerator)
{
    if (newGenerator == generator)
        return;

    generator = std::move (newGenerator);
    requestTables();
    countdown = 5;
    renderPreviews();
}

void WaveformComboBox::renderPreviews (int width)
{
    const int w = width > 0 ? width : getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    // Without a generator the snapshot is null, which empties the previews; the items are still
    // built.
    const auto snapshot = generator != nullptr ? WavePreviewRenderer::takeSnapshot (*generator) : nullptr;
    WavePreviewRenderer::renderPreviewPaths (snapshot.get(), w, h, previews);
    rebuildIcons();
}

void WaveformComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    renderPreviews();
}

void WaveformComboBox::installBackgroundResult()
{
    // The paths are swapped, so the previous previews go into the renderer until its next result
    // replaces them.
    if (renderer.takeResult (previews))
        rebuildIcons();
}

const juce::Path& WaveformComboBox::getPreview (int type) const
{
    static const juce::Path empty;
    return juce::isPositiveAndBelow (type, WavePreviewRenderer::numPreviews) ? previews[(size_t) type] : empty;
}

const juce::Drawable* WaveformComboBox::getItemIcon (int index) const
{
    return juce::isPositiveAndBelow (index, (int) icons.size()) ? icons[(size_t) index].get() : nullptr;
}

void WaveformComboBox::rebuildIcons()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    renderPending.exchange (false);

    const auto grey = juce::Colours::lightgrey;
    icons.clear();
    for (const auto& preview : previews)
    {
        auto icon = std::make_unique<juce::DrawablePath>();
        icon->setPath (preview);
        icon->setStrokeFill (grey.withAlpha (0.75f));
        icon->setFill (grey.withAlpha (0.0f));
        icon->setStrokeThickness (2.0f);
        icons.push_back (std::move (icon));
    }

    auto noise = std::make_unique<juce::DrawablePath>();
    // Under a look that is not a StyleSheet the noise path stays empty, and paint then draws only
    // the box.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        noise->setPath (sheet->noiseIcon.getPath());
    noise->setStrokeFill (grey);
    noise->setFill (grey.withAlpha (0.0f));
    noise->setStrokeThickness (1.5f);
    icons.push_back (std::move (noise));

    // The same six items again, keeping the selection.
    // The id the owner chose, also when it chose it before the items existed.
    const int selected = (int) getSelectedIdAsValue().getValue();
    // Clearing drops the selected id, which is why it is read first. Clearing and restoring both
    // send no notification, so listeners see no change of selection.
    clear (juce::dontSendNotification);
    for (int k = 0; k < numShapes; ++k)
    {
        juce::PopupMenu::Item item;
        item.itemID = k + 1;
        // The menu item owns its image, so it gets a copy; the original stays in icons for paint
        // and getItemIcon.
        item.image = icons[(size_t) k]->createCopy();
        getRootMenu()->addItem (std::move (item));
    }
    if (selected != 0)
        setSelectedId (selected, juce::dontSendNotification);

    repaint();
}

void WaveformComboBox::timerCallback()
{
    if (generator == nullptr)
        return;

    if (countdown > 0)
    {
        --countdown;
        // A tick that finds a background render under way draws nothing but still uses up one
        // count; a silent generator is drawn regardless.
        if (generator->isSilent() || ! isRenderPending())
            renderPreviews();
        return;
    }

    const float depth = generator->blepOvertoneDepth.load();
    const float skew = generator->skew.load();
    const float tone = generator->toneOffset.load();
    if (depth == lastOvertoneDepth && skew == lastSkew && tone == lastToneOffset)
        return;

    // One background render at a time: a change seen while one runs is taken up on a later tick.
    if (! generator->isSilent() && isRenderPending())
        return;

    const bool toneChanged = tone != lastToneOffset;
    // Stored only after the pending check: returning there leaves the difference in place, so a
    // later tick finds it again.
    lastOvertoneDepth = depth;
    lastSkew = skew;
    lastToneOffset = tone;
    if (toneChanged)
        generator->setToneOffset (tone);

    if (generator->isSilent())
    {
        renderPreviews();
        return;
    }

    startBackgroundRender();
}

void WaveformComboBox::startBackgroundRender()
{
    if (isRenderPending())
        return;

    renderPending = true;
    // With no size or a refused start the flag is taken back, since no result would arrive to
    // clear it.
    if (getWidth() <= 0 || getHeight() <= 0
        || ! renderer.start (WavePreviewRenderer::takeSnapshot (*generator), getWidth(), getHeight()))
        renderPending = false;
}

void WaveformComboBox::resized()
{
    juce::ComboBox::resized();

    const auto w = getWidth(), h = getHeight();
    if ((float) h > 0.5f * (float) w)
    {
        // A 100 x 80 box becomes 100 x 50, which passes the check on the nested call.
        setSize (w, (int) (0.5f * (float) w));
        return; // the resize calls back here
    }

    // Holds until the items are first built; later resizes keep the existing icons, which paint
    // stretches to the new size.
    if (getNumItems() == 0)
    {
        renderPreviews();
        requestTables();
    }
    repaint();
}

void WaveformComboBox::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    // The box's body in the look's shading (no arrow: the wave fills the box).
    drawShadedBox (g, getLocalBounds().toFloat(), findColour (StyleSheet::widgetFillColourId));

    const int index = getSelectedItemIndex();
    if (index < 0 || index >= (int) icons.size())
        return;

    auto* icon = dynamic_cast<juce::DrawablePath*> (icons[(size_t) index].get());
    if (icon == nullptr)
        return;

    // A copy, so the transform below leaves the stored icon unchanged.
    auto path = icon->getPath();
    const auto bounds = path.getBounds();
    if (bounds.getWidth() <= 0.0f)
        return;

    // Stretched over (0, 6, w, h - 12); a perfectly flat wave has no height to stretch and lies on the middle.
    const auto target = juce::Rectangle<float> (0.0f, 6.0f, (float) w, (float) (h - 12));
    const float sy = bounds.getHeight() > 0.0f ? target.getHeight() / bounds.getHeight() : 1.0f;
    const float y0 = bounds.getHeight() > 0.0f ? target.getY() : target.getCentreY();
    // Moves the wave to the origin, scales it, then places it. In a 200 x 60 box a wave of 100 x
    // 24 is scaled by 2 both ways (48 / 24 in height) and its top lies at y = 6.
    path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                             .scaled (target.getWidth() / bounds.getWidth(), sy)
                             .translated (target.getX(), y0));
    paintWaveShape (g, *this, path, (float) (h / 2));
}
