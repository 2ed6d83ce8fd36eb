// The plug-in scan: out of process through workers that are copies of the standalone program, over
// small test plug-ins (one effect, two effects in one module, one that crashes its loader, one that
// loads slowly); in process where no application runs (inside a host).

#include <gtest/gtest.h>

#include "core/shared/SharedConstants.h"
#include "standalone/CustomPluginScanner.h"
#include "standalone/ProgramRunner.h"

#include <cstdlib>
#include <thread>
#include <unistd.h>

#ifndef FERVANE_TEST_PLUGIN_FOLDER
#error the build gives the folder of the test plug-ins
#endif

namespace
{
juce::File testPlugin (const juce::String& name)
{
    return juce::File (FERVANE_TEST_PLUGIN_FOLDER).getChildFile (name + ".vst3");
}

/** Process ids of this process's children that run as scanner workers. */
juce::Array<pid_t> scannerWorkers()
{
    juce::Array<pid_t> found;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto parent = stat.fromLastOccurrenceOf (")", false, false)
                                .trim()
                                .fromFirstOccurrenceOf (" ", false, false)
                                .getIntValue();
        juce::MemoryBlock arguments; // separated by zero bytes
        entry.getFile().getChildFile ("cmdline").loadFileAsData (arguments);
        for (size_t i = 0; i < arguments.getSize(); ++i)
            if (arguments[i] == 0)
                arguments[i] = ' ';
        const auto commandLine = arguments.toString();
        if (parent == (int) getpid()
            && commandLine.contains (juce::String ("--") + CustomPluginScanner::scannerWorkerId + ":"))
            found.add ((pid_t) pid);
    }
    return found;
}

/** Every file below HOME with its size and time: what a process changed there shows as a difference. */
juce::StringArray filesUnderHome()
{
    juce::StringArray files;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("~"), true, "*", juce::File::findFilesAndDirectories))
        files.add (entry.getFile().getFullPathName() + " " + juce::String (entry.getFileSize()) + " "
                   + juce::String (entry.getModificationTime().toMilliseconds()));
    files.sort (false);
    return files;
}

juce::StringArray namesIn (const juce::KnownPluginList& list)
{
    juce::StringArray names;
    for (const auto& type : list.getTypes())
        names.add (type.name);
    names.sort (false);
    return names;
}

struct ScopedWorkerExecutable
{
    explicit ScopedWorkerExecutable (const juce::File& program)
    {
        CustomPluginScanner::setWorkerExecutableForTesting (program);
    }
    ~ScopedWorkerExecutable() { CustomPluginScanner::setWorkerExecutableForTesting ({}); }
};
} // namespace

TEST (PluginScanner, RequestsCarryFormatAndFileUpToTheSecondZero)
{
    auto bytes = [] (std::initializer_list<const char*> parts, bool zeroAfterLast = true)
    {
        juce::MemoryBlock block;
        int index = 0;
        for (auto* part : parts)
        {
            block.append (part, std::strlen (part));
            if (zeroAfterLast || ++index < (int) parts.size())
                block.append ("", 1);
        }
        return block;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock message;
        bool readable;
        juce::String format, file;
    };

    const Case cases[] = {
        { "as made", CustomPluginScanner::makeRequest ("VST3", "/a/b.vst3"), true, "VST3", "/a/b.vst3" },
        { "bytes after the second zero", bytes ({ "VST", "/x.so", "trailing", "more" }), true, "VST", "/x.so" },
        { "UTF-8 path",
          CustomPluginScanner::makeRequest ("VST3", juce::String::fromUTF8 ("/Pl\xc3\xbcgins/\xc3\xa9.vst3")), true,
          "VST3", juce::String::fromUTF8 ("/Pl\xc3\xbcgins/\xc3\xa9.vst3") },
        { "empty file", bytes ({ "VST3", "" }), true, "VST3", "" },
        { "no second zero", bytes ({ "VST3", "/a/b.vst3" }, false), false, {}, {} },
        { "one string", bytes ({ "VST3" }), false, {}, {} },
        { "empty", juce::MemoryBlock(), false, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String format, file;
        EXPECT_EQ (CustomPluginScanner::readRequest (c.message, format, file), c.readable);
        if (c.readable)
        {
            EXPECT_EQ (format, c.format);
            EXPECT_EQ (file, c.file);
        }
    }
}

namespace
{
/** A scan through workers that are the standalone program, over a home holding what a normal start of the
    program would change (it would write its settings, unpack the archive and empty the updates folder). */
class WorkerScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (UserUpdatesFolder().createDirectory());
        ASSERT_TRUE (UserUpdatesFolder().getChildFile ("pending.bin").replaceWithText ("installer"));
        {
            juce::ZipFile::Builder zip;
            juce::TemporaryFile entry;
            ASSERT_TRUE (entry.getFile().replaceWithText ("content"));
            zip.addFile (entry.getFile(), 9, "unpacked.txt");
            juce::FileOutputStream out (UserDataFolder().getChildFile ("pack.zip"));
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (zip.writeToStream (out, nullptr));
        }
        homeBefore = filesUnderHome();

        auto owned = std::make_unique<CustomPluginScanner>();
        scanner = owned.get();
        list.setCustomScanner (std::move (owned));
        ASSERT_FALSE (CustomPluginScanner::scansInProcess());
    }

    /** Scans the test plug-in of that name: the scan's result, the descriptions found in found. */
    bool scan (const juce::String& name)
    {
        found.clear();
        return list.scanAndAddFile (testPlugin (name).getFullPathName(), false, found, format);
    }

    /** The end of the scan ends its worker, which took nothing of the user's data and wrote nothing. */
    void expectTheEndLeavesNoWorkerAndNoTrace()
    {
        list.scanFinished();
        for (int i = 0; i < 600 && ! scannerWorkers().isEmpty(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_TRUE (scannerWorkers().isEmpty());
        EXPECT_EQ (filesUnderHome(), homeBefore);
    }

    juce::StringArray homeBefore;
    const ScopedWorkerExecutable worker { juce::File (FERVANE_STANDALONE_PROGRAM) };
    juce::VST3PluginFormat format;
    juce::KnownPluginList list;
    CustomPluginScanner* scanner = nullptr;
    juce::OwnedArray<juce::PluginDescription> found;
};
} // namespace

TEST_F (WorkerScan, AWorkerOutlivesALoadSlowerThanItsTimeOutAndScansTheNextFiles)
{
    // A plug-in slower to load than the time-out after which scanner and worker count each other lost,
    // then more files: one worker.
    setenv ("FERVANE_TEST_SLOW_PLUGIN", "Scan Good", 1);
    EXPECT_TRUE (scan ("Scan Good"));
    unsetenv ("FERVANE_TEST_SLOW_PLUGIN");
    EXPECT_EQ (found.size(), 1);

    EXPECT_TRUE (scan ("Scan Pair"));
    ASSERT_EQ (found.size(), 2);
    EXPECT_EQ (found[0]->name, "Scan Pair");
    EXPECT_EQ (found[1]->name, "Scan Pair Two");

    // The worker outlived the slow load: it serves the next file too.
    EXPECT_TRUE (scan ("Scan Good"));
    EXPECT_EQ (found.size(), 1);
    EXPECT_EQ (scanner->getNumWorkersStarted(), 1);
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());

    // The worker: one process, without a window.
    const auto workers = scannerWorkers();
    ASSERT_EQ (workers.size(), 1);
    EXPECT_FALSE (hasAnyWindow (workers[0]));

    EXPECT_EQ (namesIn (list), juce::StringArray ({ "Scan Good", "Scan Pair", "Scan Pair Two" }));
    expectTheEndLeavesNoWorkerAndNoTrace();
}

TEST_F (WorkerScan, ACrashFailsOnlyItsFileAndTheNextFileGetsANewWorker)
{
    EXPECT_TRUE (scan ("Scan Pair"));
    EXPECT_EQ (found.size(), 2);
    EXPECT_EQ (scanner->getNumWorkersStarted(), 1);
    ASSERT_EQ (scannerWorkers().size(), 1);

    // A crash fails that file alone; the next file gets a new worker.
    EXPECT_FALSE (scan ("Scan Crash"));
    EXPECT_TRUE (found.isEmpty());
    EXPECT_TRUE (scan ("Scan Good"));
    EXPECT_EQ (found.size(), 1);
    EXPECT_EQ (scanner->getNumWorkersStarted(), 2);

    EXPECT_EQ (list.getBlacklistedFiles(), juce::StringArray (testPlugin ("Scan Crash").getFullPathName()));
    EXPECT_EQ (namesIn (list), juce::StringArray ({ "Scan Good", "Scan Pair", "Scan Pair Two" }));
    expectTheEndLeavesNoWorkerAndNoTrace();
}

TEST (PluginScanner, ScansInProcessWhereNoApplicationRuns)
{
    ASSERT_TRUE (CustomPluginScanner::scansInProcess());

    juce::VST3PluginFormat format;
    juce::KnownPluginList list;
    auto owned = std::make_unique<CustomPluginScanner>();
    auto* scanner = owned.get();
    list.setCustomScanner (std::move (owned));
    juce::OwnedArray<juce::PluginDescription> found;

    EXPECT_TRUE (list.scanAndAddFile (testPlugin ("Scan Pair").getFullPathName(), false, found, format));
    EXPECT_EQ (found.size(), 2);
    EXPECT_TRUE (scannerWorkers().isEmpty());
    EXPECT_EQ (scanner->getNumWorkersStarted(), 0);
}
