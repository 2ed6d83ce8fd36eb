#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "processors/FervaneProcessor.h"
#include "support/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// What a host sees of the effect's parameters through the framework's parameter interface: the values it
// reads back, the defaults it resets to, and a save and restore of its session.
namespace
{
struct Plugin
{
    Plugin() : owner (createPluginFilter()), p (dynamic_cast<FervaneProcessor*> (owner.get())) {}

    const juce::Array<juce::AudioProcessorParameter*>& hosted() const { return owner->getParameters(); }

    std::vector<float> hostValues() const
    {
        std::vector<float> values;
        for (auto* param : hosted())
            values.push_back (param->getValue());
        return values;
    }

    juce::MemoryBlock save() const
    {
        juce::MemoryBlock blob;
        owner->getStateInformation (blob);
        return blob;
    }

    /** Restores as a host does, from the message thread, and waits until the restore has finished. */
    bool restore (const juce::MemoryBlock& blob)
    {
        owner->setStateInformation (blob.getData(), (int) blob.getSize());
        return pumpMessageLoopUntil (
            [this] {
                return ! p->isRestorePending() && ! p->compressor.isRestorePending()
                       && ! p->crossoverEQ.isRestorePending();
            });
    }

    std::unique_ptr<juce::AudioProcessor> owner;
    FervaneProcessor* p;
};

juce::String nameOf (const juce::AudioProcessorParameter& param)
{
    return param.getName (100);
}

/** A normalised value is one of a stepped parameter's steps. */
bool isOnAStep (float normalised, int numSteps)
{
    const float position = normalised * (float) (numSteps - 1);
    return std::abs (position - std::round (position)) < 1.0e-4f;
}
} // namespace

// A host's "reset to default" lands on the value a new instance starts with once a host has prepared it
// (its settings applied; Enabled is then on): the default, taken back to units through the parameter's own
// conversion (its skew included), is that value. The knobs of the compressor and crossover panels reset
// through the same default.
TEST (HostParameters, DefaultIsTheValueANewInstanceStartsWith)
{
    Plugin plugin;
    ASSERT_NE (plugin.p, nullptr);
    plugin.p->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&] { return plugin.p->getSettingsTree().hasProperty ("pluginName") && ! plugin.p->isLoading(); }));
    EXPECT_EQ (plugin.p->params[FervaneProcessor::Param::enabledIndex]->getCurrentValue(), 1.0f);

    auto check = [] (MidiParam& param, const juce::String& where)
    {
        const auto& range = param.getNormalisableRange();
        const float span = range.end - range.start;
        const float fresh = param.convertFrom0to1 (param.getValue());
        const float reset = param.convertFrom0to1 (param.getDefaultValue());
        EXPECT_NEAR (reset, fresh, 1.0e-4f * span) << where << " " << param.getName (100);
    };

    for (auto* param : plugin.hosted())
    {
        auto* midiParam = dynamic_cast<MidiParam*> (param);
        ASSERT_NE (midiParam, nullptr) << nameOf (*param);
        check (*midiParam, "host");
    }
    for (auto* param : plugin.p->compressor.params)
        check (*param, "compressor");
    for (auto* param : plugin.p->crossoverEQ.params)
        check (*param, "crossover");
    plugin.p->releaseResources();
}

// A host that sets a stepped parameter between two steps reads a step back, the one the effect uses, and
// gets the same value back after saving and restoring its session (as the framework's own switches and
// choices behave).
TEST (HostParameters, SteppedParametersReadBackTheirStepThroughSaveAndRestore)
{
    Plugin plugin, other;
    ASSERT_NE (plugin.p, nullptr);

    int stepped = 0;
    for (const float offStep : { 0.23f, 0.49f, 0.51f, 0.77f, 0.97f })
    {
        SCOPED_TRACE (offStep);
        for (auto* param : plugin.hosted())
        {
            if (! param->isDiscrete())
                continue;
            ++stepped;

            param->setValue (offStep);
            const float read = param->getValue();
            EXPECT_TRUE (isOnAStep (read, param->getNumSteps())) << nameOf (*param) << " reads " << read;

            auto* midiParam = dynamic_cast<MidiParam*> (param);
            ASSERT_NE (midiParam, nullptr);
            EXPECT_NEAR (midiParam->convertTo0to1 (midiParam->getCurrentValue()), read, 1.0e-5f) << nameOf (*param);
        }

        const auto expected = plugin.hostValues();
        const auto blob = plugin.save();
        for (auto* param : plugin.hosted())
            param->setValue (1.0f - offStep);
        ASSERT_TRUE (plugin.restore (blob));
        ASSERT_TRUE (other.restore (blob));
        const auto restored = plugin.hostValues(), inOther = other.hostValues();
        for (int i = 0; i < plugin.hosted().size(); ++i)
        {
            EXPECT_NEAR (restored[(size_t) i], expected[(size_t) i], 1.0e-5f) << nameOf (*plugin.hosted()[i]);
            EXPECT_NEAR (inOther[(size_t) i], expected[(size_t) i], 1.0e-5f) << nameOf (*plugin.hosted()[i]);
        }
    }
    EXPECT_GT (stepped, 0) << "Enabled at least is a switch";
}

// What a strict plug-in validator does: random values on every parameter, save, other random values,
// restore, and every parameter reads what it read before the save.
TEST (HostParameters, RandomValuesComeBackAfterSaveAndRestore)
{
    Plugin plugin;
    ASSERT_NE (plugin.p, nullptr);

    for (const juce::int64 seed : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        for (auto* param : plugin.hosted())
            param->setValue (random.nextFloat());
        const auto expected = plugin.hostValues();
        const auto blob = plugin.save();

        for (auto* param : plugin.hosted())
            param->setValue (random.nextFloat());
        ASSERT_TRUE (plugin.restore (blob));

        const auto restored = plugin.hostValues();
        for (int i = 0; i < plugin.hosted().size(); ++i)
            EXPECT_NEAR (restored[(size_t) i], expected[(size_t) i], 1.0e-5f) << nameOf (*plugin.hosted()[i]);
    }
}
