#include "ui/PresetsComboBox.h"

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "ui/GlyphFallback.h"
#include "ui/QM_ComboBox.h"
#include "ui/StyleSheet.h"

namespace
{
/** The colour of the item or program at position i. */
juce::Colour itemColour (int i)
{
    return juce::Colours::lightblue.withRotatedHue ((float) i / 500.0f);
}

/** The pack entries' picture: a copy of the look's copy icon (none when the look is not ours). */
std::unique_ptr<juce::Drawable> makePackIcon (juce::Component& box)
{
    if (auto* look = dynamic_cast<StyleSheet*> (&box.getLookAndFeel()))
        return look->copyIcon.createCopy();
    return nullptr;
}
} // namespace

PresetsComboBox::PresetsComboBox (juce::AudioProcessor* processorToShow) : processor (processorToShow)
{
    if (processor != nullptr)
    {
        processor->addListener (this);

        if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
        {
            plugin->addChangeListener (this);
            plugin->getPresetMarkBroadcaster().addChangeListener (this);
        }
    }

    refresh();
}

PresetsComboBox::~PresetsComboBox()
{
    if (processor != nullptr)
    {
        if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
        {
            plugin->getPresetMarkBroadcaster().removeChangeListener (this);
            plugin->removeChangeListener (this);
        }

        processor->removeListener (this);
    }
}

void PresetsComboBox::refresh()
{
    if (! isReadyToPaint() || processor == nullptr)
        return;

    auto* plugin = dynamic_cast<InternalPlugin*> (processor);

    if (plugin == nullptr)
    {
        refreshProgramMenu();
        return;
    }

    text = plugin->getPresetName();

    if (plugin->isPresetChanged())
        text = "*" + text + "*";

    menu.clear();
    setEnabled (true);

    const juce::ScopedTryLock tl (plugin->getLoadSaveLock());

    if (! tl.isLocked())
        return;

    if (sharedData->debugMode)
        text += " - " + plugin->getMeta()["product_version"].toString();

    auto packs = plugin->getPackNames();
    packs.add ({});

    if (packs.size() > 1)
    {
        std::vector<juce::StringArray> presetsOfPack;

        // Names missing from the list are added first, so every id below is a position in the final list.
        for (const auto& pack : packs)
        {
            presetsOfPack.push_back (plugin->findPresetFiles (pack));

            for (const auto& p : presetsOfPack.back())
                plugin->addPresetName (p);
        }

        const auto names = plugin->getPresetNames();
        const auto shownIndex = names.indexOf (text);

        for (int i = 0; i < packs.size(); ++i)
        {
            if (presetsOfPack[(size_t) i].isEmpty())
                continue;

            juce::PopupMenu sub;

            for (const auto& p : presetsOfPack[(size_t) i])
            {
                // Exact match: names that differ only in letter case are different presets.
                const auto k = names.indexOf (p);

                if (k >= 0)
                    sub.addColouredItem (k + 1, p, itemColour (i), true, k == shownIndex);
            }

            menu.addSubMenu (packs[i].isEmpty() ? juce::String ("No Pack") : packs[i], sub, true, makePackIcon (*this),
                             false);
        }
    }

    repaint();
}

void PresetsComboBox::refreshProgramMenu()
{
    const auto current = processor->getCurrentProgram();
    const auto name = processor->getProgramName (current);

    if (name == text)
        return;

    text = name;
    menu.clear();
    setEnabled (true);

    for (int i = 0; i < processor->getNumPrograms(); ++i)
    {
        const auto programName = processor->getProgramName (i);
        menu.addColouredItem (i + 1, programName.isEmpty() ? juce::String ("program") : programName, itemColour (i),
                              true, i == current);
    }

    repaint();
}

void PresetsComboBox::refreshAsync()
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<PresetsComboBox> (this)]
        {
            if (auto* box = safe.getComponent())
                box->refresh();
        });
}

juce::PopupMenu::Options PresetsComboBox::getPopupOptions()
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withMinimumWidth (getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jlimit (12, 24, getHeight()));
}

void PresetsComboBox::showPopup()
{
    refresh();
    menu.showMenuAsync (getPopupOptions(), juce::ModalCallbackFunction::forComponent (
                                               +[] (int result, PresetsComboBox* box)
                                               {
                                                   if (box != nullptr)
                                                       box->handleMenuResult (result);
                                               },
                                               this));
}

void PresetsComboBox::handleMenuResult (int result)
{
    if (result < 1 || processor == nullptr)
        return;

    if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
        plugin->loadPresetByIndex (result - 1);
    else
        processor->setCurrentProgram (result - 1);

    repaint();
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    showPopup();
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    shiftColours();
    paintComboBackground (g, *this);

    const auto w = getWidth();
    const auto h = getHeight();
    const auto c = findColour (StyleSheet::textColourId);
    g.setFont (makeFont (12.0f));

    if (processor != nullptr)
    {
        if (text.isEmpty())
            text = " presets ";

        // A preset name may hold characters the embedded font lacks (an emoji): drawn as the lists draw them.
        g.setColour (text.startsWith ("*") ? c.withRotatedHue (0.1f) : c);
        GlyphFallback::drawFittedLine (g, text, { 4, 3, w - 8, h - 6 }, juce::Justification::centred);
    }
    else
    {
        g.setColour (c);
        g.drawText (" presets ", 4, 3, w - 8, h - 6, juce::Justification::centred, true);
    }

    const auto m = (float) juce::jmin (w, h);
    const auto x0 = (float) w - m;
    juce::Path arrow;
    arrow.addTriangle (x0 + 0.5f * m, 0.65f * m, x0 + 0.7f * m, 0.45f * m, x0 + 0.3f * m, 0.45f * m);
    g.setColour (c.withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}

void PresetsComboBox::resized()
{
    if ((double) getHeight() > 0.5 * getWidth())
        setSize (getWidth(), (int) (0.5 * getWidth()));
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    refreshAsync();
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}
