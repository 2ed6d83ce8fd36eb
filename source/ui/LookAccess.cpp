#include "ui/LookAccess.h"

#include <atomic>
#include <mutex>

#include "core/shared/MySharedData.h"
#include "ui/StyleSheet.h"

namespace
{
/** Owns the program's StyleSheet until the framework shuts down, so the default look-and-feel never
    points at a deleted object. Deleted before the Desktop, which was created earlier.

    A plug-in's processors may be built on a host thread that is not the message thread (a VST3 on
    Linux before its editor opens), and they ask the look for icons and colours there. So the sheet is
    made on whichever thread first needs it and published through an atomic; only making it the
    framework's default look, which the message thread reads, happens on the message thread. */
struct StyleSheetHolder : private juce::DeletedAtShutdown
{
    ~StyleSheetHolder() override
    {
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            mm != nullptr && mm->isThisTheMessageThread())
            if (&juce::LookAndFeel::getDefaultLookAndFeel() == &styleSheet)
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        instance.store (nullptr, std::memory_order_release);
    }

    static StyleSheetHolder* getOrMake()
    {
        if (auto* existing = instance.load (std::memory_order_acquire))
            return existing;

        static std::mutex makeLock;
        const std::lock_guard<std::mutex> lock (makeLock);

        if (auto* existing = instance.load (std::memory_order_acquire))
            return existing;

        juce::Desktop::getInstance(); // exists before the holder, so the holder goes first at shut-down
        auto* made = new StyleSheetHolder();
        instance.store (made, std::memory_order_release);
        return made;
    }

    StyleSheet styleSheet;
    static inline std::atomic<StyleSheetHolder*> instance { nullptr };
};

/** The sheet the core's lookups read, from any thread; none for a validation host, which gets no look. */
StyleSheet* lookForLookups()
{
    if (MySharedData::isValidationHost())
        return nullptr;

    return &StyleSheetHolder::getOrMake()->styleSheet;
}

} // namespace

void StyleSheetLookups::installStyleSheet()
{
    if (MySharedData::isValidationHost())
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return;

    auto* holder = StyleSheetHolder::getOrMake();

    // The default look-and-feel belongs to the message thread; from elsewhere the install is posted.
    const auto install = [holder]
    {
        if (StyleSheetHolder::instance.load (std::memory_order_acquire) != holder)
            return;

        if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr)
            return;

        // Set first, or someone replaced the default since: ours is still alive, so put it back.
        juce::LookAndFeel::setDefaultLookAndFeel (&holder->styleSheet);

        // Fonts made before the install cached the system faces: let them find the embedded ones.
        juce::Typeface::clearTypefaceCache();
    };

    if (messageManager->isThisTheMessageThread() || messageManager->currentThreadHasLockedMessageManager())
        install();
    else
        juce::MessageManager::callAsync (install);
}

namespace StyleSheetLookups
{
const juce::Path* findIcon (LookAccess::Icon icon)
{
    auto* look = lookForLookups();
    if (look == nullptr)
        return nullptr;

    switch (icon)
    {
        case LookAccess::Icon::noEntryRed: return &look->noEntryRedIcon.getPath();
        case LookAccess::Icon::powerOff: return &look->powerOffIcon.getPath();
        case LookAccess::Icon::bolt: return &look->boltIcon.getPath();
        case LookAccess::Icon::metronome: return &look->metronomeIcon.getPath();
        case LookAccess::Icon::cycleLime: return &look->cycleLimeIcon.getPath();
    }
    return nullptr;
}

const juce::Path* findModTypeIcon (int typeId)
{
    auto* look = lookForLookups();
    if (look == nullptr)
        return nullptr;

    switch (typeId)
    {
        case 0: return &look->plusIcon.getPath();
        case 1: return &look->sineIcon.getPath();
        case 2:
        case 6: return &look->envelopeFollowerIcon.getPath();
        case 3: return &look->adsrIcon.getPath();
        case 4: return &look->barsIcon.getPath();
        case 5: return &look->powerOnIcon.getPath();
        case 7: return &look->powerOffIcon.getPath();
        case 8: return &look->speakerIcon.getPath();
        default: return nullptr;
    }
}

juce::Colour findColour (LookAccess::Colour colour)
{
    auto* sheet = lookForLookups();
    if (sheet == nullptr)
        return {};

    auto& look = *sheet;
    switch (colour)
    {
        case LookAccess::Colour::yellow: return look.findColour (StyleSheet::yellowColourId);
        case LookAccess::Colour::lightBlue: return look.findColour (StyleSheet::lightBlueColourId);
        case LookAccess::Colour::widgetFill: return look.findColour (StyleSheet::widgetFillColourId);
    }
    return {};
}
} // namespace StyleSheetLookups
