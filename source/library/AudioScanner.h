#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <string>

class LibraryManager;

/** "Audio Scanner": once the library is loaded, walks its folders (recursively, following links but
    never into a folder it has walked already, so link cycles end) and files every audio file the
    manager's formats open: 60 s and longer as a track, shorter as a sample. Folders named "Ombrevia"
    (their own files) and files whose name ends in "_p" (previews) are skipped; a file reached twice
    is filed once. Each filing takes the library lock on its own, so look-ups wait for one file at most. */
class AudioScanner : public juce::Thread
{
public:
    /** Takes the folder paths over (folders is emptied). */
    AudioScanner (LibraryManager& owner, juce::StringArray& folders);
    /** Stops the thread (1 s). */
    ~AudioScanner() override;

    /** True when the scanner skips the file by its name or its folder's name. */
    static bool isSkipped (const juce::File& file);

private:
    void run() override;
    /** Walks one folder; false when asked to stop. */
    bool walk (const juce::File& folder, int depth);
    void fileOne (const juce::File& file);

    LibraryManager& manager;
    juce::StringArray folderPaths;
    juce::String wildcard;
    std::set<std::string> walkedFolders, filedFiles;

    JUCE_DECLARE_NON_COPYABLE (AudioScanner)
};
