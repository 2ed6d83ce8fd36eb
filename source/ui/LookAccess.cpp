// The look's side of core/LookAccess.h and of installStyleSheet (core/MySharedData.h): the core
// declares them, the look defines them, so the core never includes the look.

#include "core/LookAccess.h"
#include "core/MySharedData.h"
#include "ui/StyleSheet.h"

namespace
{
/** Owns the default StyleSheet until the framework shuts down, so the default look-and-feel never
    points at a deleted object. Deleted before the Desktop, which was created earlier. */
struct StyleSheetHolder : private juce::DeletedAtShutdown
{
    StyleSheetHolder() { juce::LookAndFeel::setDefaultLookAndFeel (&styleSheet); }

    ~StyleSheetHolder() override
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &styleSheet)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        instance = nullptr;
    }

    StyleSheet styleSheet;
    static inline StyleSheetHolder* instance = nullptr;
};

} // namespace

void installStyleSheet()
{
    if (MySharedData::isValidationHost())
        return;

    // The default look-and-feel belongs to the message thread; from elsewhere the install is posted.
    const auto install = []
    {
        if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr)
            return;

        if (StyleSheetHolder::instance == nullptr)
        {
            juce::Desktop::getInstance(); // exists before the holder, so the holder goes first at shut-down
            StyleSheetHolder::instance = new StyleSheetHolder();
        }
        else
        {
            // Someone replaced the default; ours is still alive, so put it back.
            juce::LookAndFeel::setDefaultLookAndFeel (&StyleSheetHolder::instance->styleSheet);
        }

        // Fonts made before the install cached the system faces: let them find the embedded ones.
        juce::Typeface::clearTypefaceCache();
    };

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return;

    if (messageManager->isThisTheMessageThread() || messageManager->currentThreadHasLockedMessageManager())
        install();
    else
        juce::MessageManager::callAsync (install);
}

namespace LookAccess
{
const juce::Path* findIcon (Icon icon)
{
    auto* look = StyleSheet::getInstalled();
    if (look == nullptr)
        return nullptr;

    switch (icon)
    {
        case Icon::noEntryRed: return &look->noEntryRedIcon.getPath();
        case Icon::powerOff:   return &look->powerOffIcon.getPath();
        case Icon::bolt:       return &look->boltIcon.getPath();
        case Icon::metronome:  return &look->metronomeIcon.getPath();
        case Icon::cycleLime:  return &look->cycleLimeIcon.getPath();
    }
    return nullptr;
}

const juce::Path* findModTypeIcon (int typeId)
{
    auto* look = StyleSheet::getInstalled();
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

juce::Colour findColour (Colour colour)
{
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    switch (colour)
    {
        case Colour::yellow: return look.findColour (StyleSheet::yellowColourId);
        case Colour::lightBlue: return look.findColour (StyleSheet::lightBlueColourId);
        case Colour::widgetFill: return look.findColour (StyleSheet::widgetFillColourId);
    }
    return {};
}
} // namespace LookAccess
