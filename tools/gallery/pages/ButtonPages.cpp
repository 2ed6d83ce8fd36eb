// Gallery page of the parameter button: every state on a dark and a light scheme.

#include "GalleryPage.h"

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "support/GuiFixture.h"
#include "ui/QM_Button.h"
#include "ui/StyleSheet.h"

namespace
{
/** One row per scheme; columns: off, on, hover, pressed, disabled, learning glow, square, icon off/on,
    highlight-when-off, 10 x 10 and 9 x 9. */
struct ButtonRow : juce::Component
{
    // Builds twelve parameter and button pairs in a fixed order. The style sheet is installed on
    // the row, so the buttons inherit this row's scheme and not the other's.
    ButtonRow (juce::String titleToShow, juce::Colour seed) : title (std::move (titleToShow))
    {
        sheet.setColourScheme (seed);
        setLookAndFeel (&sheet);

        // The parameter gets its colour and value before the button is made from it. The returned
        // pointer stays valid while the vectors grow, since they move the owning pointers and not
        // the buttons.
        const auto add = [this] (const juce::String& name, juce::Colour colour, float value)
        {
            auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (0.0f, 1.0f));
            makeToggleParam (*p, false);
            p->getValueObject()->setColour (colour);
            p->setNormalisedValue (value, false);
            auto b = std::make_unique<QM_Button> (p.get());
            addAndMakeVisible (*b);
            parameters.push_back (std::move (p));
            buttons.push_back (std::move (b));
            return buttons.back().get();
        };

        const juce::Colour blue (0xff5fa8d3), gold (0xffffd700);
        // Positions matter from here on: the captions, the sizes in resized() and the page
        // preparations address the buttons by index, such as 2 for hover, 3 for pressed and 5 for
        // learning.
        add ("Off", blue, 0.0f);
        add ("On", blue, 1.0f);
        add ("Hover", blue, 1.0f);
        add ("Pressed", blue, 0.0f);
        add ("Disabled", blue, 1.0f)->setEnabled (false);
        add ("Learn", blue, 0.0f);
        add ("Square", gold, 1.0f)->setSquare (3);

        auto* iconOff = add ("Icon", gold, 0.0f);
        auto* iconOn = add ("Icon", gold, 1.0f);
        for (auto* b : { iconOff, iconOn })
        {
            auto* store = b->getParameter()->getValueObject();
            juce::Path power;
            // A ring open at the top: angles run clockwise from twelve o'clock, so 0.6 to 2 pi -
            // 0.6 leaves a gap of 1.2 radians, and the line from y = 1 to 10 passes through it.
            power.addCentredArc (10.0f, 11.0f, 8.0f, 8.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
            power.startNewSubPath (10.0f, 1.0f);
            power.lineTo (10.0f, 10.0f);
            store->mainIcon.path = power;
            // With a visible fill the ring would be painted as a solid disc; the white stroke
            // alone draws the symbol.
            store->mainIcon.fill = juce::Colours::transparentBlack;
            store->mainIcon.strokeFill = juce::Colours::white;
        }

        auto* tinted = add ("Tint off", juce::Colour (0xff90ee90), 0.0f);
        tinted->getParameter()->highlightWhenOff = true;
        add ("10", blue, 1.0f);
        add ("9", blue, 1.0f);
    }

    // The sheet is a member and is destroyed before the Component base, so the row must let go of
    // it here. The buttons go first, while their parameters and the sheet still exist.
    ~ButtonRow() override
    {
        buttons.clear();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (13.0f, juce::Font::bold));
        g.drawText (title, 8, 4, 300, 16, juce::Justification::left);

        // One caption per button in the order of the add calls; adding a button needs a caption
        // here too, or the loop reads past the end.
        static const char* const captions[] = { "off",    "on",       "hover",   "pressed",  "disabled", "learning",
                                                "square", "icon off", "icon on", "tint off", "10x10",    "9x9" };
        g.setFont (makeFont (10.0f));
        for (size_t i = 0; i < buttons.size(); ++i)
            g.drawText (captions[i], buttons[i]->getBounds().getCentreX() - 30, 62, 60, 12,
                        juce::Justification::centredTop);
    }

    void resized() override
    {
        // Buttons are centred vertically in a 32 px band, so the 10 px one sits at y = 26 + 11 =
        // 37. The advance is at least 40 px, which keeps the captions of the two small ones apart:
        // they start at x = 748 and 788.
        int x = 8;
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            const auto w = i == 10 ? 10 : i == 11 ? 9 : 64;
            const auto h = i == 10 ? 10 : i == 11 ? 9 : 32;
            buttons[i]->setBounds (x, 26 + (32 - h) / 2, w, h);
            x += juce::jmax (w, 30) + 10;
        }
    }

    juce::String title;
    // Declared ahead of the buttons, as are the parameters, so that both outlive them.
    StyleSheet sheet;
    std::vector<std::unique_ptr<MidiParam>> parameters;
    std::vector<std::unique_ptr<QM_Button>> buttons;
};

struct ButtonPage : juce::Component
{
    ButtonPage()
    {
        addAndMakeVisible (dark);
        addAndMakeVisible (light);
    }

    // At the registered height of 160 each row gets 80 px; with an odd height the light row takes
    // the extra pixel.
    void resized() override
    {
        auto area = getLocalBounds();
        dark.setBounds (area.removeFromTop (getHeight() / 2));
        light.setBounds (area);
    }

    ButtonRow dark { "Dark scheme (default seed)", StyleSheet::getDefaultSeed() };
    ButtonRow light { "Light scheme (seed 0xffd8dce4)", juce::Colour (0xffd8dce4) };
};

// Converts through the row in between, as the mouse calls on the window take positions within the
// page.
juce::Point<float> centreIn (juce::Component& page, juce::Component& c)
{
    return page.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
}

/** Arms learning on both rows' sixth button, then lets every button take its colours from its parameter
    (buttons update from their parameters' change messages once they are on screen). */
void armLearning (ButtonPage& page)
{
    for (auto* row : { &page.dark, &page.light })
    {
        // Index 5 is the button added as "Learn".
        row->parameters[5]->startLearning();
        for (auto& parameter : row->parameters)
            parameter->sendSynchronousChangeMessage();
    }
}

// The press has no matching release, so the dark row's button 3 is still down when the page is
// drawn.
const GalleryPageRegistration buttonPage ({ "buttons",
                                            "QM_Button in every state; the dark row's 'pressed' button is held down",
                                            960, 160, 1.0f, [] { return std::make_unique<ButtonPage>(); },
                                            [] (TestWindow& window, juce::Component& c)
                                            {
                                                auto& page = static_cast<ButtonPage&> (c);
                                                armLearning (page);
                                                window.mouseDown (centreIn (page, *page.dark.buttons[3]));
                                            } });

// A separate page because there is one mouse: it cannot hold a button in the dark row and rest
// over one in the light row at the same time.
const GalleryPageRegistration
    hoverPage ({ "buttons-hover", "QM_Button in every state; the mouse rests over the light row's 'hover' button", 960,
                 160, 1.0f, [] { return std::make_unique<ButtonPage>(); },
                 [] (TestWindow& window, juce::Component& c)
                 {
                     auto& page = static_cast<ButtonPage&> (c);
                     armLearning (page);
                     window.mouseMove (centreIn (page, *page.light.buttons[2]));
                 } });
} // namespace
