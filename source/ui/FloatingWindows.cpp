#include "ui/FloatingWindows.h"

#include "core/InternalPlugin.h"

juce::Array<juce::Component*>& FloatingWindows::list()
{
    static juce::Array<juce::Component*> components;
    return components;
}

void FloatingWindows::add (juce::Component* component)
{
    if (component == nullptr || component->isOnDesktop())
        return;

    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent (component);
    component->addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);
    list().addIfNotAlreadyThere (component);
    component->toFront (true);
}

void FloatingWindows::remove (juce::Component* component)
{
    list().removeAllInstancesOf (component);
}

void FloatingWindows::removeAll()
{
    for (auto* component : list())
        if (component->isOnDesktop())
            component->removeFromDesktop();
}

void InternalPlugin::takeFloatingWindowsOffDesktop()
{
    FloatingWindows::removeAll();
}
