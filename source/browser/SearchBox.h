#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The search panel's text field: a pill that shows the hint "search" with a search icon while empty, the
    typed text with a clear mark "X" at its right end otherwise. A single click opens the editor; a click on
    the clear mark empties the text, which puts the hint back and tells the listeners. Message thread.
*/
class SearchBox : public juce::Label
{
public:
    SearchBox();

    /** The text shown (and reported to the listeners) while nothing is searched for. */
    static constexpr const char* hint = "search";

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

protected:
    void textWasChanged() override;
    void editorShown (juce::TextEditor* editor) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
