#include "core/state/PlugLoadSave.h"

InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& processor)
    : juce::Thread ("Plug Load-Save Thread"), owner (processor)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    // The processor stops the job long before; this only covers a thread that is still alive.
    stopThread (10000);
}

void InternalPlugin::PlugLoadSave::run()
{
    if (mode.load() == restoreMode)
    {
        const juce::ScopedLock sl (owner.loadSaveLock);
        owner.runRestore (*this);

        // Whether it finished or was stopped, this request is over; a later one keeps the
        // processor's restore pending.
        for (int served = owner.restoresServed.load(); served < generation;)
            if (owner.restoresServed.compare_exchange_weak (served, generation))
                break;
    }
    else
    {
        // The settings touch no metadata, and they apply on the message thread, which must not find
        // the metadata locked meanwhile (a host's restore merges its metadata there).
        owner.runSettingsLoad (*this);
    }
}
