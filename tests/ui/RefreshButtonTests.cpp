#include <gtest/gtest.h>

#include "core/ServiceTestHelpers.h"
#include "core/shared/DisplayMessage.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"

using namespace servicetest;

namespace
{
juce::MemoryBlock presetBytes (const juce::ValueTree& tree)
{
    const auto text = tree.createXml()->toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A processor with a loaded preset whose own update has landed, its editor in a window, and a service
    that answers only when released. */
class RefreshButtonTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        previousSink = setDisplayMessageSink ([this] (const juce::String& text) { toasts.add (text); });
        writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("Warm Pad.fx"),
                     makePresetTree ("Warm Pad", "stale"));
        writePreset (userProductFolder().getChildFile ("User").getChildFile ("My Crunch.fx"),
                     makePresetTree ("My Crunch", "mine", { { "pack", "User" }, { "product_version", "1.0" } }));
        server.getCatalogue().addPreset (
            { 301, "Warm Pad", product, "Keys", "warm", 2.0, presetBytes (makePresetTree ("Warm Pad", "fresh")) });
        signIn ("pat@example.com", 7);

        processor = std::make_unique<PresetProcessor>();
        processor->setAsMasterProcessor (true);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! processor->isBusy(); }));
        openEditor();
    }

    void TearDown() override
    {
        server.release();
        closeEditor();
        processor.reset();
        setDisplayMessageSink (previousSink);
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<AP_Editor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<TestWindow> (*editor, editor->getWidth(), editor->getHeight());
        pumpMessageLoop (50);
    }

    void closeEditor()
    {
        window.reset();
        editor.reset();
    }

    /** Loads name and waits until the update its load asks for is through (its copy landed or refused). */
    void load (const juce::String& name, const juce::String& marker)
    {
        processor->loadPreset (name, true);
        ASSERT_TRUE (
            pumpMessageLoopUntil ([&] { return loadedMarker (*processor) == marker && ! processor->isBusy(); }));
        pumpMessageLoopUntil ([&] { return ! processor->api.isDownloading() && ! processor->api.isThreadRunning(); });
        pumpMessageLoop (300);
        server.clearRequests();
    }

    void pressRefresh()
    {
        auto& refresh = layout().refreshButton;
        window->click (editor->getLocalPoint (&refresh, refresh.getLocalBounds().getCentre().toFloat()));
    }

    AP_Layout& layout() { return editor->getLayout(); }
    int downloads() const { return requestsTo ("presets/download_preset/"); }

    std::unique_ptr<PresetProcessor> processor;
    std::unique_ptr<AP_Editor> editor;
    std::unique_ptr<TestWindow> window;
    juce::StringArray toasts;
    DisplayMessageSink previousSink;
};
} // namespace

// A refresh against a service that answers late: while it runs the refresh button is dimmed and says so,
// and a notice under it names the preset; a second press sends nothing; its end shows as a notice: the
// fresh copy loaded, or why none came.
TEST_F (RefreshButtonTest, ARefreshSaysItRunsSendsOnceAndSaysHowItEnded)
{
    struct Row
    {
        const char* preset;
        const char* loadedMarker;
        const char* endMarker;
        const char* says;
    };
    const Row rows[] = {
        { "Warm Pad", "stale", "fresh", "Refreshed \"Warm Pad\" from the server." },
        { "My Crunch", "mine", "mine", "The server does not know \"My Crunch\". Your copy is kept." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.preset);
        load (row.preset, row.loadedMarker);
        ASSERT_TRUE (layout().refreshButton.isEnabled());

        server.hold();
        pressRefresh();
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return downloads() == 1; }));
        EXPECT_EQ (layout().getRefreshShownRunning(), juce::String (row.preset)) << "no running state";
        EXPECT_FALSE (layout().refreshButton.isEnabled()) << "the button is not dimmed";
        EXPECT_EQ (layout().noticeText, AP_Layout::refreshingText (row.preset));
        EXPECT_TRUE (layout().noticeBubble != nullptr && layout().noticeBubble->isVisible());

        // A second press, on the button and through the processor: nothing more is asked (nor queued behind
        // the first, which the client sends one at a time).
        pressRefresh();
        processor->reloadCurrentPreset();
        pumpMessageLoop (400);
        EXPECT_EQ (downloads() + processor->api.getNumQueuedRequests(), 1) << "a second press asked again";

        server.release();
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return layout().noticeText == row.says; })) << layout().noticeText;
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (*processor) == row.endMarker; }));
        EXPECT_TRUE (layout().refreshButton.isEnabled());
        EXPECT_TRUE (layout().getRefreshShownRunning().isEmpty());
        EXPECT_TRUE (layout().noticeBubble != nullptr && layout().noticeBubble->isVisible());
        EXPECT_TRUE (toasts.isEmpty()) << toasts.joinIntoString (" | ");
    }
}

// The editor closes while the refresh waits for the service: the reply arrives afterwards without harm,
// the fresh copy loads and, with no editor to show it, a toast says so; a new editor shows no refresh.
TEST_F (RefreshButtonTest, AnEditorClosedBeforeTheReplyIsSafe)
{
    load ("Warm Pad", "stale");
    server.hold();
    pressRefresh();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return downloads() == 1; }));
    ASSERT_FALSE (layout().refreshButton.isEnabled());

    closeEditor();
    server.release();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (*processor) == "fresh" && ! processor->isBusy(); }));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return toasts.contains ("Refreshed \"Warm Pad\" from the server."); }))
        << toasts.joinIntoString (" | ");

    openEditor();
    pumpMessageLoop (300);
    EXPECT_TRUE (layout().refreshButton.isEnabled());
    EXPECT_TRUE (layout().getRefreshShownRunning().isEmpty());
}
