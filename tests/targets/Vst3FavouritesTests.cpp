#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/shared/SharedConstants.h"
#include "core/shared/TreeFiles.h"
#include "support/BuiltVst3.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifdef FERVANE_VST3_BUNDLE

namespace
{
/** The settings file's tree, or an invalid one when there is none. */
juce::ValueTree readFavouritesSettings (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

/** A hosted instance and its editor in a window. */
struct HostedFavouritesInstance
{
    bool load()
    {
        juce::String error;
        plugin = BuiltVst3::load (FERVANE_VST3_BUNDLE, 48000.0, 256, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin != nullptr;
    }

    bool openEditor()
    {
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        window = std::make_unique<TestWindow> (*editor, editor->getWidth(), editor->getHeight());
        return window->hasPeer();
    }

    void closeEditor()
    {
        window.reset();
        editor.reset();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
};
} // namespace

// The built VST3 as a host reopens a session: each new instance reads the favourites from the plug-in's
// settings, its editor opened at once (built before the settings arrive) or later; closing the editor and
// deleting the instance never empties the stored slot, however often the session is reopened.
TEST (Vst3Favourites, AStoredFavouriteSurvivesReopenedSessionsWithTheEditorOpenAtOnceOrLater)
{
    const juce::String favourite = "Warm Drive";
    juce::File settingsFile;
    {
        std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
        settingsFile = UserSettingsFolder().getChildFile (owner->getName() + ".settings");
        juce::ValueTree settings (owner->getName());
        settings.setProperty ("favorite0", favourite, nullptr);
        ASSERT_TRUE (writeTreeThroughTemporaryFile (settings, settingsFile));
    }
    const auto storedFavourite = [&settingsFile]
    { return readFavouritesSettings (settingsFile)["favorite0"].toString(); };

    // An editor opened at once: while another instance's window is open the plug-in's messages run on the host's
    // message thread, where an instance is built with its settings still to come (alone, it is built on the
    // plug-in's own message thread with its settings applied). Such a session counts once the instance's settings
    // came before it was deleted: only then does its deletion write the settings, which the test removed before.
    int atOnce = 0;
    for (int session = 0; session < 6 && atOnce < 2; ++session)
    {
        SCOPED_TRACE ("session " + juce::String (session));

        HostedFavouritesInstance other;
        ASSERT_TRUE (other.load());
        ASSERT_TRUE (other.openEditor());

        HostedFavouritesInstance instance;
        ASSERT_TRUE (instance.load());
        ASSERT_TRUE (instance.openEditor());
        instance.closeEditor();
        ASSERT_TRUE (settingsFile.deleteFile());
        instance.plugin.reset();
        if (settingsFile.existsAsFile())
        {
            ++atOnce;
            EXPECT_EQ (storedFavourite(), favourite) << "editor opened at once";
        }

        other.closeEditor();
        other.plugin.reset();
        EXPECT_EQ (storedFavourite(), favourite) << "the other instance";

        // An editor opened later: an instance alone has its settings applied while it is built.
        HostedFavouritesInstance later;
        ASSERT_TRUE (later.load());
        ASSERT_TRUE (later.openEditor());
        later.closeEditor();
        later.plugin.reset();
        EXPECT_EQ (storedFavourite(), favourite) << "editor opened later";
    }
    EXPECT_EQ (atOnce, 2) << "the settings never reached an instance before it was deleted";
}

#endif
