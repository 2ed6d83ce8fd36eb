#pragma once

#include <atomic>
#include <functional>

#include "core/presets/PresetCatalogue.h"
#include "online/API_Adaptor.h"

/*  The content rescanner "QM Content RESCANNER": long content jobs of the maker's staff (developer
    accounts only) on a background thread of the processor: refresh the current or every preset
    from the service (and upload the re-saved files), download every preset of the current pack,
    export presets with their media into "pack_installers" on the desktop and pack each pack folder
    as a ZIP archive. Progress shows as message toasts.

    Every processor call that reads or changes its trees (loads, saves, the metadata, the index)
    runs on the message thread through callOnMessageThreadAndWait; every wait checks the exit flag,
    so the processor's destructor (which stops the thread, up to 10 s) ends a job in time. Network
    requests made here are cancelled by the same stop request. It reaches the processor only through its
    catalogue and the catalogue's job client.
*/
class Preset_Scanner : public juce::Thread
{
public:
    enum Mode
    {
        refreshCurrentMode = 0,
        refreshAllMode = 1,
        downloadPackMode = 2,
        exportCurrentMode = 3,
        exportAllMode = 4
    };

    /** Empties the desktop's "broken clip list.txt" and points at its "pack_installers". Message thread. */
    explicit Preset_Scanner (PresetCatalogue& owner);
    ~Preset_Scanner() override;

    /** Stops a running job (up to 10 s) and starts newMode. Message thread. */
    void start (int newMode);

    /** Runs the job of the mode once; other modes do nothing. */
    void run() override;

    /** Job 1: for every name of the preset list (as it stands now): toast, load, refresh from the
        service, re-save and upload; a name equal to the one just handled is skipped. */
    void refreshAll();
    /** Job 2: loads and refreshes every preset of the current preset's pack, as the service lists it. */
    void downloadAllPackPresets();
    /** Job 3: copies one preset file (re-saved into its folder's pack first when its index entry
        names another pack) and its asset's media into pack_installers/product/pack, mirroring the
        data folder that holds them. Presets of "User", of the product folder itself, and presets
        already exported are skipped. */
    void exportPreset (const juce::String& name);
    /** Job 4: exports every preset of every pack but "User", then packs the folders. */
    void exportAll();
    /** One archive per folder of pack_installers/product, each file under its path in the folder. */
    void zipExport();
    /** Saves the current preset again and, when asked, uploads it through the processor's client. */
    void resaveAndUpload (bool upload);
    /** Loads a preset and waits until the processor and its downloads have been quiet for a while.
        False when the thread is asked to exit or the processor is gone. */
    bool loadPresetAndWait (const juce::String& name);

    /** The archive folder of this product: pack_installers / product name with "_" for spaces. */
    juce::File getProductExportFolder() const;

    /** Used for the pack list of job 2. */
    API_Adaptor client;
    juce::File brokenClipList;
    juce::File packInstallerFolder;
    std::atomic<int> mode { -1 };

    /** Length of one look of the waits (100 ms); tests shorten it. */
    static std::atomic<int> waitStepMs;
    static constexpr int stopTimeoutMs = 10000;

private:
    /** Runs call with the catalogue on the message thread and waits for it; false when the
        processor is gone or the thread was asked to exit meanwhile. */
    bool withProcessor (std::function<void (PresetCatalogue&)> call);
    /** Sleeps one step; false when asked to exit. */
    bool pause (int ms);
    /** Waits in steps of ms while the processor loads or saves; false when asked to exit. */
    bool waitWhileBusy (int ms);
    /** Job 0 and the refresh of jobs 1 and 2: the preset's description and its asset's information,
        applied before the next step. */
    bool refreshCurrent();

    PresetCatalogue& catalogue;
    PresetCatalogue::JobClient& jobs;
    juce::WeakReference<PresetCatalogue> weakCatalogue;
    /** The processor's name, taken on the message thread at each start. */
    juce::String productName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preset_Scanner)
};
