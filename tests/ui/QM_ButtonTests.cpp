/*
 * Drives a button bound to a switch parameter and reads the outcome back from the parameter, the
 * button's colours and its pixels. The press, learn and hover tests build a parameter, put a
 * button for it on a small window and send mouse events through that window. The drawing test
 * skips the window and paints the body straight into an image. Colours reach the button through
 * the parameter's change message, so tests send it synchronously or pump the message loop before
 * they look.
 */
#include <gtest/gtest.h>

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/QM_Button.h"
#include "ui/StyleSheet.h"

namespace
{
std::unique_ptr<MidiParam> makeSwitch (const juce::String& name, bool momentary)
{
    auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    makeToggleParam (*p, momentary);
    return p;
}

/** A button of 60 x 30 on a panel in a window. */
struct ButtonOnScreen
{
    // The parameter is only borrowed, so callers declare it before this object and it outlives the
    // button. The window comes last because it is built around the filled panel; as the last
    // member it is also destroyed first.
    explicit ButtonOnScreen (MidiParam& parameter) : button (&parameter)
    {
        panel.addAndMakeVisible (button);
        button.setBounds (10, 10, 60, 30);
        window = std::make_unique<TestWindow> (panel, 100, 50);
    }

    // Follows from the bounds set above: 10 + 60 / 2 = 40 and 10 + 30 / 2 = 25, in the panel's
    // coordinates.
    juce::Point<float> centre() const { return { 40.0f, 25.0f }; }

    juce::Component panel;
    QM_Button button;
    std::unique_ptr<TestWindow> window;
};
} // namespace

TEST (QM_Button, ToggleAndMomentaryPressesEndEveryGestureTheyBegin)
{
    struct Case
    {
        const char* name;
        bool momentary;
        float before;       // value when pressed
        float whileHeld;    // after the press
        float afterRelease; // after the release
    };

    const Case cases[] = {
        { "toggle off", false, 0.0f, 1.0f, 1.0f },
        { "toggle on", false, 1.0f, 0.0f, 0.0f },
        { "momentary at rest", true, 0.0f, 1.0f, 0.0f },
        // Set on by MIDI or the host: the press turns it off and the release only repaints; the press's
        // gesture must still end, or the parameter would ignore the host's automation from then on.
        { "momentary already on", true, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto parameter = makeSwitch ("Sidechain", c.momentary);
        parameter->setNormalisedValue (c.before, false);
        ButtonOnScreen screen (*parameter);
        ASSERT_TRUE (screen.window->hasPeer());

        int clicks = 0;
        screen.button.onClick = [&clicks] { ++clicks; };

        screen.window->mouseDown (screen.centre());
        EXPECT_FLOAT_EQ (parameter->getCurrentValue(), c.whileHeld);
        EXPECT_TRUE (parameter->isInGesture());
        EXPECT_EQ (MySharedData::getInstance()->lastTouchedParameter.get(), parameter.get());
        // Counted before the release, so the click must come from the press itself.
        EXPECT_EQ (clicks, 1);

        screen.window->mouseUp (screen.centre());
        EXPECT_FLOAT_EQ (parameter->getCurrentValue(), c.afterRelease);
        EXPECT_FALSE (parameter->isInGesture()) << "the release ends the press's gesture";

        // The host's automation is heard again.
        parameter->setValue (0.0f);
        // Two different values are needed: after "toggle off" the parameter already holds 1, so
        // setting 1 alone would pass even if the host were ignored.
        parameter->setValue (1.0f);
        EXPECT_FLOAT_EQ (parameter->getValue(), 1.0f);
    }
}

TEST (QM_Button, DisabledButtonsAndRightClicksLeaveTheValue)
{
    auto parameter = makeSwitch ("Bypass", false);
    ButtonOnScreen screen (*parameter);
    ASSERT_TRUE (screen.window->hasPeer());

    screen.button.setEnabled (false);
    // The value rests at 0, so a click that got through would show as 1.
    screen.window->click (screen.centre());
    EXPECT_FLOAT_EQ (parameter->getCurrentValue(), 0.0f);
    EXPECT_FALSE (parameter->isInGesture());

    screen.button.setEnabled (true);
    screen.window->click (screen.centre(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_FLOAT_EQ (parameter->getCurrentValue(), 0.0f) << "the learn pop-up takes a right click";
    EXPECT_FALSE (parameter->isInGesture());
    juce::PopupMenu::dismissAllActiveMenus();
    // Closing the menu finishes in the message loop, so let it run before the button and its
    // parameter go away.
    pumpMessageLoop (20);
}

TEST (QM_Button, AnUnboundButtonOwnsTheParameterItMakes)
{
    auto parameter = makeSwitch ("Gone", false);
    // Watches the made parameter without keeping it alive, and sits outside the block so it can
    // still be asked once the button is gone.
    juce::WeakReference<MidiParam> made;
    {
        QM_Button button (parameter.get());
        EXPECT_EQ (button.getTooltip(), "Gone");
        EXPECT_EQ (button.getParameter(), parameter.get());

        // Deletes the bound parameter under the living button; the next getParameter() call then
        // has to make one.
        parameter.reset();
        made = button.getParameter();
        ASSERT_NE (made.get(), nullptr);
        EXPECT_EQ (made->getName (100), "button");
        EXPECT_EQ (button.getParameter(), made.get()) << "made once";
        // Lets queued messages run, so a deletion waiting among them would show in the next check.
        pumpMessageLoop (10);
        EXPECT_NE (made.get(), nullptr) << "kept alive by the button";
    }
    EXPECT_EQ (made.get(), nullptr) << "and deleted with it";
}

TEST (QM_Button, GlowsWhileLearningAndTakesItsColoursFromTheParameter)
{
    auto parameter = makeSwitch ("Solo", false);
    parameter->getValueObject()->setColour (juce::Colour (0xffadd8e6));
    ButtonOnScreen screen (*parameter);
    ASSERT_TRUE (screen.window->hasPeer());

    parameter->sendSynchronousChangeMessage();
    const auto colour = parameter->getValueObject()->getColour();
    // Brightness is held within 0.1 to 0.66, and the off colour gets half of that. A colour of
    // brightness 0.9 gives 0.66 when on and 0.33 when off.
    const auto v = juce::jlimit (0.1f, 0.66f, colour.getBrightness());
    EXPECT_EQ (screen.button.findColour (juce::TextButton::buttonOnColourId), colour.withBrightness (v));
    EXPECT_EQ (screen.button.findColour (juce::TextButton::buttonColourId), colour.withBrightness (v * 0.5f));
    EXPECT_EQ (screen.button.getComponentEffect(), nullptr);

    parameter->startLearning();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return screen.button.getComponentEffect() != nullptr; }));

    // Updates are dropped while no editor paints.
    screen.window->setEditorPainted (false);
    // Red serves as a marker: an update that got through would replace it with the parameter's own
    // shade.
    screen.button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
    parameter->sendSynchronousChangeMessage();
    EXPECT_EQ (screen.button.findColour (juce::TextButton::buttonOnColourId), juce::Colours::red);
}

TEST (QM_Button, BodyDrawing)
{
    const auto draw = [] (juce::Component& c, bool highlighted, bool down, bool on)
    {
        // Starts fully transparent, so the alpha read later is what the shape itself painted. The
        // size is kept to at least 1 x 1 because an empty image cannot be drawn into.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        QM_Button::drawButtonShape (g, c, highlighted, down, on);
        return Snapshot { image };
    };

    juce::Component c;
    c.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2050a0));
    c.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffc04020));

    // Only the width is below the limit; that alone is enough to draw nothing.
    c.setSize (9, 40);
    EXPECT_EQ (draw (c, false, false, true).meanColour().getAlpha(), 0) << "nothing below 10 px";

    c.setSize (60, 30);
    // The strip covers x 20 to 40 and y 2 to 6, clear of the corners. This result is the reference
    // for the hover, alwaysOn and disabled checks below.
    const auto on = draw (c, false, false, true).meanColour ({ 20, 2, 20, 4 });
    const auto off = draw (c, false, false, false).meanColour ({ 20, 2, 20, 4 });
    EXPECT_GT (on.getRed(), on.getBlue());
    EXPECT_GT (off.getBlue(), off.getRed());
    // 0.45 x 255 is 114.75, so 116 leaves room for rounding.
    EXPECT_LE (on.getAlpha(), 116) << "alpha capped at 0.45";

    const auto hover = draw (c, true, false, true).meanColour ({ 20, 2, 20, 4 });
    EXPECT_GT (hover.getBrightness(), on.getBrightness());

    // Set to false on purpose: the property's presence decides, not its value.
    c.getProperties().set ("alwaysOn", false);
    EXPECT_EQ (draw (c, false, false, false).meanColour ({ 20, 2, 20, 4 }), on) << "any alwaysOn draws the on colour";
    c.getProperties().remove ("alwaysOn");

    // Rounded corners unless square.
    EXPECT_EQ (draw (c, false, false, true).image.getPixelAt (1, 1).getAlpha(), 0);
    c.getProperties().set ("square", true);
    EXPECT_GT (draw (c, false, false, true).image.getPixelAt (1, 1).getAlpha(), 0);

    c.setEnabled (false);
    // The component is still square here while the reference was rounded; the strip avoids the
    // corners, so the two compare fairly.
    const auto disabled = draw (c, false, false, true).meanColour ({ 20, 2, 20, 4 });
    EXPECT_LT (disabled.getAlpha(), on.getAlpha()) << "alpha x 0.33 (then the cap)";
    EXPECT_LT (disabled.getBrightness(), on.getBrightness() * 0.5f) << "brightness x 0.25";
}

TEST (QM_Button, SquareStyleAndForegroundFollowTheScheme)
{
    auto parameter = makeSwitch ("Mode", false);
    QM_Button button (parameter.get());
    EXPECT_FALSE (button.getProperties().contains ("square"));
    button.setSquare (3);
    EXPECT_TRUE ((bool) button.getProperties()["square"]);
    button.setSquare (0);
    EXPECT_FALSE ((bool) button.getProperties()["square"]);

    // Without an icon the name is drawn in the text colour's lightness: bright on the default scheme.
    {
        // Declared before the components that use it, so it is destroyed after them.
        StyleSheet sheet;
        juce::Component panel;
        panel.setLookAndFeel (&sheet);
        QM_Button named (parameter.get());
        panel.addAndMakeVisible (named);
        named.setBounds (0, 0, 80, 30);
        panel.setSize (80, 30);

        const auto shot = Snapshot::of (panel);
        float brightest = 0.0f;
        for (int y = 5; y < 25; ++y)
            for (int x = 5; x < 75; ++x)
                if (shot.image.getPixelAt (x, y).getAlpha() > 200)
                    brightest = juce::jmax (brightest, shot.image.getPixelAt (x, y).getBrightness());
        EXPECT_GT (brightest, 0.7f);
        panel.setLookAndFeel (nullptr);
    }
}

TEST (QM_Button, HoverAndPressBrightenTheBody)
{
    auto parameter = makeSwitch ("Hover", false);
    parameter->getValueObject()->setColour (juce::Colour (0xff5fa8d3));
    ButtonOnScreen screen (*parameter);
    ASSERT_TRUE (screen.window->hasPeer());
    parameter->sendSynchronousChangeMessage();

    // A strip in the upper part of the button, in the panel's coordinates.
    const auto body = juce::Rectangle<int> (30, 12, 20, 6);
    const auto rest = screen.window->snapshot();
    screen.window->mouseMove (screen.centre());
    const auto hover = screen.window->snapshot();
    EXPECT_GT (hover.changedPixels (rest, body, 2), 0);
    EXPECT_GT (hover.meanColour (body).getBrightness(), rest.meanColour (body).getBrightness());

    // Right of the button's edge at 70 and below its bottom at 40, yet inside the 100 x 50 window,
    // so the pointer leaves the button only.
    screen.window->mouseMove ({ 90.0f, 45.0f });
    const auto away = screen.window->snapshot();
    EXPECT_EQ (away.changedPixels (rest, body, 2), 0);
}
