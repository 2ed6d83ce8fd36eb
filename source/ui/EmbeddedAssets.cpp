/*
 * Looks up the files compiled into the program through the generated BinaryData tables; getData
 * copies the bytes that getBytes only points to.
 */
#include "ui/EmbeddedAssets.h"

#include <BinaryData.h>

namespace EmbeddedAssets
{
const char* getBytes (const char* resourceName, int& sizeInBytes)
{
    sizeInBytes = 0;
    const auto* bytes = BinaryData::getNamedResource (resourceName, sizeInBytes);
    // A missing name leaves a size of 0 beside the null pointer, whatever the lookup wrote there.
    if (bytes == nullptr)
        sizeInBytes = 0;
    return bytes;
}

juce::MemoryBlock getData (const char* resourceName)
{
    int size = 0;
    const auto* bytes = getBytes (resourceName, size);
    return bytes != nullptr ? juce::MemoryBlock (bytes, (size_t) size) : juce::MemoryBlock();
}

juce::String getFileName (const char* resourceName)
{
    if (const auto* name = BinaryData::getNamedResourceOriginalFilename (resourceName))
        return name;
    return {};
}

juce::StringArray getResourceNames()
{
    juce::StringArray names;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        names.add (BinaryData::namedResourceList[i]);
    return names;
}
} // namespace EmbeddedAssets
