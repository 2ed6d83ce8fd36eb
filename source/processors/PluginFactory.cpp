#include "processors/FervaneProcessor.h"

// Every deliverable enters here: the VST3 wrapper when a host instantiates the plug-in, the
// standalone program at start-up. The caller owns the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new FervaneProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    return processor;
}
