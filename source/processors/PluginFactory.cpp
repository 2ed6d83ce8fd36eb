#include "processors/FervaneProcessor.h"

#include <memory>

// Every deliverable enters here: the VST3 wrapper when a host instantiates the plug-in, the
// standalone program at start-up. The caller owns the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A Linux VST3 host builds the plug-in on its own thread while the framework's message thread may
    // already run calls we post. Holding the message manager's lock makes this thread the message thread
    // until the processor is whole, and the settings (ranges and values the host reads) are applied here,
    // before the host first asks, instead of later on the other thread under the host's reads. Built on
    // the message thread (the standalone program), the settings load as a job, as for any processor.
    const bool offMessageThread = ! juce::MessageManager::getInstance()->isThisTheMessageThread();
    std::unique_ptr<juce::MessageManagerLock> lock;
    if (offMessageThread)
        lock = std::make_unique<juce::MessageManagerLock>();

    auto* processor = new FervaneProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    if (offMessageThread)
        processor->loadSettings();
    return processor;
}
