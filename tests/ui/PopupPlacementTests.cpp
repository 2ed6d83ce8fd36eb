#include <gtest/gtest.h>

#include "core/parameters/MidiParam.h"
#include "support/GuiFixture.h"
#include "support/StubProcessor.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/PopupPlacement.h"
#include "ui/QM_Slider.h"

namespace
{
constexpr float editorScales[] = { 1.0f, 1.27f, 2.0f };

void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessageLoopUntil ([] { return findOpenMenu() == nullptr; });
}

/** A menu opened at a point has one of its corners there (it opens towards the larger part of the
    screen), give or take its border, drawn at its scale. */
::testing::AssertionResult hasCornerAt (juce::Component& menuWindow, juce::Point<int> point)
{
    const auto menu = menuWindow.getScreenBounds();
    const auto tolerance = (float) (menuWindow.getLookAndFeel().getPopupMenuBorderSize() + 2)
                           * PopupPlacement::scaleOf (menuWindow);
    const auto near = [tolerance] (int a, int b) { return (float) std::abs (a - b) <= tolerance; };
    if ((near (menu.getX(), point.x) || near (menu.getRight(), point.x))
        && (near (menu.getY(), point.y) || near (menu.getBottom(), point.y)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "menu at " << menu.toString() << ", pointer at " << point.toString();
}

/** A stand-in link viewer that is drawn at its opener's scale, as the real one is. */
struct ScaledViewer : juce::Component, ScaledFloatingWindow
{
    ScaledViewer() { setSize (200, 100); }
    float getDesktopScaleFactor() const override { return getDesktopScaleForWindow(); }
};

struct ScopedScaledViewerFactory
{
    ScopedScaledViewerFactory()
    {
        QM_Slider::setLinkViewerFactory (
            [this] (juce::AudioProcessor&, MidiParam&) -> juce::Component*
            {
                viewer = std::make_unique<ScaledViewer>();
                return viewer.get();
            });
    }
    ~ScopedScaledViewerFactory()
    {
        QM_Slider::setLinkViewerFactory (nullptr);
        viewer.reset();
    }
    std::unique_ptr<ScaledViewer> viewer;
};
} // namespace

// Whatever scale the editor is drawn at, a knob's parameter menu opens at the pointer and its value menu
// at the knob, both drawn at the editor's scale, and the link viewer (ctrl-click) comes centred under the
// knob, at the editor's scale too. The system pointer is moved to the click, as a real click leaves it.
TEST (PopupPlacement, KnobMenusAndLinkViewerOpenAtThePointerOrAnchorAtEveryScale)
{
    for (const auto scale : editorScales)
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        StubPluginInstance processor;
        MidiParam p ("Shape", juce::NormalisableRange<float> (0.0f, 1.0f));

        // The editor has room for the viewer under the knob.
        auto* panel = new juce::Component();
        panel->setSize (300, 220);
        auto slider = std::make_unique<QM_Slider> (&p);
        panel->addAndMakeVisible (*slider);
        slider->setBounds (120, 20, 60, 80);
        AP_Editor editor (panel, &processor);
        // The editor is drawn scaled inside the window, as a host's window scales its content.
        juce::Component holder;
        holder.addAndMakeVisible (editor);
        editor.setBounds (0, 0, 300, 220);
        TestWindow window (holder, 300, 220, scale);
        ASSERT_TRUE (window.hasPeer());

        const juce::Point<float> clickAt { 158.0f, 52.0f };
        const auto pointer = editor.localPointToGlobal (clickAt).roundToInt();
        juce::Desktop::setMousePosition (pointer);
        pumpMessageLoop (20);

        {
            SCOPED_TRACE ("parameter menu");
            window.click (clickAt, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
            ASSERT_TRUE (pumpMessageLoopUntil ([] { return findOpenMenu() != nullptr; }));
            auto* menu = findOpenMenu();
            EXPECT_TRUE (hasCornerAt (*menu, pointer));
            EXPECT_NEAR (PopupPlacement::scaleOf (*menu), scale, 0.02f);
            closeMenus();
        }
        {
            SCOPED_TRACE ("value menu");
            p.choices = juce::StringArray ("Soft", "Hard", "Fold");
            window.click (clickAt);
            ASSERT_TRUE (pumpMessageLoopUntil ([] { return findOpenMenu() != nullptr; }));
            auto* menu = findOpenMenu();
            const auto menuBounds = menu->getScreenBounds();
            const auto knob = slider->getScreenBounds();
            EXPECT_TRUE (menuBounds.getX() < knob.getRight() && menuBounds.getRight() > knob.getX())
                << menuBounds.toString() << " beside " << knob.toString();
            EXPECT_TRUE (std::abs (menuBounds.getY() - knob.getBottom()) <= 2
                         || std::abs (menuBounds.getBottom() - knob.getY()) <= 2 || knob.intersects (menuBounds))
                << menuBounds.toString() << " away from " << knob.toString();
            EXPECT_NEAR (PopupPlacement::scaleOf (*menu), scale, 0.02f);
            closeMenus();
            p.choices.clear();
        }
        {
            SCOPED_TRACE ("link viewer");
            ScopedScaledViewerFactory factory;
            window.click (clickAt, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                       | juce::ModifierKeys::ctrlModifier));
            ASSERT_NE (factory.viewer, nullptr);
            ASSERT_TRUE (factory.viewer->isOnDesktop());
            const auto viewer = factory.viewer->getScreenBounds();
            const auto knob = slider->getScreenBounds();
            // Within a pixel of the window's own, which its scale makes larger on screen.
            const auto pixel = 1.0f + scale;
            EXPECT_NEAR (viewer.getWidth(), 200.0f * scale, pixel);
            EXPECT_NEAR (viewer.getCentreX(), knob.getCentreX(), pixel);
            EXPECT_NEAR (viewer.getY(), knob.getBottom() + 2.0f * scale, pixel);
        }
        slider.reset();
    }
}
