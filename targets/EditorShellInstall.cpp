// Part of each deliverable's own objects, so it is always linked: plugs the higher layers' panels into
// the editor shell before any editor opens.

#include "standalone/EditorShellHooks.h"

namespace
{
[[maybe_unused]] const bool editorShellInstalled = []
{
    installEditorShellHooks();
    return true;
}();
} // namespace
