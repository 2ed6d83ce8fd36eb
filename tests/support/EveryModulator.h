#pragma once

class InternalPlugin;

/** Fills a processor's rack with one modulator of each type (after the first slot, which becomes the
    wave generator), each linked to a parameter of its own that takes it, and adds two macros: the
    rack the standalone window test and the gallery show with every modulator editor. Message thread. */
void addEveryModulator (InternalPlugin& processor);
