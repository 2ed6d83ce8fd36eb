#pragma once

#include "core/state/HostState.h"

/** The processor's background worker ("Plug Load-Save Thread"): applies the per-plug-in settings
    (mode 0) or restores a processor node (mode 2) away from the audio and message threads. There is
    no queue: a job is started only after the previous one was stopped (message thread). The job
    holds the load/save lock while a restore runs and checks its exit flag between steps, so every stop
    ends it well inside the stop's time-out. */
class PlugLoadSave : public juce::Thread
{
public:
    /** The job's work is the host state's (runJob). */
    explicit PlugLoadSave (HostState& state);
    ~PlugLoadSave() override;

    void run() override;

    HostState& owner;
    /** The node a restore applies (the job's own copy); invalid until the first restore. */
    juce::ValueTree tree;
    /** 0 settings, 2 restore; read by the audio thread through isLoading. */
    std::atomic<int> mode { HostState::settingsMode };
    /** Which LoadStateNode this restore serves. */
    int generation = 0;
    /** The preset name the restore was started for ("Default" marks it owned). */
    juce::String presetName;
    /** The master has already restored what the host sees, on the message thread. */
    bool parametersApplied = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugLoadSave)
};
