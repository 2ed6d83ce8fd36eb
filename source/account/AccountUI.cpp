/*
 * Shows one of three sections beside a column of tabs. A click on a tab stores its index and sends
 * a change message; the callback then runs resized, which puts the section of that index into the
 * viewport and hides the others. The index is the link between the parts, so the tab labels and
 * the order in which sections are added must agree: 0 profile, 1 news, 2 updates.
 */
#include "account/AccountUI.h"

#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserProfileLayout.h"
#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/StyleSheet.h"

AccountUI::AccountUI (InternalPlugin& p) : processor (p)
{
    addAndMakeVisible (selector);

    auto* profile = new UserProfileLayout();
    profile->addChangeListener (this);
    sections.add (profile);
    sections.add (new NewsList());
    auto* updates = new UpdatePanel (sharedData->getUserData());
    // The version the host and the installer know (the processor's own description carries an older one).
    updates->setRunningProgram (processor.getName(), juce::String (JucePlugin_VersionString).getDoubleValue());
    sections.add (updates);

    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    selector.addChangeListener (this);
    // Comes last because it triggers resized, which needs the sections and the viewport in place.
    setSize (640, 422);
}

AccountUI::~AccountUI()
{
    selector.removeChangeListener (this);
    if (auto* profile = dynamic_cast<UserProfileLayout*> (sections[0]))
        profile->removeChangeListener (this);
    // Detaches the section without deleting it, since the sections array owns it and deletes it
    // later.
    viewport.setViewedComponent (nullptr, false);
}

void AccountUI::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void AccountUI::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    selector.setBounds (20, 50, 200, h - 70);
    viewport.setBounds (250, 40, w - 260, h - 50);

    const auto vw = viewport.getMaximumVisibleWidth();
    const auto vh = viewport.getMaximumVisibleHeight();
    for (int i = 0; i < sections.size(); ++i)
    {
        auto* section = sections[i];
        if (i != selector.selected)
        {
            section->setVisible (false);
            continue;
        }
        if (viewport.getViewedComponent() != section)
            viewport.setViewedComponent (section, false);
        const auto sw = section->getWidth();
        const auto sh = section->getHeight();
        // A section without a size fills the visible area; one with its own size keeps its height
        // and is centred where it is smaller.
        if (sw == 0 || sh == 0)
            section->setBounds (0, 0, vw, vh);
        else // without a horizontal scroll bar, a wider section is narrowed so that nothing is out of reach
        {
            const auto reachable = viewport.getWidth()
                                   - (sh > viewport.getHeight() ? viewport.getScrollBarThickness() : 0);
            section->setBounds (sw < vw ? (vw - sw) / 2 : 0, sh < vh ? (vh - sh) / 2 : 0, juce::jmin (sw, reachable),
                                sh);
        }
        section->setVisible (true);
    }
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A tab change and a change in the profile are handled alike, so a profile that altered its
    // size is placed afresh.
    resized();
    repaint();
    selector.repaint();
}

void AccountUI::SectionSelector::select (int index)
{
    selected = juce::jlimit (0, numSections - 1, index);
    repaint();
    // The message is delivered asynchronously, so the old section is still showing when this
    // returns.
    sendChangeMessage();
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    // Integer division can leave pixels below the last row: at height 352 a row is 117, so y 351
    // gives 3, which select clamps to 2.
    const auto rowHeight = juce::jmax (1, getHeight() / numSections);
    select (juce::roundToInt (e.position.y) / rowHeight);
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    static const char* const labels[] = { "MY ACCOUNT", "NEWS", "GET UPDATES" };
    g.setFont (17.0f);
    const auto rowHeight = (float) (getHeight() / numSections);
    for (int i = 0; i < numSections; ++i)
    {
        const auto top = (float) i * rowHeight;
        auto textColour = findColour (StyleSheet::textColourId);
        if (i == selected)
        {
            g.setColour (findColour (StyleSheet::widgetFillColourId).withAlpha (0.5f));
            g.fillRect (4.0f, top, (float) getWidth(), rowHeight);
            textColour = findColour (StyleSheet::accentColourId);
            g.setColour (textColour);
            g.drawLine (4.0f, top, 4.0f, top + rowHeight, 10.0f);
        }
        g.setColour (textColour);
        g.drawText (labels[i], juce::Rectangle<float> (24.0f, top, (float) getWidth(), rowHeight),
                    juce::Justification::centredLeft, true);
    }
}
