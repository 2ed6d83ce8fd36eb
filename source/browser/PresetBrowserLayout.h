#pragma once

#include "browser/PropertiesBox.h"
#include "browser/SearchLayout.h"

/*  The preset and pack browser: the search panel over most of it and, along its bottom edge while a result
    is focused, the details strip with "Load". The editor shell shows it in a settings window, which owns it
    (and nothing else does); hiding it closes that window. Message thread.
*/
class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    /** Builds the search panel (which runs the first search) and the hidden strip; 550 x 600, in front. */
    explicit PresetBrowserLayout (InternalPlugin* processor);
    ~PresetBrowserLayout() override;

    /** Shows item in the details strip, or hides the strip for an empty tree; then lays out. */
    void setFocusedItem (juce::ValueTree item);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    InternalPlugin* getProcessor() const noexcept { return processor; }

    static constexpr int defaultWidth = 550, defaultHeight = 600;

private:
    InternalPlugin* processor = nullptr;

public:
    SearchLayout searchPanel;
    PropertiesBox details;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
