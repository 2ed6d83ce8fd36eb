/*
 * Shows the focused result as one line of text and carries out its "Load" button. setItem() stores
 * the item and decides whether the button shows; paint() then gets the text from describe() and
 * narrows it to leave the button room. On a click ItemLoad::decide() picks the action from the
 * item and the library's current query kind, and the switch only carries it out.
 */
#include "browser/PropertiesBox.h"

#include "browser/PresetBrowserLayout.h"
#include "core/shared/MySharedData.h"
#include "library/ItemLoad.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "ui/GlyphFallback.h"
#include "ui/StyleSheet.h"

namespace
{
/** The first of keys the item has (as text), or "" when it has none of them. */
juce::String firstPresent (const juce::ValueTree& item, std::initializer_list<const char*> keys)
{
    // Presence decides, not content: a key with an empty text ends the search, and later keys are
    // not tried.
    for (const auto* key : keys)
        if (item.hasProperty (key))
            return item[key].toString();

    return {};
}
} // namespace

PropertiesBox::PropertiesBox (InternalPlugin* p) : processor (p)
{
    addChildComponent (loadButton);
    loadButton.addListener (this);
}

void PropertiesBox::setItem (juce::ValueTree newItem)
{
    item = newItem;
    // The processor's preset index names its entries "Preset"; either case counts as a preset.
    const bool loadable = item.isValid()
                          && (item.hasProperty ("preset_name") || item.hasProperty ("presetName")
                              || item.hasProperty ("title") || item.getType().toString().equalsIgnoreCase ("preset"));
    loadButton.setVisible (loadable);
    resized();
    repaint();
}

juce::String PropertiesBox::describe (const juce::ValueTree& item)
{
    const auto title = firstPresent (item, { "preset_name", "presetName", "title", "name", "pack_name" });

    juce::String pack;

    // The item's own "pack" wins even when it is empty. An item without a parent yields an invalid
    // tree, which has no "name", so the pack is left out of the line.
    if (item.hasProperty ("pack"))
        pack = item["pack"].toString();
    else if (const auto parent = item.getParent(); parent.hasProperty ("name"))
        pack = parent["name"].toString();

    const auto author = firstPresent (item, { "producer", "artist", "user" });

    auto text = title;

    if (pack.isNotEmpty())
        text << "     Pack: " << pack;

    if (author.isNotEmpty())
        text << "     By: " << author;

    return text;
}

void PropertiesBox::paint (juce::Graphics& g)
{
    shiftColours();
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (findColour (StyleSheet::backgroundColourId).brighter (0.04f));
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.2f));
    g.drawLine (0.0f, 0.0f, w, 0.0f);

    // An empty tree has no properties either, so both cases end with just the background and the
    // top line.
    if (item.getNumProperties() == 0)
        return;

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (makeFont (12.0f, juce::Font::plain, 0.075f));
    // In a strip 530 wide the text ends at x 415, 5 pixels before the button at 420; without the
    // button it reaches 515.
    const auto textWidth = loadButton.isVisible() ? w - 130.0f : w - 30.0f;
    const auto line = describe (item);

    // The test needs the font set above, since it asks whether that very font can draw the whole
    // line.
    if (GlyphFallback::drawsWhole (line, g.getCurrentFont()))
        g.drawText (line, juce::Rectangle<float> (15.0f, 0.0f, textWidth, h), juce::Justification::centredLeft, true);
    else
        GlyphFallback::drawFittedLine (g, line, juce::Rectangle<float> (15.0f, 0.0f, textWidth, h).toNearestInt(),
                                       juce::Justification::centredLeft);
}

void PropertiesBox::resized()
{
    loadButton.setBounds (getWidth() - 110, 5, 100, getHeight() - 10);
}

void PropertiesBox::buttonClicked (juce::Button* button)
{
    if (button != &loadButton || processor == nullptr || sharedData == nullptr)
        return;

    auto* library = sharedData->getLibraryManager();

    if (library == nullptr)
        return;

    const auto load = ItemLoad::decide (library->getServiceClient().query.kind, item, ItemLoad::From::loadButton);

    switch (load.action)
    {
        case ItemLoad::Action::presetByName:
            processor->loadPreset (load.presetName, false);
            hideBrowser();
            break;

        case ItemLoad::Action::servicePreset:
            processor->loadServicePreset (load.presetName, load.serviceId, {});
            hideBrowser();
            break;

        case ItemLoad::Action::localFile:
            processor->onPresetNameChanged (load.file.getFullPathName());
            hideBrowser();
            break;

        // This only asks for the download and loads nothing yet, so the browser stays open.
        case ItemLoad::Action::download: processor->api.downloadFile (load.url); break;
        case ItemLoad::Action::nothing: break;
    }
}

// Hiding closes the window that owns the browser, and this strip with it, so callers do this last
// and touch no member afterwards. Outside a browser it does nothing.
void PropertiesBox::hideBrowser()
{
    if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
        browser->setVisible (false);
}
