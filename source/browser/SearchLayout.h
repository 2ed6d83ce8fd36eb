#pragma once

#include "browser/SearchBox.h"
#include "browser/SearchCols.h"
#include "library/SearchModel.h"

#include <memory>

/*  The search area of the preset browser: the search box with the "Local" and "Online" toggles in one
    centred row, the result columns below, and a spinner beside the box while a local search or the service
    client's worker runs. The query, the threads and the reply routing live in the SearchModel it owns; the
    model uses the library manager's service client (shared by every browser of the process). Message thread.
*/
class SearchLayout : public ColorShiftingComponent,
                     public juce::Label::Listener,
                     public juce::Button::Listener,
                     private juce::Timer
{
public:
    /** Builds the box, the toggles (both on) and the columns, resets the shared query for the processor's
        product and runs the first search. The processor must outlive the panel. */
    explicit SearchLayout (InternalPlugin* processor);
    ~SearchLayout() override;

    /** Runs the query again (clearing the results, the columns and the browser's focus when clear) and
        starts the spinner's timer. */
    void refreshSearch (bool clear);

    /** The bounds the layout gives the box, the toggles and the columns in a panel of that size; a toggle
        that is hidden gets an empty rectangle. */
    struct Layout
    {
        juce::Rectangle<int> local, online, box, columns;
    };
    static Layout computeLayout (int width, int height, bool localVisible, bool onlineVisible);

    /** The arc the spinner draws beside a box with those bounds, at that millisecond count. */
    static juce::Path spinnerPath (juce::Rectangle<int> boxBounds, juce::uint32 milliseconds);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button* button) override;

    SearchModel& getModel() noexcept { return *model; }
    API_Adaptor& getClient() noexcept { return *client; }
    InternalPlugin* getProcessor() const noexcept { return processor; }

    SearchBox searchBox;
    juce::DrawableButton localButton { "Local", juce::DrawableButton::ImageFitted };
    juce::DrawableButton onlineButton { "Online", juce::DrawableButton::ImageFitted };
    SearchCols columns;

private:
    void timerCallback() override;
    /** Lays out when the panel can paint (posted relayouts too). */
    void layoutIfReady();
    /** The columns' focus reaches the model and the browser's details strip. */
    void takeFocus (juce::ValueTree focus);

    InternalPlugin* processor = nullptr;
    API_Adaptor* client = nullptr;
    std::unique_ptr<SearchModel> model;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
