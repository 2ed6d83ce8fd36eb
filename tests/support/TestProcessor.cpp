/*
 * Builds a stereo test processor with the parameters a Setup asks for, and lets tests wait for it
 * and look inside it. Both constructors end in the one taking a Setup, which fills params, then
 * registers them, and only then makes the processor master. Once a test has started a restore or a
 * settings job, settle() runs the message loop until it is over; mod() and numMods() read the
 * modulator list under its lock.
 */
#include "support/TestProcessor.h"

#include "support/TestSupport.h"

namespace
{
TestProcessor::Setup namedSetup (const juce::String& name, bool master)
{
    TestProcessor::Setup setup;
    setup.name = name;
    setup.master = master;
    return setup;
}
} // namespace

TestProcessor::TestProcessor (const juce::String& processorName, bool master)
    : TestProcessor (namedSetup (processorName, master))
{
}

TestProcessor::TestProcessor (const Setup& setup)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      name (setup.name), drive ("Drive", setup.driveRange), tone ("Tone", setup.toneRange),
      cutoff ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f)), makePanel (setup.panel)
{
    cutoff.getValueObject()->audioRateCapable = true;
    params.add (&enabledParam);
    params.add (&mixParam);
    if (setup.live)
        params.add (&liveParam);

    MidiParam* const knobs[] = { &drive, &tone, &cutoff };
    // With knobs = 2, Drive and Tone are added and Cutoff is left out; the clamp keeps the index
    // inside the three-entry array.
    for (int i = 0; i < juce::jlimit (0, 3, setup.knobs); ++i)
        params.add (knobs[i]);

    registerParameters();
    if (setup.master)
        setAsMasterProcessor (true);
}

TestProcessor::~TestProcessor()
{
    stopBackgroundWork();
}

juce::Component* TestProcessor::createUIComponent()
{
    return makePanel != nullptr ? makePanel() : new juce::Component();
}

bool TestProcessor::settle()
{
    const bool finished = pumpMessageLoopUntil ([this] { return ! isRestorePending() && ! isLoading(); });
    pumpMessageLoop (30);
    return finished;
}

AutoMod::Ptr TestProcessor::mod (int i)
{
    const juce::ScopedLock sl (mods.getLock());
    return mods[i];
}

int TestProcessor::numMods()
{
    const juce::ScopedLock sl (mods.getLock());
    return mods.size();
}

MidiParam* TestProcessor::param (const juce::String& id)
{
    for (auto* p : params)
        if (p->getParameterID() == id)
            return p;
    return nullptr;
}
