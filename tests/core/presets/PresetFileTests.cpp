/*
 * Drives saving, lookup, loading, stepping and downloading of preset files through a real
 * PresetProcessor and checks the result on disk. Files are written under the user or machine
 * product folder with a marker in their state, and the marker read back after a load tells which
 * file was taken. Requested names are brought to a display form first ("warm_pad" becomes "Warm
 * Pad"), and that form is what file lookups and download requests use. The download tests point
 * the service address at a local server before they make the processor. Loads and downloads that
 * finish later need the message loop pumped before their result can be checked.
 */
#include "core/PresetTestHelpers.h"

#include <thread>

#include "ServiceStandIn.h"

using namespace presettest;

namespace
{
using PresetFileTest = PresetTest;

// The text dump that a save writes to the desktop, next to the preset file proper. The round-trip
// test compares its whole text after two saves.
juce::File desktopDump()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("vt_debug_recursive.txt");
}

/** Makes the processor's current preset the given name with a node holding marker. */
void setCurrentPreset (InternalPlugin& p, const juce::String& name, const juce::String& marker)
{
    // Let the start-up jobs finish first: they would replace the trees set here.
    pumpMessageLoopUntil ([&p] { return ! p.isLoading() && ! p.isRestorePending(); });
    p.getMeta().setProperty ("name", name, nullptr);
    // The state gets a fresh tree first, so the marker set next is the one property this helper
    // leaves in it. The order matters: a marker set before the swap would go with the old tree.
    p.getHostState().setStateTree (juce::ValueTree ("TestSynth"));
    p.getStateTree().setProperty ("marker", marker, nullptr);
    if (auto* processor = dynamic_cast<PresetProcessor*> (&p))
        processor->marker = marker;
}

/** True when every ".fx" file below root lies inside the product's folder of the user Presets folder. */
bool nothingOutsidePresets (const juce::File& root)
{
    // The search is recursive, so a file that climbed out of its pack is found at whatever depth
    // it lands below root. With no ".fx" file at all the answer is true as well, which is why the
    // callers also check that the expected file exists.
    for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*.fx"))
        if (! f.isAChildOf (UserPresetsFolder()))
            return false;
    return true;
}
} // namespace

//==============================================================================
TEST (PresetFileNames, NamesBecomePathsOnlyInsideTheirFolder)
{
    const auto folder = UserPresetsFolder().getChildFile ("Test Synth");

    struct Row
    {
        // The name as a user or the service might give it. An empty expectedFile means the name is
        // refused, which shows as a default juce::File.
        const char* name;
        const char* expectedFile;
    };
    // Separators go, dots at the front go, and dots further in stay. "../evil" loses its slash and
    // then its leading dots and ends as "evil.fx", while "a..b" is left alone. When nothing
    // remains, as with "/../", there is no file. "*" passes unchanged, so a lookup must not treat
    // a name as a search pattern.
    const Row rows[] = {
        { "My Preset", "My Preset.fx" },
        { "../evil", "evil.fx" },
        { "../../../../etc/passwd", "etcpasswd.fx" },
        { "a/b\\c", "abc.fx" },
        { "a..b", "a..b.fx" },
        { "Wait... what", "Wait... what.fx" },
        { "....", "" },
        { "..", "" },
        { ".", "" },
        { ". . .", "" },
        { "/../", "" },
        { "  spaced  ", "spaced.fx" },
        { "tab\tname", "tabname.fx" },
        { "*", "*.fx" },
        { "", "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("name \"") + row.name + "\"");
        const auto file = PresetFiles::makeChildInside (folder, row.name, PresetFiles::extension);

        if (juce::String (row.expectedFile).isEmpty())
        {
            EXPECT_EQ (file, juce::File());
            continue;
        }

        // Name and parent are checked apart: a separator left in the name would still give a
        // plausible last part, but the parent would no longer be the folder.
        EXPECT_EQ (file.getFileName(), juce::String (row.expectedFile));
        EXPECT_EQ (file.getParentDirectory(), folder);
    }

    // A folder name (no extension) of "." or ".." never means the folder or its parent.
    for (const auto* name : { ".", "..", "./", "../" })
    {
        SCOPED_TRACE (juce::String ("folder name \"") + name + "\"");
        EXPECT_EQ (PresetFiles::makeChildInside (folder, name), juce::File());
    }
}

//==============================================================================
TEST_F (PresetFileTest, SaveThenLoadRoundTripsThroughTheUserPackFolder)
{
    auto saver = std::make_unique<PresetProcessor>();
    setCurrentPreset (*saver, "Warm Pad", "saved");
    // Set only to show that ownership stays out of the file: the saved XML must not carry this
    // property.
    saver->getMeta().setProperty ("owned", true, nullptr);
    ASSERT_TRUE (saver->savePresetFile());

    const auto file = userProductFolder().getChildFile ("User").getChildFile ("Warm Pad.fx");
    ASSERT_TRUE (file.existsAsFile());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Preset"));
    EXPECT_EQ (xml->getStringAttribute ("product_name"), juce::String (product));
    EXPECT_EQ (xml->getStringAttribute ("product_version"), "9.37");
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Warm Pad");
    EXPECT_FALSE (xml->hasAttribute ("owned"));
    // The order of the children is fixed: the asset node first, then the state under the product's
    // own tag. A file without that state node does not load, see
    // LoadWithoutStateRemembersTheFallbackName.
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("asset"));
    EXPECT_TRUE (xml->getChildElement (1)->hasTagName ("TestSynth"));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));

    // The dump has one line for each node or property, ends lines with CR LF and indents by two
    // spaces a level. So preset_name, a property of the root, has two spaces, and marker, inside
    // TestSynth, has four.
    const auto dump = desktopDump().loadFileAsString();
    EXPECT_TRUE (dump.startsWith ("<Preset>\r\n")) << dump;
    EXPECT_TRUE (dump.contains ("  preset_name [isObject: 0] = Warm Pad\r\n")) << dump;
    EXPECT_TRUE (dump.contains ("  <TestSynth>\r\n") && dump.contains ("\r\n    marker [isObject: 0] = saved\r\n"))
        << dump;

    // A second save replaces the dump instead of appending to it.
    ASSERT_TRUE (saver->savePresetFile());
    EXPECT_EQ (desktopDump().loadFileAsString(), dump);

    PresetProcessor loader;
    // The spelling differs from the file's on purpose: the name is turned into "Warm Pad" before
    // the file is looked for, and the same form is kept as the requested name.
    loader.loadPreset ("warm_pad", false);
    EXPECT_EQ (loader.getPresetName(), "Warm Pad");
    EXPECT_EQ (loadedMarker (loader), "saved");
    EXPECT_EQ (loader.requestedPresetName, "Warm Pad");
    EXPECT_TRUE (loader.presetLoadedByName);
}

// A copy in the user's folder beats one in the machine's folder whatever their dates. Only among
// copies in the same place does the newer date decide, and packs may be nested ("Bass/Deep").
TEST_F (PresetFileTest, LookupPrefersTheUserFolderThenTheNewestCopy)
{
    const auto now = juce::Time::getCurrentTime();
    const auto older = now - juce::RelativeTime::hours (2);

    struct Row
    {
        const char* label;
        std::vector<std::tuple<juce::File, juce::Time>> files;
        int expected; // index into files, -1 for none
    };

    const auto user = userProductFolder();
    const auto machine = machineProductFolder();

    // In the second row the machine copy is two hours newer, yet index 1, the user's, is expected.
    // In the last row the file is spelled just like the request, "my_preset", but the search is
    // for "My Preset.fx", so nothing is found.
    const std::vector<Row> rows = {
        { "machine only", { { machine.getChildFile ("Core/My Preset.fx"), now } }, 0 },
        { "user before a newer machine copy",
          { { machine.getChildFile ("Core/My Preset.fx"), now }, { user.getChildFile ("User/My Preset.fx"), older } },
          1 },
        { "newest of two user packs",
          { { user.getChildFile ("Keys/My Preset.fx"), older }, { user.getChildFile ("Bass/Deep/My Preset.fx"), now } },
          1 },
        { "file name must match the display form exactly", { { user.getChildFile ("User/my_preset.fx"), now } }, -1 },
    };

    PresetProcessor p;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        // Both folders are emptied for each row, or a user copy from the row before could win over
        // this row's files.
        user.deleteRecursively();
        machine.deleteRecursively();

        for (const auto& [file, time] : row.files)
            writePreset (file, makePresetTree ("My Preset", "x"), time);

        const auto found = p.findPresetFile (product, "my_preset");

        if (row.expected < 0)
            EXPECT_EQ (found, juce::File());
        else
            EXPECT_EQ (found, std::get<0> (row.files[(size_t) row.expected]));
    }
}

// Read as patterns these names would hit the files made here: "A?" fits A1 and AB, "?ass" fits
// Bass and "[AB]1" fits A1. They must be compared as plain text instead.
TEST_F (PresetFileTest, WildcardNamesMatchNoOtherPreset)
{
    for (const auto* name : { "A1", "AB", "Bass" })
        writePreset (userProductFolder().getChildFile ("User").getChildFile (juce::String (name) + ".fx"),
                     makePresetTree (name, name));

    PresetProcessor p;

    for (const auto* name : { "A?", "*", "?ass", "A*", "[AB]1" })
    {
        SCOPED_TRACE (juce::String ("name ") + name);
        EXPECT_EQ (p.findPresetFile (product, name), juce::File());
        EXPECT_EQ (p.getPresetFile (name), juce::File());

        // The load is forced so that it cannot be skipped as already current. One processor serves
        // the whole loop, so a wrong load in an early row would show in the later ones too.
        p.loadPreset (name, true);
        EXPECT_TRUE (loadedMarker (p).isEmpty()) << "loaded " << loadedMarker (p);
    }

    // A preset really named with a wildcard is still found by its exact name.
    writePreset (userProductFolder().getChildFile ("User").getChildFile ("A*.fx"), makePresetTree ("A*", "star"));
    // A1.fx and AB.fx are still there and would fit "A*" as a pattern, so the exact file name is
    // checked and not just that something was found.
    EXPECT_EQ (p.findPresetFile (product, "A*").getFileName(), "A*.fx");
}

// Names and packs holding ".." are tried for saving, loading and listing. The home folder is
// searched after the saves, so a file that escaped to some place below it would be seen.
TEST_F (PresetFileTest, TraversalNamesStayInsideThePresetsFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The bait: it lies one level above the product folder, just where "../Outside" would lead if
    // the name were used as a path.
    writePreset (UserPresetsFolder().getChildFile ("Outside.fx"), makePresetTree ("Outside", "outside"));

    PresetProcessor p;

    // Saving: the name cannot climb out of the pack folder.
    setCurrentPreset (p, "../../../../escaped", "x");
    ASSERT_TRUE (p.savePresetFile());
    EXPECT_TRUE (userProductFolder().getChildFile ("User/escaped.fx").existsAsFile());
    EXPECT_TRUE (nothingOutsidePresets (home));

    // A developer's pack name from the metadata cannot either.
    p.sharedData->getUserData().setProperty ("email", "dev@quillmeresoftware.com", nullptr);
    setCurrentPreset (p, "Dev Preset", "x");
    p.getMeta().setProperty ("pack", "../../..", nullptr);
    // "../../.." has nothing left once dots and separators are gone, so there is no pack folder
    // and the save fails. "../Keys" still leaves "Keys", and that save goes through.
    EXPECT_FALSE (p.savePresetFile());
    p.getMeta().setProperty ("pack", "../Keys", nullptr);
    ASSERT_TRUE (p.savePresetFile());
    EXPECT_TRUE (userProductFolder().getChildFile ("Keys/Dev Preset.fx").existsAsFile());
    EXPECT_TRUE (nothingOutsidePresets (home));

    // Loading and listing: a name or pack from outside never reaches the parent folder.
    p.loadPreset ("../Outside", true);
    EXPECT_NE (loadedMarker (p), "outside");
    // A pack name that comes to nothing lists no files. It must not be taken for the empty name,
    // which stands for the product folder itself.
    EXPECT_TRUE (p.findPresetFiles ("..").isEmpty());
    EXPECT_TRUE (p.findPresetFiles ("../..").isEmpty());
    EXPECT_EQ (p.findPresetFiles ("User"), juce::StringArray ("escaped"));

    // An empty pack name lists the product folder itself.
    writePreset (userProductFolder().getChildFile ("Loose.fx"), makePresetTree ("Loose", "l"));
    // Only files directly in the folder are listed, without their extension: "escaped" in User and
    // "Dev Preset" in Keys do not appear here.
    EXPECT_EQ (p.findPresetFiles (""), juce::StringArray ("Loose"));
    EXPECT_TRUE (p.getLibraryPresets().contains ("User"));
    EXPECT_TRUE (p.getLibraryPresets().contains ("Keys"));
}

//==============================================================================
TEST_F (PresetFileTest, SaveRemovesOlderCopiesOfThePackOnly)
{
    // This local hides the product name of the same spelling that other tests pass to
    // findPresetFile; here it is a folder.
    const auto product = userProductFolder();
    const auto loose = writePreset (product.getChildFile ("My Preset.fx"), makePresetTree ("My Preset", "loose"));
    // This copy's folder is also called User, though deeper down, so it counts as the same pack
    // and is removed. The copy in Keys belongs to another pack and stays.
    const auto nestedUser = writePreset (product.getChildFile ("Old/User/My Preset.fx"),
                                         makePresetTree ("My Preset", "nested"));
    const auto otherPack = writePreset (product.getChildFile ("Keys/My Preset.fx"),
                                        makePresetTree ("My Preset", "keys"));
    const auto target = writePreset (product.getChildFile ("User/My Preset.fx"), makePresetTree ("My Preset", "old"));

    PresetProcessor p;
    setCurrentPreset (p, "My Preset", "new");
    ASSERT_TRUE (p.savePresetFile());

    EXPECT_FALSE (loose.exists());
    EXPECT_FALSE (nestedUser.exists());
    EXPECT_TRUE (otherPack.existsAsFile());
    ASSERT_TRUE (target.existsAsFile());
    EXPECT_TRUE (target.loadFileAsString().contains ("marker=\"new\""));
    // A successful save makes the current state the reference state.
    // FailedSaveKeepsTheOldFilesAndIsNotMarkedSaved checks the opposite case.
    EXPECT_TRUE (p.getReferenceState().isEquivalentTo (p.getStateTree()));
}

// Without a name there is nothing to call the file, so the save is refused before it writes one. A
// developer's account saves into Core when the metadata gives no pack, others into User.
TEST_F (PresetFileTest, SaveNeedsANameAndUsesTheDeveloperPack)
{
    PresetProcessor p;
    p.getStateTree().setProperty ("marker", "x", nullptr);
    EXPECT_FALSE (p.savePresetFile());
    // The product folder itself may exist by now; what counts is that there is no file in it, at
    // any depth.
    EXPECT_FALSE (userProductFolder().exists()
                  && ! userProductFolder().findChildFiles (juce::File::findFiles, true, "*").isEmpty());

    // "preset_name" stands in for a missing "name".
    p.getMeta().setProperty ("preset_name", "From Preset Name", nullptr);
    ASSERT_TRUE (p.savePresetFile());
    EXPECT_TRUE (userProductFolder().getChildFile ("User/From Preset Name.fx").existsAsFile());

    // The capitals show that the account's address is compared without regard to case.
    p.sharedData->getUserData().setProperty ("email", "DEV@quillmeresoftware.com", nullptr);
    // "preset_name" is still set from the step before, so this also shows that "name" wins when
    // both are there.
    p.getMeta().setProperty ("name", "Factory One", nullptr);
    ASSERT_TRUE (p.savePresetFile());
    EXPECT_TRUE (userProductFolder().getChildFile ("Core/Factory One.fx").existsAsFile());
}

// The old copies may go only once the new file is in its place. If they were removed first, a save
// that fails at the swap would leave the user with no copy at all.
TEST_F (PresetFileTest, FailedSaveKeepsTheOldFilesAndIsNotMarkedSaved)
{
    const auto product = userProductFolder();
    const auto loose = writePreset (product.getChildFile ("My Preset.fx"), makePresetTree ("My Preset", "loose"));

    // The target's place is taken by a folder with content, so the new file cannot be swapped in.
    const auto blocker = product.getChildFile ("User/My Preset.fx");
    ASSERT_TRUE (blocker.createDirectory());
    ASSERT_TRUE (blocker.getChildFile ("keep.txt").replaceWithText ("x"));

    PresetProcessor p;
    setCurrentPreset (p, "My Preset", "new");
    // A root type that the processor's own state does not have, so a reference state replaced by
    // the failed save is noticed.
    p.getHostState().setReferenceState (juce::ValueTree ("untouched"));

    EXPECT_FALSE (p.savePresetFile());
    EXPECT_TRUE (loose.existsAsFile());
    EXPECT_TRUE (loose.loadFileAsString().contains ("marker=\"loose\""));
    EXPECT_TRUE (blocker.getChildFile ("keep.txt").existsAsFile());
    EXPECT_TRUE (p.getReferenceState().hasType ("untouched"));
    // Only files are counted, so the blocking folder does not disturb the check.
    EXPECT_TRUE (product.getChildFile ("User").findChildFiles (juce::File::findFiles, false, "*").isEmpty())
        << "a temporary file was left behind";
}

//==============================================================================
TEST_F (PresetFileTest, UnreadablePresetFilesAreDeletedOnRead)
{
    // A pack's copy: the musician's own files are never deleted (PresetSearcherTest).
    const auto folder = userProductFolder().getChildFile ("Keys");
    folder.createDirectory();

    struct Row
    {
        const char* label;
        const char* text;
        // One flag for two outcomes: a file that reads as valid stays on disk, and one that does
        // not is deleted by the read.
        bool kept;
    };
    // A preset needs at least one child element. Text alone does not count as one, even if it
    // looks like broken markup, but text next to an element does no harm.
    const Row rows[] = {
        { "not XML", "this is not xml", false },
        { "empty", "", false },
        { "root without children", "<Preset name=\"x\"/>", false },
        { "root holding only text", "<Preset name=\"x\">  0\" a=\"b\"F8>e  </Preset>", false },
        { "text beside an element", "<Preset name=\"x\">text<asset/></Preset>", true },
        { "valid", "<Preset name=\"x\"><asset/><TestSynth/></Preset>", true },
    };

    PresetProcessor p;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        const auto file = folder.getChildFile ("Row.fx");
        // Written anew for each row, since the row before may have had the file deleted.
        ASSERT_TRUE (file.replaceWithText (row.text));
        EXPECT_EQ (p.readPresetFile (file).isValid(), row.kept);
        EXPECT_EQ (file.existsAsFile(), row.kept);
    }

    // Outside the Presets folders nothing is deleted.
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Broken.fx");
    ASSERT_TRUE (elsewhere.replaceWithText ("broken"));
    EXPECT_FALSE (p.readPresetFile (elsewhere).isValid());
    EXPECT_TRUE (elsewhere.existsAsFile());
}

// The file is rewritten under the same name, so the marker tells whether the load read the disk
// again. "lead" counts as the current "Lead", because names are compared in display form.
TEST_F (PresetFileTest, LoadingTheCurrentPresetNeedsForce)
{
    const auto file = writePreset (userProductFolder().getChildFile ("User/Lead.fx"), makePresetTree ("Lead", "first"));

    PresetProcessor p;
    p.loadPreset ("Lead", false);
    ASSERT_EQ (loadedMarker (p), "first");

    writePreset (file, makePresetTree ("Lead", "second"));
    p.loadPreset ("lead", false);
    EXPECT_EQ (loadedMarker (p), "first");

    p.loadPreset ("lead", true);
    EXPECT_EQ (loadedMarker (p), "second");
}

// The loading processor is set for the time of the load only: it is null before, it is this
// processor when seen from inside, and it is null again after.
TEST_F (PresetFileTest, LoadMarksTheCallingThreadsLoadingProcessor)
{
    writePreset (userProductFolder().getChildFile ("User/Lead.fx"), makePresetTree ("Lead", "x"));

    PresetProcessor p;
    EXPECT_EQ (InternalPlugin::getCurrentLoadingProcessor(), nullptr);
    p.loadPreset ("Lead", true);
    EXPECT_EQ (p.seenLoadingProcessor, &p);
    EXPECT_EQ (InternalPlugin::getCurrentLoadingProcessor(), nullptr);

    // The previous value comes back also on the early return of a missing preset.
    p.seenLoadingProcessor = nullptr;
    p.loadPreset ("Missing", true);
    EXPECT_EQ (p.seenLoadingProcessor, &p);
    EXPECT_EQ (InternalPlugin::getCurrentLoadingProcessor(), nullptr);
}

TEST_F (PresetFileTest, LoadWithoutStateRemembersTheFallbackName)
{
    juce::ValueTree stateless ("Preset");
    stateless.setProperty ("name", "Empty", nullptr);
    stateless.appendChild (juce::ValueTree ("asset"), nullptr);
    // The state node carries another tag than this product's, so the file is valid XML and is
    // found, but holds no state to load.
    stateless.appendChild (juce::ValueTree ("OtherProduct"), nullptr);
    writePreset (userProductFolder().getChildFile ("User/Empty.fx"), stateless);

    PresetProcessor p;
    p.getPresetCatalogue().setPresetNames ({ "Alpha", "Empty" });
    p.loadPreset ("Empty", true);

    EXPECT_EQ (p.fallbackPresetName, "Empty");
    EXPECT_EQ (p.presetIndex, 1);
    // The metadata is not taken from the unusable file. The fallback name and the list position
    // are what a later next or previous can start from.
    EXPECT_EQ (p.getMeta().getNumProperties(), 0);
}

//==============================================================================
TEST_F (PresetFileTest, NextAndPreviousWalkTheListSkippingMissingFiles)
{
    struct Row
    {
        const char* label;
        int startIndex;
        const char* current; // preset name when the index is unknown
        const char* missing; // a preset without a file
        int direction;
        const char* expected;
    };

    // The index moves by the direction and wraps at three names until a file is found. Previous
    // from A goes from 0 to -1 and so to 2, "C". Next from A with B's file missing passes 1 and
    // stops at 2. An unknown position counts as -1: next gives 0, "A", and previous gives -2,
    // which wraps to 1, "B".
    const Row rows[] = {
        { "next from A", 0, "", "", 1, "B" },
        { "previous from A", 0, "", "", -1, "C" },
        { "next skips B without a file", 0, "", "B", 1, "C" },
        { "previous wraps and skips", 1, "", "C", -1, "A" },
        { "next from C wraps", 2, "", "", 1, "A" },
        { "unknown position: next starts at the first", -1, "", "", 1, "A" },
        { "unknown position: previous starts at the second-to-last", -1, "", "", -1, "B" },
        { "position found by the current name", -1, "B", "", 1, "C" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        // Files of the row before must go, or the preset meant to be missing would still have one.
        userProductFolder().deleteRecursively();

        for (const auto* name : { "A", "B", "C" })
            if (juce::String (name) != row.missing)
                writePreset (userProductFolder().getChildFile ("User").getChildFile (juce::String (name) + ".fx"),
                             makePresetTree (name, name));

        PresetProcessor p;
        p.getPresetCatalogue().setPresetNames ({ "A", "B", "C" });
        p.presetIndex = row.startIndex;
        p.getMeta().setProperty ("name", row.current, nullptr);

        if (row.direction > 0)
            p.loadNextPreset();
        else
            p.loadPreviousPreset();

        EXPECT_EQ (loadedMarker (p), juce::String (row.expected));
        // The stored position must be that of the preset really loaded, not of a skipped one,
        // because the next step starts from it.
        EXPECT_EQ (p.getPresetNames()[p.presetIndex], juce::String (row.expected));
    }

    // With no names in the list a step has no target, and the position stays unknown.
    PresetProcessor empty;
    empty.loadNextPreset();
    empty.loadPreviousPreset();
    EXPECT_EQ (empty.presetIndex, -1);
}

// MIDI program changes that arrive in blocks on the audio thread step the presets (one up loads the next,
// one down the previous, each of them), once the message thread gets to them.
TEST_F (PresetFileTest, ProgramChangesFromTheAudioThreadStepThePresets)
{
    for (const auto* name : { "A", "B", "C" })
        writePreset (userProductFolder().getChildFile ("User").getChildFile (juce::String (name) + ".fx"),
                     makePresetTree (name, name));

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    p.getPresetCatalogue().setPresetNames ({ "A", "B", "C" });
    p.presetIndex = 0;
    p.prepareToPlay (96000.0, 64);

    // Plays each program number in a block of its own on a second thread and waits for that
    // thread. The message loop is not pumped meanwhile, so the steps have to be kept until the
    // test pumps it.
    const auto play = [&p] (std::initializer_list<int> programs)
    {
        std::thread audio (
            [&p, programs]
            {
                juce::AudioBuffer<float> buffer (2, 64);
                for (int program : programs)
                {
                    juce::MidiBuffer midi;
                    midi.addEvent (juce::MidiMessage::programChange (1, program), 0);
                    buffer.clear();
                    p.processBlock (buffer, midi);
                }
            });
        audio.join();
    };

    // The first number, 3, only gives the value to compare with; 4 is higher and makes one step,
    // from A to B.
    play ({ 3, 4 });
    EXPECT_TRUE (pumpMessageLoopUntil ([&p] { return loadedMarker (p) == "B"; })) << loadedMarker (p);
    // Each change is compared with the one before, and the size of the jump does not matter. From
    // 4, 6 is up (C), 5 is down (B) and 7 is up (C).
    play ({ 6, 5, 7 });
    EXPECT_TRUE (pumpMessageLoopUntil ([&p] { return loadedMarker (p) == "C"; })) << loadedMarker (p);
    // C is already reached after the first of the three steps, so the wait above may end early.
    // This lets the rest run before the final position is checked.
    pumpMessageLoop (100);
    EXPECT_EQ (loadedMarker (p), "C");
    EXPECT_EQ (p.getPresetNames()[p.presetIndex], juce::String ("C"));
    p.releaseResources();
}

// A negative slot is ignored, and a slot past the end is appended: 7 becomes slot 1 here. Reading
// a slot that does not exist gives an empty name, while an existing slot that was emptied falls
// back to the program name of its index.
TEST_F (PresetFileTest, QuickLaunchSlots)
{
    PresetProcessor p;
    p.setQuickLaunchPreset (-1, "ignored");
    EXPECT_TRUE (p.getHostState().getQuickLaunchSlots().isEmpty());

    p.setQuickLaunchPreset (0, "Lead");
    p.setQuickLaunchPreset (7, "Pad"); // beyond the end: appended
    EXPECT_EQ (p.getHostState().getQuickLaunchSlots(), juce::StringArray ("Lead", "Pad"));
    EXPECT_EQ (p.getQuickLaunchPresetName (1), "Pad");
    EXPECT_EQ (p.getQuickLaunchPresetName (7), "");
    EXPECT_EQ (p.getQuickLaunchPresetName (-1), "");

    p.setQuickLaunchPreset (0, "");
    EXPECT_EQ (p.getQuickLaunchPresetName (0), p.getProgramName (0));
}

//==============================================================================
TEST_F (PresetFileTest, OutdatedOrUnversionedFilesLoadAndAskForANewerCopy)
{
    struct Row
    {
        const char* name;
        const char* fileVersion;    // "" = absent
        const char* libraryVersion; // "" = no library entry
        bool requested;
    };

    // Versions compare as decimal numbers: 9.5 is newer than 9.37, so nothing is asked, though
    // comparing the parts 5 and 37 would say otherwise. A file without a version is asked for even
    // with no library entry, and a file with one is not.
    const Row rows[] = {
        { "Older Than Library", "9.1", "9.37", true },  { "Same As Library", "9.37", "9.37", false },
        { "Newer Than Library", "9.5", "9.37", false }, { "No Version No Entry", "", "", true },
        { "Version No Entry", "9.37", "", false },
    };

    ServiceStandIn server ([] (const ServiceStandIn::Request&) { return juce::String(); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());

    PresetProcessor p;
    auto presets = p.sharedData->getLibraryManager()->getPresetTree (product);
    // Numbers the sentinels so that no two share a name: a repeated request for one name in a row
    // would be dropped and the wait below would never end well.
    int sentinels = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::NamedValueSet extra;

        if (juce::String (row.fileVersion).isNotEmpty())
            extra.set ("product_version", row.fileVersion);

        writePreset (userProductFolder().getChildFile ("User").getChildFile (juce::String (row.name) + ".fx"),
                     makePresetTree (row.name, row.name, extra));

        if (juce::String (row.libraryVersion).isNotEmpty())
        {
            juce::ValueTree entry ("Preset");
            entry.setProperty ("name", row.name, nullptr);
            entry.setProperty ("product_version", row.libraryVersion, nullptr);
            presets.appendChild (entry, nullptr);
        }

        p.loadPreset (row.name, true);
        // The request for a newer copy does not hold up the load: the outdated file on disk is
        // used at once.
        EXPECT_EQ (loadedMarker (p), juce::String (row.name));

        // Requests go out one by one in order: once the sentinel arrived, a request for the preset
        // would have arrived before it.
        p.requestPresetByName ("Sentinel " + juce::String (++sentinels));
        const auto before = server.getRequests().size();
        ASSERT_TRUE (pumpMessageLoopUntil (
            [&]
            {
                for (const auto& r : server.getRequests())
                    if (r.field ("preset_name") == "Sentinel " + juce::String (sentinels))
                        return true;
                return false;
            }))
            << before;
        // Downloads run side by side: the preset's request may come in just after the sentinel's.
        pumpMessageLoopUntil ([&] { return ! p.api.isDownloading(); });

        bool asked = false;
        // The server keeps the requests of the earlier rows too, so they are matched by the
        // preset's name and not counted.
        for (const auto& r : server.getRequests())
            asked = asked || r.field ("preset_name") == row.name;
        EXPECT_EQ (asked, row.requested);
    }
}

TEST_F (PresetFileTest, OnlyADownloadOfThatPresetHoldsBackTheRequest)
{
    ServiceStandIn server ([] (const ServiceStandIn::Request&) { return juce::String(); });
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    // Answers are held back from here, so the downloads stay unfinished until release and the
    // checks between do not depend on timing.
    server.hold();

    PresetProcessor p;

    // An unrelated download is running.
    p.requestPresetByName ("Other");
    ASSERT_TRUE (server.waitForRequests (1));
    ASSERT_TRUE (p.api.isDownloading());

    const auto missingTarget = API_Adaptor::presetDownloadTarget ("Missing", product, "");
    EXPECT_FALSE (p.api.isDownloading (missingTarget));

    p.loadPreset ("missing", false);
    EXPECT_TRUE (p.api.isDownloading (missingTarget)) << "the running download swallowed the request";
    EXPECT_EQ (p.requestedPresetName, "Missing");

    // While its own download waits, further loads ask nothing more (three loads, one request).
    p.loadPreset ("Missing", true);
    p.loadPreset ("Missing", true);
    // One for "Other" and one for "Missing": the three loads have added a single download.
    EXPECT_EQ (p.api.getNumUnfinishedDownloads(), 2);

    server.release();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return server.getRequests().size() >= 2; }));
    // Waits for the downloads to end before counting, so that a surplus request still on its way
    // would be counted too.
    pumpMessageLoopUntil ([&] { return ! p.api.isDownloading(); });

    int missingRequests = 0;
    for (const auto& r : server.getRequests())
        if (r.field ("preset_name") == "Missing")
            ++missingRequests;
    EXPECT_EQ (missingRequests, 1);
}

TEST_F (PresetFileTest, AMissingPresetIsDownloadedIntoItsPackAndLoaded)
{
    // The version matters: a downloaded file without one could make the load that follows ask
    // again, as the "No Version No Entry" row above does, and the count of one request would fail.
    const auto body = makePresetTree ("Warm Pad", "downloaded", { { "pack", "Keys" }, { "product_version", "9.37" } })
                          .createXml()
                          ->toString();
    ServiceStandIn server ([body] (const ServiceStandIn::Request&) { return body; });
    API_Adaptor::setBaseAddress (server.getBaseAddress());

    PresetProcessor p;
    p.loadPreset ("warm_pad", false);
    EXPECT_EQ (p.requestedPresetName, "Warm Pad");

    // The load was asked for by name alone, so the folder comes from the pack named in the
    // downloaded preset.
    const auto target = userProductFolder().getChildFile ("Keys/Warm Pad.fx");
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (p) == "downloaded"; }));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_FALSE (userProductFolder().getChildFile ("Warm Pad.fx").exists());
    EXPECT_FALSE (userProductFolder().getChildFile ("Warm Pad.fx.tmp").exists());
    EXPECT_EQ (server.getRequests().size(), 1);

    // The second request in a row for one name is dropped, the third goes through.
    p.requestPresetByName ("Other");
    // Waiting for the download to end as well makes the next check mean something: a download seen
    // after the repeated request could only be its own.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return server.getRequests().size() == 2 && ! p.api.isDownloading(); }));
    p.requestPresetByName ("Other");
    EXPECT_FALSE (p.api.isDownloading());
    p.requestPresetByName ("Other");
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return server.getRequests().size() == 3; }));
}
