#pragma once

/*  The AAX entry points of "Fervane 5.aaxplugin", as a small interface of our own: the AAX SDK is not
    available on this platform, so the deliverable exports the entry names an AAX host looks for, with plain C
    types that a host-side stand-in (the tests) drives. What crosses it is what the host and the plug-in
    exchange: the effect's description (identifier, category, stem formats, bypass, MIDI input node), then
    instances that are prepared, processed, bypassed, parameterised and saved or restored as chunks.

    Threads: everything but AaxInstanceFunctions::process runs on the host's main thread, which also pumps the
    plug-in's own message loop through `idle`. process runs on the host's audio thread.
*/

#include <stdint.h>

extern "C"
{
    typedef int32_t AaxResult;

    enum
    {
        aaxOk = 0,
        aaxFailed = -1,
        aaxNoSuchComponent = -2,
        aaxNoSuchClass = -3,
        aaxBufferTooSmall = -4,
        aaxNotStarted = -5,
        aaxInstancesAlive = -6
    };

    /** Plug-in categories as the host groups them (bits). */
    enum
    {
        aaxCategoryEq = 1 << 0,
        aaxCategoryDynamics = 1 << 1,
        aaxCategoryHarmonic = 1 << 6
    };

    /** One accepted input/output channel-count pair. */
    struct AaxStemPair
    {
        int32_t inputChannels;
        int32_t outputChannels;
    };

    /** What the plug-in tells the host about its one effect. Strings are NUL-terminated UTF-8. */
    struct AaxEffectDescription
    {
        char effectId[128];
        char name[64];
        char manufacturer[64];
        char version[16];
        uint32_t manufacturerCode;
        uint32_t productCode;
        uint32_t categories;
        int32_t numStemPairs;
        AaxStemPair stemPairs[8];
        int32_t supportsBypass;
        char midiInputNodeName[64];
    };

    typedef struct AaxInstance AaxInstance;

    /** The class factory of the effect: what the host calls on an instance. */
    struct AaxInstanceFunctions
    {
        AaxInstance* (*create)();
        void (*destroy) (AaxInstance*);
        /** Main thread: prepares for a rate (Hz), the longest block (samples) and a stem pair. */
        AaxResult (*prepare) (AaxInstance*, double sampleRate, int32_t maxBlockSamples, int32_t inputChannels,
                              int32_t outputChannels);
        /** Audio thread: processes numChannels in-place channels of numSamples; bypassed passes them through the
        plug-in's own bypass. */
        void (*process) (AaxInstance*, float* const* channels, int32_t numChannels, int32_t numSamples,
                         int32_t bypassed);
        /** Plug-in delay compensation in samples at the host rate. */
        int32_t (*getLatencySamples) (AaxInstance*);

        int32_t (*getNumParameters) (AaxInstance*);
        /** Writes the parameter's ID into dest (NUL-terminated, cut to size). */
        AaxResult (*getParameterId) (AaxInstance*, int32_t index, char* dest, int32_t size);
        float (*getParameter) (AaxInstance*, int32_t index);
        /** Sets a normalised value (0..1, clamped) as a host automation would, with its gesture. */
        AaxResult (*setParameter) (AaxInstance*, int32_t index, float normalisedValue);

        /** The chunk (the plug-in's state blob): its size, then a copy into dest of at least that size. */
        int32_t (*getChunkSize) (AaxInstance*);
        AaxResult (*getChunk) (AaxInstance*, void* dest, int32_t size);
        AaxResult (*setChunk) (AaxInstance*, const void* data, int32_t size);

        /** Main thread: lets the plug-in's message loop run for up to the given time. */
        void (*idle) (int32_t milliseconds);
    };

    /** Fills in the effect's description. */
    AaxResult ACFRegisterPlugin (void* host, AaxEffectDescription* description);
    /** Fills in the description of component index (0 is the effect; there is no other). */
    AaxResult ACFRegisterComponent (void* host, uint32_t index, AaxEffectDescription* description);
    /** Fills in the class factory of the class named by effectId. */
    AaxResult ACFGetClassFactory (void* host, const char* effectId, AaxInstanceFunctions* functions);
    /** aaxOk when no instance is alive. */
    AaxResult ACFCanUnloadNow (void* host);
    /** Starts the plug-in's framework on the calling (main) thread; once per load. */
    AaxResult ACFStartup (void* host);
    /** Stops it again; fails while instances are alive. */
    AaxResult ACFShutdown (void* host);
    /** The interface's version. */
    AaxResult ACFGetSDKVersion (uint64_t* version);
}
