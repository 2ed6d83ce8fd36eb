#pragma once

#include <atomic>
#include <cstdint>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <memory>

#include "core/shared/PolledTrigger.h"

/** The value of one automatable parameter: host value, effective value in units, three alternative
    range sets (plain, musical length, pitch) with beat and pitch quantisation, units, colour and icons,
    and the modulation state the modulation engine writes each block. Shared by a parameter and its
    proxies, so they move, draw and modulate together. Knows nothing of hosts, MIDI or saving.

    Threads: the message thread changes ranges, modes, units, colours and icons; the audio thread adds
    into the block sum, writes effective values and the modulation fields, and fills the audio-rate
    arrays. Single values are atomics; the ranges are written only on the message or load/save thread, and
    the audio thread reads its own copy of them (AudioRanges). */
class ParameterValueObject : public juce::ReferenceCountedObject, public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    /** Told on the message thread about every notified value change (a change made on another thread
        arrives a moment later) and about a change its parameter made without notifying
        (notifyListenersLater). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void valueObjectChanged (ParameterValueObject& store) = 0;
    };

    /** One alternative set of ranges. */
    struct RangeSet
    {
        bool used = false;                           ///< installed by setRangeSet or a quantisation setter
        juce::NormalisableRange<float> maxRange;     ///< what the host's 0..1 spans
        juce::NormalisableRange<float> currentRange; ///< the user-restricted part of maxRange
        int baseKey = 0;                             ///< Pitch set only: pitch class 0..11 the mask is relative to
        bool keySelectable = false;                  ///< Pitch set only: the menu offers a base-key choice
        juce::String units;
        float defaultValue = 0.0f; ///< proportion 0..1 of maxRange
    };

    /** One icon slot: the path, its fill and its outline (drawn 1.75 wide). */
    struct Icon
    {
        juce::Path path;
        juce::FillType fill;
        juce::FillType strokeFill;
    };

    enum RangeSetIndex
    {
        plainSet = 0,
        beatSet = 1,
        pitchSet = 2
    };

    static constexpr int maxAudioRateSamples = 8192; ///< capacity of the audio-rate arrays
    static constexpr int modDisplayRingSize = 64;
    static constexpr int pitchModeOff = 1;

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    /** The effective value in units. Any thread. */
    float getValue() const noexcept { return effectiveValue.load (std::memory_order_relaxed); }

    /** Stores v (|v| < 1e-8 becomes 0) unless it equals the effective value; notifies the listeners
        when asked: at once on the message thread, soon after from any other thread. Any thread. */
    void setValue (float v, bool notify);

    /** The normalised value 0..1 the host sees, before the parameter's inversion. Any thread. */
    float getNormalisedHostValue() const noexcept { return normalisedHostValue.load (std::memory_order_relaxed); }
    void setNormalisedHostValue (float v) noexcept { normalisedHostValue.store (v, std::memory_order_relaxed); }

    /** The active set's maximum and current range. */
    const juce::NormalisableRange<float>& getMaxRange() const noexcept { return rangeSets[getActiveSet()].maxRange; }
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept
    {
        return rangeSets[getActiveSet()].currentRange;
    }

    /** The active set's maximum and current range as the audio thread converts through them, made where it
        is read: copies of plain ranges from atomics that every range change refreshes, since a restore
        rewrites a range while blocks set values. Each range's bounds are read together; a block beside a
        rewrite may pair the old maximum range with the new current one, as it would either whole. A range
        with conversion functions (a frequency's) is read in place: its functions cannot be copied without
        allocating, and its bounds are fixed. Any thread; allocates nothing. */
    class AudioRanges
    {
    public:
        explicit AudioRanges (const ParameterValueObject& store) noexcept;
        const juce::NormalisableRange<float>& getMaxRange() const noexcept { return *maxRange; }
        const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return *currentRange; }

    private:
        juce::NormalisableRange<float> maxCopy, currentCopy;
        const juce::NormalisableRange<float>* maxRange = &maxCopy;
        const juce::NormalisableRange<float>* currentRange = &currentCopy;
        JUCE_DECLARE_NON_COPYABLE (AudioRanges)
    };
    /** Refreshes the audio thread's copy after ranges were written through getRangeSet. */
    void publishRanges() noexcept;

    /** Start and end of both ranges of the active set (conversion functions and skew stay). Message thread. */
    void setMaxRange (float start, float end);
    /** Start and end of the active current range. Message thread. */
    void setCurrentRange (float start, float end);
    /** Skew of the active maximum range. Message thread. */
    void setSkew (float skew);
    /** Symmetric skew off and the skew that puts centre at the middle; ignored unless centre lies inside. */
    void setSkewForCentre (float centre);
    /** The active current range becomes the whole maximum range (conversion functions included). */
    void resetCurrentRange();

    /** Installs a range set: 0 plain, 1 Beat (units "meas"), 2 Pitch (units "semis", base key and key
        choice stored). Other numbers are ignored. Message thread. */
    void setRangeSet (int set, juce::NormalisableRange<float> range, int baseKey = 0, bool keySelectable = false);
    /** Copies all three range sets. Message thread. */
    void copyRangesFrom (const ParameterValueObject& other);

    /** Read access to a range set (0 plain, 1 Beat, 2 Pitch; others read the plain set). */
    const RangeSet& getRangeSet (int set) const noexcept
    {
        return rangeSets[juce::isPositiveAndBelow (set, 3) ? set : 0];
    }
    RangeSet& getRangeSet (int set) noexcept { return rangeSets[juce::isPositiveAndBelow (set, 3) ? set : 0]; }
    /** Which set the value lives in: 0 plain, 1 Beat, 2 Pitch. */
    int getActiveSet() const noexcept { return activeSet.load (std::memory_order_relaxed); }
    /** Makes a set active (0..2; others ignored). Used when a state is loaded. Message or load/save thread. */
    void setActiveSet (int set) noexcept;

    /** The default as a proportion of the maximum range: of the Beat set while a beat mode is on, of the plain
        set while pitch quantisation is off, else of the Pitch set. */
    float getDefaultValue() const noexcept;
    /** Stores the default into the set getDefaultValue reads; a value in units becomes its linear proportion. */
    void setDefaultValue (float v, bool isNormalised);

    //==============================================================================
    const juce::String& getUnits() const noexcept { return units; }
    /** Sets the shown units and the plain set's units. Message thread. */
    void setUnits (const juce::String& text);

    /** Colour becomes c; the on outline becomes c, the off outline c (sameShade) or c at a third of its alpha. */
    void setColour (juce::Colour c, bool sameShade = false);
    /** The colour with alpha 1. */
    juce::Colour getColour() const noexcept { return colour.withAlpha (1.0f); }
    /** The colour as stored (a store never given one holds transparent white). */
    juce::Colour getStoredColour() const noexcept { return colour; }

    /** The icon drawn while the parameter is off. */
    void setOffIcon (const juce::Path& path) { mainIcon.path = path; }
    /** The icon drawn while the parameter is on (a button keeps the off icon while this is empty). */
    void setOnIcon (const juce::Path& path) { onIcon.path = path; }

    //==============================================================================
    /** Beat quantisation: 6 and 9 only mark the value integer; 1..5 make the Beat set active; 0 returns to
        the plain set. Unknown modes act as 0. Re-clamps the value. Message or load/save thread. */
    void setBeatQuantisation (int mode);
    /** Pitch quantisation: 1 (or a mask without pitch classes) returns to the plain set; other masks (12 bits)
        make the Pitch set active. Re-clamps the value. Message or load/save thread. */
    void setPitchQuantisation (int mask);
    /** The Pitch set's base key, clamped to 0..11. */
    void setBaseKey (int key);

    int getBeatMode() const noexcept { return beatMode.load (std::memory_order_relaxed); }
    int getPitchMode() const noexcept { return pitchMode.load (std::memory_order_relaxed); }
    bool isInteger() const noexcept { return integer.load (std::memory_order_relaxed); }
    void setInteger (bool shouldBeInteger) noexcept { integer.store (shouldBeInteger, std::memory_order_relaxed); }

    /** Quantises a value in units by the current beat mode or, failing that, the pitch mask. Any thread. */
    float quantise (float v) const noexcept;
    /** Beat quantisation of a value in measures by the given mode (1 passes it through). */
    static double quantiseBeatValue (double v, int mode) noexcept;
    /** Pitch quantisation of a value in semitones: snaps up to the next pitch class the 12-bit mask allows,
        relative to the base key. Masks of 1 or below leave v unchanged. */
    static float quantisePitchValue (float v, int mask, int baseKey) noexcept;

    //==============================================================================
    bool hasModLinks() const noexcept { return linkCount.load (std::memory_order_relaxed) > 0; }

    /** Sets the gesture flag. Any thread; the juce::Value follows on the message thread. */
    void beginGesture() { setGestureFlag (true); }
    /** Clears the gesture flag. Any thread. */
    void endGesture() { setGestureFlag (false); }
    /** The gesture flag as last set, on any thread. */
    bool isInGesture() const noexcept { return gestureActive.load (std::memory_order_acquire); }
    void setGestureFlag (bool on);

    /** A listener is added once; null is ignored. Any thread but the audio thread (a parameter may be
        built or dropped by the load/save thread); listeners are only ever called on the message thread. */
    void addListener (Listener* l);
    void removeListener (Listener* l);

    //==============================================================================
    /** Readies the audio-rate buffer for n samples (at most its capacity): zeroes its first n samples and
        clears the rendered and data-present flags. Allocates only when the arrays do not exist yet. */
    void prepareAudioRateBuffer (int numSamples);
    /** Makes both audio-rate arrays now, so the audio thread never has to. Message thread. */
    void allocateAudioRateArrays();
    /** Turns the audio-rate buffer into per-sample values in units (at most the capacity). Audio thread. */
    void renderAudioRateValues (int numSamples);
    /** Clears the audio-rate buffers, the display ring and the block extremes. Audio thread (or while no
        audio runs). */
    void resetModulation();
    /** From another thread (a restore): the audio-rate values stop counting at once, and the audio thread
        clears the rest at its next block (takeModulationReset), so no thread writes what it reads. */
    void requestModulationReset() noexcept;
    /** True once after requestModulationReset. Audio thread. */
    bool takeModulationReset() noexcept { return modulationResetRequested.exchange (false, std::memory_order_acquire); }
    /** The published amount becomes 0. */
    void clearModulationBuffer();
    /** Publishes the modulation offset for the editors. Audio thread. */
    void publishModulation();

    /** The audio-rate buffer (normalised modulation per sample), or null. Holds maxAudioRateSamples. */
    float* getAudioRateBuffer() noexcept { return audioRateBuffer.get(); }
    /** The per-sample values in units, or null; valid only while isRendered(). */
    const float* getAudioRateValues() const noexcept { return audioRateValues.get(); }
    bool isRendered() const noexcept { return rendered.load (std::memory_order_acquire); }

    void handleAsyncUpdate() override;
    /** The listeners hear of the value on the message thread. Any thread, the audio thread included (it
        posts nothing there). */
    void notifyListenersLater() noexcept { listenersDue.trigger(); }

    //==============================================================================
    // Drawing state that widgets read directly.
    Icon mainIcon; ///< off icon; fill transparent black, outline white at construction
    Icon onIcon;   ///< on icon
    juce::Colour colour { 0x00ffffff };

    // Modulation state.
    std::atomic<float> modulationOffset { 0.0f }; ///< this block's modulation, normalised
    std::atomic<float> publishedAmount { 0.0f };  ///< modulation offset as last published
    std::atomic<float> blockSum { 0.0f };         ///< running block's modulation contributions, normalised
    /** Adds a link's contribution to the block sum. Audio thread (the only writer). */
    void addToBlockSum (float amount) noexcept
    {
        blockSum.store (blockSum.load (std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }
    /** Returns the block sum and zeroes it. Audio thread. */
    float takeBlockSum() noexcept { return blockSum.exchange (0.0f, std::memory_order_relaxed); }
    std::atomic<int> linkCount { 0 };
    bool audioRateCapable = false;            ///< accepts audio-rate modulation
    std::atomic<bool> dataPresent { false };  ///< the audio modulator wrote the buffer this block
    std::atomic<float> blockModHigh { 0.0f }; ///< extremes of this block's audio-rate modulation
    std::atomic<float> blockModLow { 0.0f };
    juce::Colour modColour { 0xffffff00 };
    float modDisplayRing[modDisplayRingSize] = {};
    std::atomic<int> modDisplayWriteIndex { 0 };

    // Modulation engine bookkeeping, audio thread only: the last master block (counter) whose commit
    // or audio-rate pass modulated this store; 0 when nothing modulates it.
    juce::uint32 lastCommittedBlock = 0;
    juce::uint32 lastAudioRateBlock = 0;

    std::atomic<bool> equalValueSeen { false }; ///< set the first time an equal host value is applied
    std::atomic<bool> recording { false };      ///< a step sequencer records this parameter
    bool debugMark = false;

    juce::Value gestureFlag { juce::var (false) };
    /** Whether the control is usable, for widgets to listen to; message thread only. Other threads read
        and set it through isEnabledFlagSet and setEnabledFlag. */
    juce::Value enabledFlag { juce::var (true) };

    /** The enabled flag, from any thread. */
    bool isEnabledFlagSet() const noexcept { return enabledState.load (std::memory_order_acquire); }
    /** Sets the enabled flag from any thread; the Value follows on the message thread (posted from others). */
    void setEnabledFlag (bool on);

private:
    void setUnitsOnly (const juce::String& text);
    void reclamp();
    void notifyListeners();
    static float sanitiseValue (float v) noexcept { return std::abs (v) < 1.0e-8f ? 0.0f : v; }

    juce::String units;
    std::atomic<int> beatMode { 0 };
    std::atomic<int> pitchMode { pitchModeOff };
    std::atomic<bool> integer { false };
    std::atomic<bool> enabledState { true };
    std::atomic<float> normalisedHostValue { 0.0f };
    std::atomic<float> effectiveValue { 0.0f };
    std::atomic<bool> gestureActive { false };

    std::unique_ptr<float[]> audioRateBuffer;
    std::unique_ptr<float[]> audioRateValues;
    std::atomic<bool> rendered { false };
    std::atomic<bool> modulationResetRequested { false };

    RangeSet rangeSets[3];
    std::atomic<int> activeSet { plainSet };

    /** One range as the audio thread reads it; start and end share a word. */
    struct PublishedRange
    {
        std::atomic<std::uint64_t> bounds { 0 };
        std::atomic<float> interval { 0.0f };
        std::atomic<float> skew { 1.0f };
        std::atomic<bool> symmetricSkew { false };
        std::atomic<bool> hasFunctions { false }; ///< read in place (AudioRanges)

        void store (const juce::NormalisableRange<float>& range) noexcept;
        /** The installed range itself when it has conversion functions, else copy filled from the atomics. */
        const juce::NormalisableRange<float>* load (const juce::NormalisableRange<float>& installed,
                                                    juce::NormalisableRange<float>& copy) const noexcept;
    };
    PublishedRange publishedMax[3], publishedCurrent[3];

    // Locked for the rare add or remove off the message thread; the audio thread never touches it.
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    PolledTrigger listenersDue { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
