#pragma once

#include <vector>

#include "ui/StyleSheet.h"

/** One icon of StyleSheet: its member index, name, member and the box its drawing spans. */
struct IconEntry
{
    int index;
    const char* name;
    juce::DrawablePath StyleSheet::*member;
    juce::Rectangle<float> box;
};

/** Every icon of StyleSheet in member order, for tests and the gallery's contact sheet. */
const std::vector<IconEntry>& getIconTable();
