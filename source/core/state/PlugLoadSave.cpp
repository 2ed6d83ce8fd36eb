#include "core/state/PlugLoadSave.h"

#include "core/shared/ThreadStop.h"

PlugLoadSave::PlugLoadSave (HostState& state) : juce::Thread ("Plug Load-Save Thread"), owner (state) {}

PlugLoadSave::~PlugLoadSave()
{
    // The processor stops the job long before; this only covers a thread that is still alive.
    stopThreadWithoutKilling (*this, 10000);
}

void PlugLoadSave::run()
{
    owner.runJob (*this);
}
