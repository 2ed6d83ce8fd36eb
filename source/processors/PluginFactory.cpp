#include "processors/PluginFactory.h"

#include "processors/FervaneProcessor.h"

#include "core/presets/FactoryPresets.h"

#include <memory>
#include <mutex>

// Every deliverable enters here through its createPluginFilter: the VST3 wrapper when a host
// instantiates the plug-in, the standalone program at start-up. The caller owns the processor.
juce::AudioProcessor* createMasterProcessor()
{
    // A deliverable puts the program's own presets in place the first time it makes a processor in a
    // process, before the host can prepare it: the default preset a new instance loads after its first
    // prepare is among them. A preset that cannot be written is logged and the program goes on without
    // it. Code that makes processors outside a deliverable (tests, tools) installs them itself when it
    // wants them. Only files are written, so this thread does not hold the message manager meanwhile.
    static std::once_flag presetsInstalled;
    if (juce::PluginHostType::jucePlugInClientCurrentWrapperType != juce::AudioProcessor::wrapperType_Undefined)
        std::call_once (presetsInstalled, [] { FactoryPresets::installMissing(); });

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
