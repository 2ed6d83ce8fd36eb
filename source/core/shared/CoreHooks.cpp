/*
 * Holds the process's one hook table, built on first use.
 */
#include "core/shared/CoreHooks.h"

CoreHooks& CoreHooks::get()
{
    static CoreHooks hooks;
    return hooks;
}
