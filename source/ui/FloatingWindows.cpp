/*
 * Keeps one static list of windows, each held by a safe pointer with its processor and two flags.
 * add and bindToProcessor create or update a component's single entry, whichever comes first;
 * remove drops it. Lookups prune dead entries first, so the list needs no notice when a component
 * is deleted. closeWindowsOf deletes the bound windows, while removeAll only takes floating ones
 * off the desktop.
 */
#include "ui/FloatingWindows.h"

#include "core/InternalPlugin.h"

std::vector<FloatingWindows::Entry>& FloatingWindows::list()
{
    static std::vector<Entry> entries;
    return entries;
}

void FloatingWindows::prune()
{
    auto& entries = list();
    entries.erase (
        std::remove_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.component == nullptr; }),
        entries.end());
}

// The returned pointer goes into the vector, so it holds only until the list next grows or is
// pruned.
FloatingWindows::Entry* FloatingWindows::find (juce::Component* component)
{
    prune();

    for (auto& e : list())
        if (e.component.getComponent() == component)
            return &e;

    return nullptr;
}

void FloatingWindows::add (juce::Component* component)
{
    if (component == nullptr || component->isOnDesktop())
        return;

    auto* entry = find (component);

    // removeAll leaves its entries listed with this flag; without them add could not tell a
    // retired window from a new one.
    if (entry != nullptr && entry->retired)
        return;

    if (entry == nullptr)
    {
        list().push_back ({ component, nullptr, false, false });
        entry = &list().back();
    }

    entry->floating = true;

    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent (component);

    component->addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);
    component->toFront (true);
}

void FloatingWindows::bindToProcessor (juce::Component* component, const InternalPlugin* processor)
{
    if (component == nullptr)
        return;

    if (auto* entry = find (component))
        entry->processor = processor;
    else
        list().push_back ({ component, processor, false, false });
}

void FloatingWindows::remove (juce::Component* component)
{
    auto& entries = list();
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [component] (const Entry& e)
                                   { return e.component == nullptr || e.component.getComponent() == component; }),
                   entries.end());
}

juce::Array<juce::Component*> FloatingWindows::windowsOf (const InternalPlugin* processor)
{
    prune();

    juce::Array<juce::Component*> bound;
    for (auto& e : list())
        if (processor != nullptr && e.processor == processor)
            bound.add (e.component.getComponent());
    return bound;
}

void FloatingWindows::closeWindowsOf (const InternalPlugin* processor)
{
    if (processor == nullptr)
        return;

    prune();

    // Deleting one window may delete others (a backdrop with its window), so collect first.
    juce::Array<juce::Component::SafePointer<juce::Component>> doomed;

    for (auto& e : list())
        if (e.processor == processor)
            doomed.add (e.component);

    for (auto& c : doomed)
        if (auto* component = c.getComponent())
        {
            // Unlisted before deletion, so its destructor and whatever that deletes find no entry
            // for it. A window already deleted by an earlier one reads as null above and is
            // skipped.
            remove (component);
            delete component;
        }
}

void FloatingWindows::removeAll()
{
    prune();

    for (auto& e : list())
    {
        // Entries made by bindToProcessor alone are not floating and are left as they are.
        if (! e.floating)
            continue;

        e.retired = true;

        if (auto* component = e.component.getComponent(); component != nullptr && component->isOnDesktop())
            component->removeFromDesktop();
    }
}

int FloatingWindows::getNumListed()
{
    prune();
    return (int) list().size();
}
