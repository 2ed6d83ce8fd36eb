// Gallery pages of the modulation rack: three modulators (an LFO selected, an envelope collapsed with
// its output trace, a blank slot with the type chooser) beside the macro panel, at scale 1 and 2, and
// the type chooser alone.

#include "GalleryPage.h"

#include <cmath>

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "editors/BlankModUI.h"
#include "editors/ModRow.h"
#include "support/GuiFixture.h"
#include "support/TestProcessor.h"
#include "ui/StyleSheet.h"

namespace
{
/** Owns the processor and its rack (the rack goes first). */
struct RackPage : juce::Component
{
    RackPage()
    {
        processor.replaceMod (0, AutoMod::waveGenType);
        processor.addMod (AutoMod::adsrType);
        processor.addMod (AutoMod::blankType);

        // The envelope's recent output, as its collapsed container traces it.
        auto envelope = processor.mod (1);
        for (int i = 0; i < 80; ++i)
            envelope->getDisplayQueue().writeSample (0.5f + 0.45f * std::sin ((float) i * 0.2f));

        rack = std::make_unique<ModRow> (&processor);
        addAndMakeVisible (*rack);
        setSize (860, 150);
    }

    ~RackPage() override
    {
        rack.reset();
        MySharedData::getInstance()->setLinkSource (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
    void resized() override { rack->setBounds (getLocalBounds()); }

    /** The LFO selected (wide, brighter), the envelope unpinned (collapsed), the blank pinned. */
    void arrange (TestWindow& window)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        rack->getContainer (1)->pinButton.setToggleState (false, juce::sendNotificationSync);
        rack->rebuildContainers();
        const juce::ScopedLock sl (processor.mods.getLock());
        MySharedData::getInstance()->setLinkSource (processor.mods.getObjectPointer (0));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        // The pointer over the LFO shows its header.
        auto* lfo = rack->getContainer (0);
        window.mouseMove (getLocalPoint (lfo, lfo->getLocalBounds().getCentre()).toFloat());
        // The other containers' headers fade out meanwhile.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    }

    TestProcessor processor { "Gallery Rack" };
    std::unique_ptr<ModRow> rack;
};

/** The type chooser of a blank modulator in a rack-sized slot. */
struct ChooserPage : juce::Component
{
    ChooserPage()
    {
        chooser = std::make_unique<BlankModUI> (AutoMod::Ptr (new AutoMod()));
        addAndMakeVisible (*chooser);
        setSize (242, 126);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
    void resized() override { chooser->setBounds (getLocalBounds()); }

    std::unique_ptr<BlankModUI> chooser;
};

void arrangeRack (TestWindow& window, juce::Component& page)
{
    if (auto* rackPage = dynamic_cast<RackPage*> (&page))
        rackPage->arrange (window);
}

const GalleryPageRegistration rackPage ({ "mod-rack",
                                          "Modulation rack: macro panel, a selected LFO, a collapsed envelope "
                                          "with its trace, a blank slot, and +",
                                          860, 150, 1.0f, [] { return std::make_unique<RackPage>(); }, arrangeRack });

const GalleryPageRegistration rackPage2 ({ "mod-rack_x2", "Modulation rack at scale 2", 860, 150, 2.0f,
                                           [] { return std::make_unique<RackPage>(); }, arrangeRack, 2 });

const GalleryPageRegistration chooserPage ({ "mod-type-chooser", "Type chooser of a blank modulator slot", 242, 126,
                                             1.0f, [] { return std::make_unique<ChooserPage>(); } });
} // namespace
