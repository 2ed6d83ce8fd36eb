#pragma once

#include "editors/AutoModUI.h"

/** The editor of a modulator type whose own editor is still to come: the type's word, centred, on the
    container's background. Component name: the editor's class name (e.g. "ADSRModUI"). Message thread. */
class PlainModUI : public AutoModUI
{
public:
    PlainModUI (juce::ReferenceCountedObjectPtr<AutoMod> modulatorToEdit, const juce::String& editorName);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlainModUI)
};
