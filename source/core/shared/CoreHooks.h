#pragma once

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/shared/LookAccess.h"

class AutoMod;
class InternalPlugin;
class LibraryManager;

// Upward hook CoreHooks: set only in ui/UiHooks.cpp, editors/EditorHooks.cpp, standalone/UpwardHooks.cpp, core/presets/PresetHooks.cpp

/** What the core asks of the layers above it, and the shared data of the core's rooms above it: editors
    and panels, the windows a processor's destructor closes, toasts, the plug-in scanner and list window,
    the look, and the content library. The core declares the table and calls through it; the higher
    layers and rooms fill it in their install functions, which installUpwardHooks
    (standalone/UpwardHooks.h) calls once, explicitly: each deliverable from its createPluginFilter
    (targets/PluginEntry.cpp), the test and tool programs from their main. An unset hook makes nothing
    and does nothing. Set before the shared data or the first processor is made, then only read. */
struct CoreHooks
{
    /** The content library that the shared data owns, with its deleter (the presets room makes and
        deletes it, so the shared data holds it through a forward declaration). Unset, the shared data
        has no library and logs so. Called once per shared data, from its constructor. */
    using LibraryPtr = std::unique_ptr<LibraryManager, void (*) (LibraryManager*)>;
    std::function<LibraryPtr()> createLibrary;

    /** The processor's editor (the editor shell around its panel). */
    std::function<juce::AudioProcessorEditor*(InternalPlugin&)> createEditor;
    /** The processor's own panel, or null for a processor shown only inside other panels. */
    std::function<juce::Component*(InternalPlugin&)> createPanel;
    /** A modulator's editor, or null for a type without one. */
    std::function<juce::Component*(AutoMod&)> createModEditor;

    /** Deletes the windows bound to the processor; for the master, also takes every other floating
        window off the desktop for good. Message thread. */
    std::function<void (const InternalPlugin*)> closeFloatingWindows;
    /** Closes the windows of the plug-ins the master hosts. Message thread. */
    std::function<void()> closeHostedPluginWindows;

    /** Shows a toast (the shared data's receiver of toast texts). */
    std::function<void (const juce::String&)> showToast;
    /** The shared data's plug-in scanner (null: the framework scans in process). */
    std::function<std::unique_ptr<juce::KnownPluginList::CustomScanner>()> createPluginScanner;
    /** Opens the "Available Plugins" window. Message thread. */
    std::function<void()> openPluginListWindow;

    /** The look's side of installStyleSheet and of LookAccess (core/shared/LookAccess.h). */
    std::function<void()> installLook;
    std::function<const juce::Path*(LookAccess::Icon)> findIcon;
    std::function<const juce::Path*(int typeId)> findModTypeIcon;
    std::function<juce::Colour (LookAccess::Colour)> findColour;

    /** The process-wide table. */
    static CoreHooks& get();
};
