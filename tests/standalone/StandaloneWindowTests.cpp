// The standalone program's main window around an editor: its opening size and how it follows the
// editor afterwards.

#include <gtest/gtest.h>

#include "standalone/QM_Plugin_Standalone_Window.h"
#include "support/StubProcessor.h"
#include "support/TestSupport.h"

namespace
{
class SizedEditor : public juce::AudioProcessorEditor
{
public:
    SizedEditor (juce::AudioProcessor& p, int w, int h) : juce::AudioProcessorEditor (p) { setSize (w, h); }
};
} // namespace

TEST (StandaloneWindow, OpensCentredAtLeast500By200AndThenFollowsTheEditor)
{
    struct Case
    {
        int editorWidth, editorHeight;
    };

    for (const auto c : { Case { 120, 80 }, Case { 900, 150 }, Case { 300, 640 } })
    {
        SCOPED_TRACE (juce::String (c.editorWidth) + " x " + juce::String (c.editorHeight));
        StubProcessor processor;
        auto editor = std::make_unique<SizedEditor> (processor, c.editorWidth, c.editorHeight);
        auto* shown = editor.get();
        QM_Plugin_Standalone_Window window ("Fervane 5", std::move (editor));

        EXPECT_TRUE (window.isVisible());
        EXPECT_EQ (window.getTitleBarHeight(), 20);
        EXPECT_EQ (window.getName(), "Fervane 5");
        EXPECT_EQ (window.getEditor(), shown);
        EXPECT_EQ (window.getContentComponent(), shown);
        EXPECT_TRUE (window.isResizable());

        // It opened centred at max (500, w) x max (200, h); setting the editor as content with resizing
        // to fit then gave it the editor's size, keeping the top-left corner.
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        const juce::Point<int> openedAt (area.getCentreX() - juce::jmax (500, c.editorWidth) / 2,
                                         area.getCentreY() - juce::jmax (200, c.editorHeight) / 2);
        EXPECT_EQ (window.getPosition(), openedAt);
        const auto frame = window.getContentComponentBorder();
        EXPECT_EQ (window.getWidth(), c.editorWidth + frame.getLeftAndRight());
        EXPECT_EQ (window.getHeight(), c.editorHeight + frame.getTopAndBottom());

        // From now on the window follows the editor.
        shown->setSize (700, 450);
        EXPECT_EQ (window.getWidth(), 700 + frame.getLeftAndRight());
        EXPECT_EQ (window.getHeight(), 450 + frame.getTopAndBottom());
        pumpMessageLoop (10);
    }
}
