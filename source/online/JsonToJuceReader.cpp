#include "online/JsonToJuceReader.h"

bool JsonToJuceReader::parse (const juce::String& json, juce::ValueTree newTarget)
{
    target = newTarget;
    parsedValue = juce::var();
    if (juce::JSON::parse (json, parsedValue).failed())
        return false;
    convertVar (parsedValue, target, 0);
    return true;
}

bool JsonToJuceReader::convertVar (const juce::var& value, juce::ValueTree& parent, int depth)
{
    if (value.isArray())
        return convertArray (value, parent, depth);

    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    // Consumers rely on the reversed key order the service's readers have always produced.
    const auto properties = object->getProperties();
    for (int i = properties.size(); --i >= 0;)
    {
        const auto key = properties.getName (i);
        const auto& child = properties.getValueAt (i);
        if (child.isArray())
        {
            juce::ValueTree sub (key);
            parent.appendChild (sub, nullptr);
            convertArray (child, sub, depth + 1);
        }
        else if (child.getDynamicObject() != nullptr)
        {
            juce::ValueTree sub (key);
            parent.appendChild (sub, nullptr);
            convertVar (child, sub, depth + 1);
        }
        else
        {
            parent.setProperty (key, child, nullptr);
        }
    }
    return true;
}

bool JsonToJuceReader::convertArray (const juce::var& array, juce::ValueTree& parent, int depth)
{
    const auto* elements = array.getArray();
    if (elements == nullptr)
        return true;

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);
        if (element.isArray() || element.getDynamicObject() != nullptr)
        {
            juce::ValueTree sub ("object");
            parent.appendChild (sub, nullptr);
            convertVar (element, sub, depth + 1);
        }
        else
        {
            parent.setProperty (juce::Identifier (juce::String (i)), element.toString(), nullptr);
        }
    }
    return true;
}
