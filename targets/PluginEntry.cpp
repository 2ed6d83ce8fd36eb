// Part of each deliverable's own objects: the framework's plug-in entry, through which every deliverable
// reaches the program's code. It fills the hooks of the lower layers first (once per process), so the
// processor it makes, and everything the processor makes, finds the higher layers' panels and windows.

#include "processors/PluginFactory.h"
#include "standalone/UpwardHooks.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installUpwardHooks();
    return createMasterProcessor();
}
