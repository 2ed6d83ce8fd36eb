#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "core/shared/WebPageLauncher.h"
#include "support/TestSupport.h"

#include <cstdlib>

namespace
{
/** Records what would have been opened while it lives. */
struct OpenRecorder
{
    OpenRecorder()
    {
        previous = WebPageLauncher::setOpener (
            [this] (const juce::String& address)
            {
                opened.add (address);
                return true;
            });
    }
    ~OpenRecorder() { WebPageLauncher::setOpener (previous); }

    juce::StringArray opened;
    WebPageLauncher::Opener previous;
};
} // namespace

// Only http and https addresses with a host reach the browser; nothing else is handed on.
TEST (WebPageLauncher, OpensOnlyWebAddresses)
{
    OpenRecorder recorder;
    struct Row
    {
        const char* address;
        bool opens;
    };
    const Row rows[] = {
        { "https://quillmeresoftware.com/products", true },
        { "http://127.0.0.1:8080/o/oauth2/v2/auth?client_id=a&state=b", true },
        { "HTTPS://example.com", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com/", false },
        { "https:example.com", false },
        { "https://", false },
        { "/usr/bin/xterm", false },
        { "--help", false },
        { " https://example.com", false },
        { "https://example.com/a b", false },
        { "", false },
    };
    for (const auto& row : rows)
    {
        const auto before = recorder.opened.size();
        EXPECT_EQ (WebPageLauncher::open (row.address), row.opens) << row.address;
        EXPECT_EQ (recorder.opened.size() - before, row.opens ? 1 : 0) << row.address;
    }
}

// The system browser gets the address as one argument of "xdg-open", without a shell: characters a shell
// would act on arrive as they were written and run nothing.
TEST (WebPageLauncher, SystemBrowserGetsTheAddressAsOneArgumentWithoutAShell)
{
    const juce::TemporaryFile folder (juce::String(), juce::TemporaryFile::useHiddenFile);
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto record = folder.getFile().getChildFile ("arguments");
    const auto marker = folder.getFile().getChildFile ("ran");
    const auto fake = folder.getFile().getChildFile ("xdg-open");
    ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.getFullPathName()
                                           + ".tmp\"\nmv \"" + record.getFullPathName() + ".tmp\" \""
                                           + record.getFullPathName() + "\"\n",
                                       false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));

    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", (folder.getFile().getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const auto m = marker.getFullPathName();
    const auto address = "https://example.com/a?b=$(id>" + m + ")&c=`id>" + m + "`;id>" + m + "|id>" + m + "&d='\"";
    EXPECT_TRUE (WebPageLauncher::openInSystemBrowser (address));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return record.existsAsFile(); }));
    setenv ("PATH", oldPath.toRawUTF8(), 1);

    EXPECT_EQ (juce::StringArray::fromLines (record.loadFileAsString().trimEnd()),
               juce::StringArray (juce::String ("1"), address));
    EXPECT_FALSE (marker.exists());

    // What is not a web address never starts a process.
    EXPECT_FALSE (WebPageLauncher::openInSystemBrowser ("file:///etc/passwd"));
}

// "Download Plugins" opens the products page through the launcher.
TEST (WebPageLauncher, DownloadPluginsCommandOpensTheProductsPage)
{
    OpenRecorder recorder;
    auto data = MySharedData::getInstance();
    EXPECT_TRUE (data->perform (juce::ApplicationCommandTarget::InvocationInfo (MySharedData::downloadPluginsCommand)));
    EXPECT_EQ (recorder.opened, juce::StringArray (MySharedData::productsPageUrl));
}
