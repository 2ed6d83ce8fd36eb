// A downloaded ".zip" archive, unpacked as the start-up install does. Whatever its names, links, sizes and
// nesting, nothing lands outside the target folder, no symbolic link is made, and what lands inside can be
// listed (and removed) by its names.

#include "FuzzSupport.h"

#include "core/shared/MySharedData.h"

namespace
{
juce::File sandbox, target, archive, sentinel;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    sandbox = fuzz::start().getChildFile ("sandbox");
    target = sandbox.getChildFile ("target");
    archive = sandbox.getChildFile ("download.zip");
    sentinel = sandbox.getChildFile ("outside.txt");
    fuzz::require (sandbox.createDirectory().wasOk() && sentinel.replaceWithText ("outside"), "the sandbox");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::require (target.deleteRecursively() && target.createDirectory().wasOk(), "a fresh target folder");
    fuzz::require (archive.replaceWithData (data, size), "the archive is written");
    const auto outsideBefore = fuzz::snapshotOf (sandbox.getParentDirectory());

    const int written = MySharedData::unpackArchive (archive, target);

    auto outsideAfter = fuzz::snapshotOf (sandbox.getParentDirectory());
    for (auto entry = outsideAfter.begin(); entry != outsideAfter.end();)
    {
        if (! entry->first.startsWith ("sandbox/target/"))
        {
            ++entry;
            continue;
        }
        const auto file = sandbox.getParentDirectory().getChildFile (entry->first);
        fuzz::require (! file.isSymbolicLink(), "no symbolic link is unpacked");
        fuzz::require (file.isAChildOf (target), "every entry lands inside the target folder");
        entry = outsideAfter.erase (entry);
    }
    fuzz::require (outsideAfter == outsideBefore, "nothing outside the target folder changes");
    fuzz::require (written >= 0, "the count is never negative");
    // Every file unpacked is listed under the name it was written under, so the library finds it and the
    // folder can be emptied again.
    fuzz::require (target.deleteRecursively(), "what was unpacked is listed under its own names");
    return 0;
}
