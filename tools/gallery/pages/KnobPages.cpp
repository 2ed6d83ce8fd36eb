// Gallery pages of the parameter knob: knobs at 24, 48, 96 and 160 px with values, modulation offsets
// and modulation history, then the other looks and states; at scale 1 and 2.

#include "GalleryPage.h"

#include "core/parameters/MidiParam.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
// Draws fifteen sliders on one fixed canvas, each in a different size, look or state, with its
// pixel size and value written below. The constructor creates them in order, mostly through
// addKnob, which makes a parameter and a slider bound to it. resized() then places them by their
// index in sliders, so inserting or reordering a knob means changing the indices there too. The
// modulation figures are written straight into the parameters' value objects, and collectHistory
// gives the knobs time to gather them before the picture is taken.
struct KnobPage : juce::Component
{
    KnobPage()
    {
        sheet.setColourScheme (StyleSheet::getDefaultSeed());
        // The page uses its own sheet, and the sliders added below inherit it as children.
        setLookAndFeel (&sheet);

        // Row 1: sizes, each with a value, a modulation offset and a modulation history.
        addKnob ("Drive", 0.0f, 24.0f, "dB", 0.35f, juce::Colour (0xff40a0ff), 0.2f, 0.0f, 0.0f);
        addKnob ("Tone", 20.0f, 20000.0f, "Hz", 0.6f, juce::Colour (0xffffa040), -0.15f, 0.1f, -0.05f);
        addKnob ("Mix", 0.0f, 100.0f, "%", 0.8f, juce::Colour (0xff60d080), 0.1f, 0.15f, -0.1f);
        addKnob ("Attack", 0.0f, 1000.0f, "ms", 0.45f, juce::Colour (0xffe060e0), -0.2f, 0.12f, -0.12f);

        // Row 2: value 0 and 1, user range, learn, disabled, unbound, two-state, text only.
        addKnob ("Zero", 0.0f, 1.0f, "", 0.0f, juce::Colour (0xff40a0ff), 0.0f, 0.0f, 0.0f);
        addKnob ("Full", 0.0f, 1.0f, "", 1.0f, juce::Colour (0xff40a0ff), 0.0f, 0.0f, 0.0f);
        auto* ranged = addKnob ("Range", 0.0f, 10.0f, "", 0.5f, juce::Colour (0xffa0a0ff), 0.0f, 0.0f, 0.0f);
        // The limits are in the parameter's own units: the knob's 0.5 on 0 to 10 is 5, which lies
        // inside 3 to 8.
        ranged->getParameter()->setRange (3.0f, 8.0f);
        auto* learning = addKnob ("Learn", 0.0f, 1.0f, "", 0.5f, juce::Colour (0xff40a0ff), 0.0f, 0.0f, 0.0f);
        learning->getParameter()->startLearning();
        auto* disabled = addKnob ("Off", 0.0f, 1.0f, "", 0.5f, juce::Colour (0xff40a0ff), 0.0f, 0.0f, 0.0f);
        disabled->getParameter()->setEnabled (false);
        // A slider without a parameter. It adds nothing to parameters, so from here on the two
        // vectors are out of step: sliders[10] belongs to parameters[9].
        sliders.push_back (std::make_unique<QM_Slider> (nullptr));
        addAndMakeVisible (*sliders.back());
        auto* toggle = addKnob ("Bypass", 0.0f, 1.0f, "", 1.0f, juce::Colour (0xffffd700), 0.0f, 0.0f, 0.0f);
        toggle->getParameter()->getValueObject()->setInteger (true);
        juce::Path power;
        // Angles run clockwise from the top, so starting at 0.6 and stopping 0.6 short of a full
        // turn leaves a gap at the top, through which the vertical line passes.
        power.addCentredArc (10.0f, 11.0f, 8.0f, 8.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        power.startNewSubPath (10.0f, 1.0f);
        power.lineTo (10.0f, 10.0f);
        auto* store = toggle->getParameter()->getValueObject();
        store->mainIcon.path = power;
        store->mainIcon.strokeFill = juce::Colours::white;
        // Copied once the path and white stroke are set, so that only the colour differs; copying
        // after the next line would lose the gold.
        store->onIcon = store->mainIcon;
        store->onIcon.strokeFill = juce::Colour (0xffffd700);
        auto* text = addKnob ("Steps", 0.0f, 16.0f, "", 0.5f, juce::Colour (0xff40a0ff), 0.0f, 0.0f, 0.0f);
        text->textOnly = true;

        // Row 3: bar with modulation, horizontal fader, vertical fader.
        addKnob ("Bar", 0.0f, 1.0f, "", 0.55f, juce::Colour (0xff40a0ff), 0.2f, 0.1f, -0.1f);
        auto* fader = addKnob ("Fader", 0.0f, 1.0f, "", 0.3f, juce::Colour (0xff40a0ff), 0.0f, 0.0f, 0.0f);
        // Both faders use style 1. What sets them apart is the shape resized() gives them: 160 x
        // 30 here, 40 x 150 for Level.
        fader->style = 1;
        auto* level = addKnob ("Level", 0.0f, 1.0f, "", 0.7f, juce::Colour (0xff40a0ff), -0.2f, 0.0f, 0.0f);
        level->style = 1;
    }

    ~KnobPage() override
    {
        // The sliders hold raw pointers to the parameters and go first. The look is detached
        // because the Component base outlives the sheet member.
        sliders.clear();
        setLookAndFeel (nullptr);
    }

    // value is normalised: 0.45 on 0 to 1000 ms means 450 ms. The returned pointer is not owning
    // and stays valid as sliders grows, since only the unique_ptrs move.
    QM_Slider* addKnob (const juce::String& name, float start, float end, const juce::String& units, float value,
                        juce::Colour colour, float modulation, float historyHigh, float historyLow)
    {
        auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (start, end));
        if (units.isNotEmpty())
            p->setUnits (units);
        p->getValueObject()->setColour (colour);
        p->setNormalisedValue (value, false);
        p->getValueObject()->publishedAmount = modulation;
        p->getValueObject()->blockModHigh = historyHigh;
        p->getValueObject()->blockModLow = historyLow;
        // Takes the raw pointer before p is moved into parameters below, which leaves p null.
        sliders.push_back (std::make_unique<QM_Slider> (p.get()));
        addAndMakeVisible (*sliders.back());
        parameters.push_back (std::move (p));
        return sliders.back().get();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
        g.setFont (makeFont (10.0f));
        for (size_t i = 0; i < sliders.size(); ++i)
        {
            const auto b = sliders[i]->getBounds();
            auto caption = juce::String (b.getWidth()) + "x" + juce::String (b.getHeight());
            // The unbound slider has no value to format, so its caption is just the size, 60x80.
            if (auto* p = sliders[i]->getParameter())
                caption << "  " << NameAndValueLabel::formatValueText (*p);
            // The caption box is 20 px wider than its slider, which gives the 24 px knob 44 px for
            // text.
            g.drawText (caption, b.getX() - 10, b.getBottom() + 2, b.getWidth() + 20, 12,
                        juce::Justification::centredTop);
        }
    }

    void resized() override
    {
        // Row 1: 24, 48, 96, 160 px.
        int x = 10;
        const int sizes[] = { 24, 48, 96, 160 };
        for (size_t i = 0; i < 4; ++i)
        {
            // Aligns the bottoms at y = 170: the 24 px knob starts at y = 146, the 160 px one at y
            // = 10.
            sliders[i]->setBounds (x, 10 + 160 - sizes[i], sizes[i], sizes[i]);
            x += sizes[i] + 30;
        }

        // Row 2: 60 x 80 knobs and the two-state and text-only sliders.
        x = 10;
        // Eight sliders at a pitch of 72 px; the last starts at x = 514 and ends at 574, inside
        // the 600 px page.
        for (size_t i = 4; i < 12; ++i)
        {
            // Indices 10 and 11 are Bypass and Steps, which are 40 px high instead of 80.
            const auto small = i == 10 || i == 11;
            sliders[i]->setBounds (x, 200, small ? 60 : 60, small ? 40 : 80);
            x += 72;
        }

        sliders[12]->setBounds (10, 310, 200, 40);
        sliders[13]->setBounds (230, 310, 160, 30);
        sliders[14]->setBounds (410, 300, 40, 150);
    }

    StyleSheet sheet;
    std::vector<std::unique_ptr<MidiParam>> parameters;
    std::vector<std::unique_ptr<QM_Slider>> sliders;
};

// The height leaves room for the lowest caption: the Level fader ends at y = 450 and its caption
// at 464.
constexpr int pageWidth = 600, pageHeight = 470;

/** Lets the knobs' timers collect some modulation history before the snapshot. */
void collectHistory (TestWindow&, juce::Component&)
{
    // Timer callbacks arrive through the message loop, so it has to run here; a plain sleep would
    // collect nothing.
    pumpMessageLoop (400);
}

const GalleryPageRegistration
    knobPage ({ "knobs",
                "QM_Slider: knobs at 24, 48, 96 and 160 px with values, modulation offset and "
                "history; value 0 and 1, user range, learn, disabled, unbound, two-state, "
                "text only; bar, horizontal and vertical fader",
                pageWidth, pageHeight, 1.0f, [] { return std::make_unique<KnobPage>(); }, collectHistory });

const GalleryPageRegistration knobPage2x ({ "knobs_x2", "The knob page at scale 2", pageWidth, pageHeight, 2.0f,
                                            [] { return std::make_unique<KnobPage>(); }, collectHistory });
} // namespace
