#include "core/InternalPlugin.h"

// Until the modulation engine is in, a node carries no modulators and a restore keeps the live ones.
void InternalPlugin::writeModulatorState (juce::ValueTree&) {}

void InternalPlugin::readModulatorState (const juce::ValueTree&) {}
