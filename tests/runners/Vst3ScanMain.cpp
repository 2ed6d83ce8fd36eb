// Scans a VST3 bundle the way a host's scanner does, in a process of its own: the framework's VST3 hosting
// (findAllTypesForFile), so the module is loaded for the first time in the process. When nothing is found it
// goes through the framework's steps one by one and says which fails: the module's load and entry, its
// factory, the component's creation, the component's initialize.
// Usage: fervane_vst3_scan <bundle>
// Prints "found <n>" (and the failing step); exit code 0 when the bundle holds exactly one plug-in, 1 when
// not, 2 on misuse.

#include <cstdio>
#include <cstring>

#include <juce_audio_processors/juce_audio_processors.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <dlfcn.h>
#include <sys/utsname.h>

namespace
{
using namespace Steinberg;

/** The first of the framework's scan steps that fails for the bundle, or "none". */
juce::String findFailingStep (const juce::File& bundle)
{
    // The module's place in the bundle, as the framework finds it: named after the machine.
    utsname machine {};
    uname (&machine);
    const auto module = bundle.getChildFile ("Contents")
                            .getChildFile (juce::String (machine.machine) + "-linux")
                            .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    void* library = dlopen (module.getFullPathName().toRawUTF8(), RTLD_LOCAL | RTLD_NOW);
    if (library == nullptr)
        return "module load: " + juce::String (dlerror());

    using Entry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*) ();
    auto* entry = (Entry) dlsym (library, "ModuleEntry");
    if (entry != nullptr && ! entry (library))
        return "module entry returned false";
    auto* getFactory = (GetFactory) dlsym (library, "GetPluginFactory");
    auto* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
        return "no factory";

    juce::String failed = "none";
    for (int32 i = 0; i < factory->countClasses() && failed == "none"; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) != kResultOk)
            failed = "class info " + juce::String (i);
        else if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            Vst::IComponent* component = nullptr;
            const auto created = factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
            if (created != kResultOk || component == nullptr)
                failed = "component creation: result " + juce::String ((int) created);
            else
            {
                const auto initialised = component->initialize (nullptr);
                if (initialised != kResultOk)
                    failed = "component initialize: result " + juce::String ((int) initialised);
                else
                    component->terminate();
                component->release();
            }
        }
    }
    factory->release();
    return failed;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fervane_vst3_scan <bundle>\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String bundle (argv[1]);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    std::printf ("found %d\n", types.size());
    if (types.isEmpty())
        std::printf ("failing step: %s\n", findFailingStep (juce::File (bundle)).toRawUTF8());
    std::fflush (stdout);
    return types.size() == 1 ? 0 : 1;
}
