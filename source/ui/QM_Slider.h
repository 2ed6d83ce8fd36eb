#pragma once

#include <array>
#include <functional>
#include <memory>

#include "ui/ColorShiftingComponent.h"
#include "ui/NameAndValueLabel.h"
#include "ui/SharedKnobCache.h"

class MidiParam;

namespace juce
{
class AudioProcessor;
}

/** The widget of one automatable parameter: by default a rotary knob drawn from four embedded images (the
    body comes pre-rotated from the shared SharedKnobCache) with the value as a coloured ring, the user's
    range, a fading history of the modulation it received and the current modulation offset; wide or tall
    sliders draw as a bar, styles other than 7 as a fader, two-state parameters as their icon. A child
    NameAndValueLabel shows the name, the value text after a change or on hover, and takes typed values.

    It never holds the value: it reads the parameter (held weakly) at every paint and writes through its
    setters inside gestures. Gestures: drag (300 px for the full range; shift, ctrl or alt for a tenth),
    alt-click resets to the default, ctrl-click opens the link viewer, right click the parameter menu, a
    click on a parameter with choices a choice menu, double click the typed-value editor. Every press marks
    the parameter as MySharedData::lastTouchedParameter; in link mode nothing else happens (the rack links).
    Message thread only.
*/
class QM_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::Label::Listener,
                  public juce::AsyncUpdater
{
public:
    /** A knob bound to parameter (may be null: unbound, named "-"). */
    explicit QM_Slider (MidiParam* parameter);
    ~QM_Slider() override;

    /** Binds or rebinds (null unbinds); forceName takes the parameter's display name as the name. */
    void bindParameter (MidiParam* p, bool forceName);
    /** The bound parameter, or null (unbound or gone). */
    MidiParam* getParameter() const;
    /** Refreshes the label's name and listener; call after renaming the slider. */
    void updateLabel();
    /** Sets the component name only when it differs, then updates the label. */
    void setNameIfChanged (const juce::String& newName);
    /** Repaints when ready to paint and bound to a parameter with a value store. */
    void refresh();
    /** Current range exactly 0..1 and an integer value store: drawn and clicked as a switch. */
    bool isTwoState() const;

    NameAndValueLabel& getLabel() noexcept { return *label; }

    //==============================================================================
    // The parameter menu (right click).
    enum MenuIds
    {
        linksItemId = 11,
        invertItemId = 12,
        developerNameId = 1111,
        developerRangeId = 1112,
        developerUnitsId = 1113,
        developerSkewId = 1114,
        developerValueId = 1115,
        developerMasterId = 1117,
        developerDebugMarkId = 1120,
        pitchBaseId = 40000,
        beatBaseId = 50000,
        baseKeyBaseId = 60000,
        /** The learn menu's "Mapped MIDI:" rows, moved here so no row can stand for another item. */
        mappedRowBaseId = 70000
    };

    /** The parameter menu of p; developer adds the diagnostic lines. */
    static juce::PopupMenu buildParameterMenu (const MidiParam& p, bool developer);
    /** The beat (pitch false) or pitch-scale (pitch true) sub-menu, ticking current. */
    static juce::PopupMenu createQuantizationMenu (int current, bool pitch);
    /** The menu of the bound parameter, with the diagnostic lines for developer accounts (empty unbound). */
    juce::PopupMenu buildKnobMenu() const;
    /** Executes a parameter-menu choice for knob (nothing without knob or its parameter). */
    static void handleMenuResult (int id, QM_Slider* knob);
    /** The choices every parameter menu executes alike, whoever shows it. */
    enum class SharedChoice
    {
        none,
        learn,
        quantisation,
        baseKey
    };
    /** Applies a learn (221..223), beat (50000 + n), pitch (40000 + mask) or base-key (60000 + k) choice to
        p and says which it was; other ids change nothing. */
    static SharedChoice applySharedMenuChoice (int id, MidiParam& p);

    /** The value-choice menu of a parameter with choices: item i (1..n) is choice i - 1. */
    juce::PopupMenu buildChoiceMenu() const;
    /** Applies a choice-menu result (0: dismissed). */
    void onChoiceChosen (int id);

    /** Makes the modulation-link viewer of a parameter for a processor; the viewer owns itself (it deletes
        itself when closed). The modulation editors install it; until then ctrl-click and the "Mix Mods"
        item open nothing. */
    using LinkViewerFactory = std::function<juce::Component*(juce::AudioProcessor& processor, MidiParam& parameter)>;
    // Upward hook QM_Slider::setLinkViewerFactory: set only in editors/ModLinkViewer.cpp
    static void setLinkViewerFactory (LinkViewerFactory factory);
    /** A new link viewer from the installed factory, not yet shown; null without a factory. */
    static juce::Component* makeLinkViewer (juce::AudioProcessor& processor, MidiParam& parameter);
    /** Opens the link viewer for the bound parameter, centred under the knob on screen (above it when there is
        no room below), whole inside the editor, as a temporary desktop window. Nothing without a factory or an
        enclosing editor (no processor to show). */
    void openLinkViewer();

    //==============================================================================
    /** The knob's travel: proportion 0..1 to radians clockwise from 12 o'clock (225 to 495 degrees). */
    static float angleFor (float proportion) noexcept;
    /** The body frame showing a proportion, 0..127. */
    static int frameIndexFor (float proportion) noexcept;

    /** Where a w x h knob draws: the knob square (track and rings) and the body square inside it;
        drawn is false when the knob is too small to draw. */
    struct KnobGeometry
    {
        juce::Rectangle<float> knob, body;
        bool drawn = false;
    };
    static KnobGeometry getKnobGeometry (int w, int h);

    /** The process-wide knob-body cache; every slider holds it. */
    static std::shared_ptr<SharedKnobCache> getSharedKnobCache();
    const std::shared_ptr<SharedKnobCache>& getKnobCache() const noexcept { return knobCache; }

    /** The side of a cached layer image is at most this many pixels; larger knobs draw it scaled. */
    static constexpr int layerImageCap = 512;
    static constexpr int historySize = 48;

    int getLiveCount() const noexcept { return liveCount; }
    int getHeldCount() const noexcept { return heldCount; }
    float getHeldFade() const noexcept { return heldFade; }
    /** The drag gesture this knob began is still open. */
    bool isDragGestureOpen() const noexcept { return gestureOpen; }
    /** The parameter's normalised value as the last paint drew it (-1 before the first). */
    float getPaintedValue() const noexcept { return paintedValue; }

    //==============================================================================
    int style = 7;          ///< framework slider style: 7 rotary, 1 vertical fader; other than 7 draws a fader
    bool forceKnob = false; ///< wide or tall sliders still drag and draw as a knob
    bool textOnly = false;  ///< draws nothing but the label, name and value side by side

    //==============================================================================
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void setVisible (bool shouldBeVisible) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;
    void moved() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;
    void handleAsyncUpdate() override;

    /** Applies typed text: only digits, "." and "-" with at least one digit, and a finite result; a ratio
        (":1") is typed as its left-hand number. Returns whether the value was set. */
    bool applyTypedText (const juce::String& text);

private:
    /** One of the four image layers of the knob. */
    struct KnobLayer
    {
        bool dirty = true;
        std::unique_ptr<juce::Drawable> parsed;
        std::unique_ptr<juce::Drawable> working;
        juce::Image image;
        float imageScale = 0.0f; ///< pixels per component unit of image
        juce::Path outline;
        juce::Image tintedFrame;
        int frameIndex = -1;
        juce::Colour frameColour;
        float frameScale = 0.0f;
    };

    enum LayerIndex
    {
        trackLayer = 0,
        bodyLayer = 1,
        highlightLayer = 2,
        rotatingLayer = 3
    };

    /** The bound parameter when it has a value store, else null. */
    MidiParam* getLiveParameter() const;
    bool canTakeGestures() const;
    void beginDragGesture();
    void endDragGesture();
    void dragToValue (const juce::MouseEvent& e);
    void showParameterMenu();
    void showChoiceMenu();

    // Looks (QM_SliderLooks.cpp).
    void drawKnob (juce::Graphics& g);
    void drawBar (juce::Graphics& g, int length, int thickness);
    void drawLinear (juce::Graphics& g);
    void drawToggle (juce::Graphics& g);
    void drawLinkOverlay (juce::Graphics& g, bool hover);
    void drawHistory (juce::Graphics& g, const std::function<void (float from, float to, float alpha)>& drawEntry,
                      float f, float alphaStep) const;
    void loadKnobImages (bool force);
    void renderLayer (int index, juce::Rectangle<float> area, float angle, float physicalScale);
    const juce::Image& getTintedFrame (int frameIndex, juce::Rectangle<float> body, float physicalScale);
    void drawLayerImage (juce::Graphics& g, const KnobLayer& layer) const;
    static void tintImage (juce::Image& image, juce::Colour tint);
    float lightAngle() const;

    std::shared_ptr<SharedKnobCache> knobCache;
    std::array<KnobLayer, 4> layers;
    juce::Point<float> screenPosition;

    juce::Path valueArc;
    float valueArcAngle = -1.0f;
    juce::Rectangle<float> valueArcBounds;

    std::array<float, historySize> modHighs {}, modLows {};
    int liveCount = 0;
    std::array<float, historySize> heldHighs {}, heldLows {};
    int heldCount = 0;
    float heldFade = 0.0f;

    juce::WeakReference<MidiParam> parameter;
    float dragStartValue = 0.0f;
    float paintedValue = -1.0f;
    bool gestureOpen = false;
    juce::Point<int> mouseDownScreenPosition;
    std::unique_ptr<NameAndValueLabel> label;

    juce::Colour darkShade, midShade, baseColour;
    juce::Colour loadedColour; ///< the unhovered base colour the images were last loaded for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_Slider)
};
