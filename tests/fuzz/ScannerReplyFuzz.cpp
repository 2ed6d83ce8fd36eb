// A plug-in scanner worker's reply, as the scanner reads it: the XML text of a "LIST" element with one
// "PLUGIN" element per type. Text that is not valid UTF-8 is refused before it is parsed; every type the
// scanner takes writes and reads back as itself.

#include "FuzzSupport.h"

#include "core/shared/ShortestUtf8.h"
#include "standalone/CustomPluginScanner.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto message = fuzz::blockOf (data, size);
    const auto reply = CustomPluginScanner::readReply (message);

    const auto* text = reinterpret_cast<const char*> (data);
    if (size == 0 || ! isShortestUtf8 (text, size) || std::memchr (text, 0, size) != nullptr)
        fuzz::require (reply == nullptr, "a reply that is not UTF-8 text is refused");
    if (reply == nullptr)
        return 0;
    fuzz::require (reply->hasTagName ("LIST"), "only a LIST is taken");

    juce::OwnedArray<juce::PluginDescription> types;
    CustomPluginScanner::readTypes (*reply, types);
    for (auto* type : types)
    {
        const auto xml = type->createXml();
        juce::PluginDescription again;
        fuzz::require (xml != nullptr && again.loadFromXml (*xml), "a type taken writes as XML");
        fuzz::require (again.createXml()->isEquivalentTo (xml.get(), false), "a type taken reads back as itself");
    }
    return 0;
}
