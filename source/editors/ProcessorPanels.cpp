// The processors' panels that have no file of their own. The processors live a layer below the
// editors, so their createUIComponent is defined in the editors layer, next to the panel it returns
// (the main processor's in FervaneUI.cpp).

#include "processors/FFTProcessor.h"

// The spectrum feed is shown inside other panels.
juce::Component* FFTProcessor::createUIComponent()
{
    return nullptr;
}
