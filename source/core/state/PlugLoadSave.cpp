#include "core/state/PlugLoadSave.h"

#include "core/state/HostState.h"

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
    owner.getHostState().runJob (*this);
}
