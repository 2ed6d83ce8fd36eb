/*
 * Shows a processor's modulators as a scrolling chain of containers, with the macro panel on the
 * left and the MIDI panel on the right. Containers and modulators are paired by position:
 * container k stands for the k-th modulator that is not a MIDI one, and rebuildContainers restores
 * that pairing. It runs after a message from the modulator list or the shared data, and when the
 * 100 ms timer finds through needsRebuild that the two have drifted apart. Placement goes from
 * resized, which sets the panels and the viewport, to layoutChain, which glides the containers to
 * their places.
 */
#include "editors/ModRow.h"

#include "core/InternalPlugin.h"
#include "core/shared/MySharedData.h"
#include "editors/MetaModPanel.h"
#include "editors/MidiModPanel.h"
#include "editors/ModLinkViewer.h"
#include "ui/AP_Layout.h"
#include "ui/StyleSheet.h"

namespace
{
/** Every container of the chain but a MIDI modulator's: those stand at the end of the list, unshown. */
bool hasContainer (const AutoMod* mod)
{
    // copyModulators and needsRebuild must filter by the same test. If they differed, the
    // container count would never match and the timer would rebuild on every tick.
    return mod != nullptr && mod->getModType() != AutoMod::midiType;
}
} // namespace

//==============================================================================
ModRow::ModRow (InternalPlugin* processorToShow) : processor (processorToShow)
{
    // Both panels must exist before setSize below, because resized uses them without a null check.
    metaPanel = std::make_unique<MetaModPanel> (processor);
    midiPanel = std::make_unique<MidiModPanel> (processor);
    addAndMakeVisible (*metaPanel);
    addAndMakeVisible (*midiPanel);
    addAndMakeVisible (viewport);

    // False leaves the ownership of content with the rack; the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true, false, false);

    content.addAndMakeVisible (addButton);
    addButton.setConnectedEdges (3);
    addButton.getProperties().set ("square", true);
    addButton.getProperties().set ("alwaysOn", true);
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff555555));
    addButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addButton.setTooltip ("Add a modulator");
    addButton.onClick = [this] { addModulator(); };

    // Presses anywhere inside (the editors included) select their container's modulator.
    addMouseListener (this, true);

    // The first build is posted so that it runs once construction is over. The weak reference
    // turns it into nothing if the rack is deleted before the message arrives.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<ModRow> (this)]
        {
            if (auto* rack = weak.get())
                rack->rebuildContainers();
        });

    setSize (430, 210);

    if (processor != nullptr)
    {
        processor->addChangeListener (this);
        processor->getModListBroadcaster().addChangeListener (this);
    }
    sharedData->addChangeListener (this);

    startTimer (100);
    updateContainerColours();
}

ModRow::~ModRow()
{
    // The timer and the listeners go first, so no callback can start a rebuild while panels and
    // containers are being taken down.
    stopTimer();
    if (processor != nullptr)
    {
        processor->removeChangeListener (this);
        processor->getModListBroadcaster().removeChangeListener (this);
    }
    sharedData->removeChangeListener (this);
    removeMouseListener (this);

    midiPanel.reset();
    metaPanel.reset();
    viewport.setViewedComponent (nullptr, false);

    const juce::ScopedLock sl (containerLock);
    // Going from the end keeps the remaining indices valid, and each container leaves content
    // before it leaves the array.
    for (int i = containers.size(); --i >= 0;)
    {
        content.removeChildComponent (containers[i]);
        containers.remove (i);
    }
    // Clears the weak references to the rack, among them the one held by a first build that is
    // still waiting in the message queue.
    masterReference.clear();
}

void ModRow::installInEditorShell()
{
    AP_Layout::hooks().createModRack = [] (InternalPlugin& p) -> juce::Component* { return new ModRow (&p); };
    ModLinkViewer::installFactories();
}

//==============================================================================
int ModRow::getNumContainers() const
{
    const juce::ScopedLock sl (containerLock);
    return containers.size();
}

ModRow::ModContainer* ModRow::getContainer (int index) const
{
    const juce::ScopedLock sl (containerLock);
    // An index past the end gives null, which rebuildContainers takes as the sign to create a
    // container. The lock covers the lookup only, not the later use of the pointer.
    return containers[index];
}

juce::Rectangle<int> ModRow::getTargetBounds (juce::Component& container)
{
    // The place a running glide will end at, or the current bounds when the container is not
    // moving.
    return juce::Desktop::getInstance().getAnimator().getComponentDestination (&container);
}

juce::Array<AutoMod::Ptr> ModRow::copyModulators() const
{
    // The counted pointers keep the modulators alive after the list's lock is released, so callers
    // can build components without holding up other users of the list.
    juce::Array<AutoMod::Ptr> copy;
    if (processor == nullptr)
        return copy;

    const juce::ScopedLock sl (processor->mods.getLock());
    for (auto* mod : processor->mods)
        if (hasContainer (mod))
            copy.add (mod);
    return copy;
}

//==============================================================================
void ModRow::rebuildContainers()
{
    if (processor == nullptr)
        return;

    const auto mods = copyModulators();

    for (int j = 0; j < mods.size(); ++j)
    {
        auto* existing = getContainer (j);
        if (existing != nullptr)
        {
            // Only a container whose modulator differs is given a new one; the others keep theirs
            // untouched. When B leaves A, B, C, container 1 is handed C and container 2 is removed
            // as surplus below.
            if (existing->getModulator() != mods[j].get())
                existing->setMod (mods[j]);
            continue;
        }

        auto* container = new ModContainer (mods[j]);
        {
            const juce::ScopedLock sl (containerLock);
            containers.add (container);
        }
        content.addAndMakeVisible (container);
    }

    {
        const juce::ScopedLock sl (containerLock);
        // The surplus is at the end, since the loop above has already matched every earlier
        // position.
        while (containers.size() > mods.size())
        {
            content.removeChildComponent (containers.getLast());
            containers.removeLast();
        }
    }

    for (int k = 0; k < mods.size(); ++k)
    {
        if (auto* container = getContainer (k))
        {
            const auto colour = mods[k]->getColour();
            container->setColour (juce::TextButton::buttonColourId, colour);
            container->setColour (StyleSheet::seedColourId, colour);
            container->applyModColour (colour);
        }
    }

    // A processor without macros is given two. The answer is carried out of the locked block so
    // that the list is not held while addMetaMod changes it.
    bool noMacros = false;
    {
        const juce::ScopedLock sl (processor->metaMods.getLock());
        noMacros = processor->metaMods.isEmpty();
    }
    if (noMacros)
    {
        processor->addMetaMod();
        processor->addMetaMod();
    }

    // The panels follow the macro check so that they show macros just added, and resized comes
    // after them because it lays out the panels and the chain together.
    metaPanel->rebuild();
    midiPanel->rebuild();
    resized();
    repaint();
}

void ModRow::updateContainerColours()
{
    if (processor == nullptr || ! isReadyToPaint())
        return;

    // The copy is finished, and the list's lock released, before containerLock is taken.
    // needsRebuild nests the two with the list's lock outermost; nesting them the other way round
    // here could deadlock.
    const auto mods = copyModulators();
    const juce::ScopedLock sl (containerLock);

    for (auto* container : containers)
        container->setVisible (true);
    addButton.setVisible (true);

    if (auto* fresh = containers[newModIndex]; fresh != nullptr && juce::isPositiveAndBelow (newModIndex, mods.size()))
        fresh->applyModColour (mods[newModIndex]->getColour());

    // Bounded by both sizes, because the containers may lag behind the list until the next
    // rebuild.
    for (int i = 0; i < containers.size() && i < mods.size(); ++i)
    {
        const auto colour = mods[i]->getColour();
        containers[i]->setColour (juce::TextButton::buttonColourId, colour);
        containers[i]->setColour (StyleSheet::seedColourId, colour);
        containers[i]->repaint();
    }

    resized();
    repaint();
}

void ModRow::addModulator()
{
    if (processor == nullptr)
        return;

    // No container is made here. The new modulator gets one in rebuildContainers, at the latest
    // when the timer finds a modulator without a container.
    processor->addMod (AutoMod::blankType);
    {
        const juce::ScopedLock sl (processor->mods.getLock());
        newModIndex = processor->mods.size() - 1;
    }
    updateContainerColours();
}

//==============================================================================
void ModRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The processor's own messages are about presets and state; the list has its own broadcaster.
    if (processor != nullptr && source == &processor->getModListBroadcaster())
        rebuildContainers();
    else if (source == sharedData.get())
        rebuildContainers();
}

// Finds drift that no message announced: a missing, surplus or mismatched container, an expanded
// one that is not properly shown, or a macro count that differs from the panel's knobs.
bool ModRow::needsRebuild()
{
    if (processor == nullptr)
        return false;

    {
        // Never waits for the audio thread: a busy list skips this tick's checks of the chain.
        const juce::ScopedTryLock ml (processor->mods.getLock());
        if (! ml.isLocked())
            return false;

        const juce::ScopedLock cl (containerLock);
        auto& animator = juce::Desktop::getInstance().getAnimator();
        int k = 0;
        for (auto* mod : processor->mods)
        {
            // MIDI modulators get no container, so they are not counted.
            if (! hasContainer (mod))
                continue;
            // k advances only for modulators that have a container: for LFO, MIDI, ENV the ENV is
            // checked against container 1. Past the last container this is null, which counts as a
            // missing one.
            auto* container = containers[k++];
            if (container == nullptr || container->getModulator() != mod || container->getEditor() == nullptr)
                return true;
            // A collapsed container is narrow by design, so the size and visibility checks below
            // would misjudge it.
            if (! container->isExpanded())
                continue;

            auto* editor = container->getEditor();
            // A gliding container passes through small widths on its way to being expanded, so a
            // width below 240 counts only when no animation is running.
            if ((container->getWidth() < 240 && ! animator.isAnimating (container)) || ! editor->isVisible()
                || editor->getWidth() == 0 || editor->getHeight() == 0 || editor->getAlpha() < 0.1f)
                return true;
        }
        // Too few containers were caught in the loop; this catches those left over after
        // modulators were removed.
        if (k != containers.size())
            return true;
    }

    const juce::ScopedLock sl (processor->metaMods.getLock());
    return metaPanel->getNumKnobs() != processor->metaMods.size();
}

void ModRow::timerCallback()
{
    if (needsRebuild())
        rebuildContainers();
}

//==============================================================================
void ModRow::mouseDown (const juce::MouseEvent& e)
{
    // The rack hears presses from components nested at any depth, so it climbs from the one
    // pressed to the nearest container. A press with no container above it, such as on the add
    // button, leaves the link source as it was.
    for (auto* c = e.originalComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* container = dynamic_cast<ModContainer*> (c))
        {
            sharedData->setLinkSource (container->getModulator());
            return;
        }
    }
}

void ModRow::paint (juce::Graphics& g)
{
    shiftColours();
    const auto panel = findColour (StyleSheet::panelColourId);
    g.setGradientFill (juce::ColourGradient::vertical (panel.withAlpha (0.0f), 0.0f, panel, (float) getHeight()));
    g.fillAll();
}

void ModRow::resized()
{
    const int w = getWidth(), h = getHeight();
    // A hidden panel keeps width 0, so the viewport takes over its space.
    int metaWidth = 0, midiWidth = 0;

    bool hasMacros = false, hasMidiMods = false;
    if (processor != nullptr)
    {
        {
            // This lock is released before the MIDI list's is taken, so the two are never held
            // together.
            const juce::ScopedLock sl (processor->metaMods.getLock());
            hasMacros = ! processor->metaMods.isEmpty();
        }
        const juce::ScopedLock sl (processor->midiMods.getLock());
        hasMidiMods = ! processor->midiMods.isEmpty();
    }

    metaPanel->setVisible (hasMacros);
    if (hasMacros)
    {
        metaWidth = metaPanel->isCollapsed() ? collapsedPanelWidth : metaPanelWidth;
        metaPanel->setBounds (0, 0, metaWidth, h);
    }

    midiPanel->setVisible (hasMidiMods);
    if (hasMidiMods)
    {
        midiWidth = midiPanel->isCollapsed() ? collapsedPanelWidth : midiPanelWidth;
        midiPanel->setBounds (w - midiWidth, 0, midiWidth, h);
    }

    // Leaves 4 pixels on either side: with both panels hidden and a width of 430 the viewport
    // starts at 4 and is 422 wide.
    viewport.setBounds (metaWidth + 4, 0, juce::jmax (0, w - midiWidth - metaWidth - 8), h);
    // Comes last, because it reads the viewport size just set.
    layoutChain();
}

void ModRow::layoutChain()
{
    const juce::ScopedLock sl (containerLock);

    int total = addButtonWidth;
    for (auto* container : containers)
        total += (container->isExpanded() ? expandedWidth : collapsedWidth) + containerGap;

    const int viewWidth = viewport.getWidth(), viewHeight = viewport.getHeight();
    // Never narrower than the view, which leaves room to centre a short chain.
    content.setSize (juce::jmax (viewWidth, total), viewHeight);
    // A chain wider than the view brings up the horizontal scroll bar, so the row gives up its
    // thickness.
    const int rowHeight = total > viewWidth ? viewHeight - viewport.getScrollBarThickness() : viewHeight;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Centres the chain: in a view of 422 a total of 300 starts at 211 - 150 = 61, while a total
    // of 600 starts at 0 and scrolls.
    int x = juce::jmax (viewWidth, total) / 2 - total / 2;
    for (auto* container : containers)
    {
        const int width = container->isExpanded() ? expandedWidth : collapsedWidth;
        const juce::Rectangle<int> target (x, 0, width, rowHeight);

        // Compared with the glide's destination, not the current bounds, so laying out again
        // during a glide does not restart it.
        if (getTargetBounds (*container) != target)
        {
            // A container without a size yet is new and is put straight into place instead of
            // growing out of nothing.
            if (container->getBounds().isEmpty())
            {
                container->setBounds (target);
                container->resized();
            }
            else
            {
                animator.animateComponent (container, target, 1.0f, glideMs, false, 1.0, 0.5);
            }
        }
        x += width + containerGap;
    }

    // x was summed from the final widths, so the button goes at once to where the chain will end,
    // even while containers are still gliding.
    addButton.setBounds (x, 0, addButtonWidth, rowHeight);
}
