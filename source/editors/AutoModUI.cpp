/*
 * Keeps a typed editor's modulator referenced and supplies the sheen and the edge-fade setup that
 * the editors' graphs share.
 */
#include "editors/AutoModUI.h"

#include "core/shared/MySharedData.h"
#include "ui/PanelShading.h"
#include "ui/SyncRepaintComponent.h"

AutoModUI::AutoModUI (juce::ReferenceCountedObjectPtr<AutoMod> modulatorToEdit)
    : modulator (std::move (modulatorToEdit))
{
}

AutoModUI::~AutoModUI() = default;

void AutoModUI::drawSheenOverlay (juce::Graphics& g, juce::Component& component)
{
    drawSheen (g, component);
}

void AutoModUI::installEdgeMask (SyncRepaintComponent& graph)
{
    auto shared = MySharedData::getInstance();
    // The mask lives in the shared data, so later graphs find it valid and reuse it.
    if (! shared->edgeFadeMask.isValid())
        shared->edgeFadeMask = MySharedData::makeEdgeFadeMask();

    graph.setComponentEffect (&graph.edgeFade);
    graph.setOpaque (false);
}
