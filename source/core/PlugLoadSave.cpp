#include "core/PlugLoadSave.h"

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
    const juce::ScopedLock sl (owner.loadSaveLock);

    if (mode.load() == restoreMode)
    {
        owner.runRestore (*this);

        // Whether it finished or was stopped, this request is over; a later one keeps the
        // processor's restore pending.
        for (int served = owner.restoresServed.load(); served < generation;)
            if (owner.restoresServed.compare_exchange_weak (served, generation))
                break;
    }
    else
    {
        owner.runSettingsLoad (*this);
    }
}
