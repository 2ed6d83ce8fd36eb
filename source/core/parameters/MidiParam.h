#pragma once

#include <atomic>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

#include "core/shared/MessageThreadCall.h"
#include "core/parameters/MidiLearner.h"
#include "core/parameters/ParameterValueObject.h"

/** The one parameter class of the system: a framework ranged parameter, a MIDI and key learner and a
    listener of its value store. It turns a normalised value from the host, a widget, MIDI or a key into
    the effective value the processing code reads (getCurrentValue), applying inversion, the maximum
    range, quantisation, integer rounding, the block's modulation and the user's current range. It owns
    the host gesture protocol, its child in saved states and its per-plug-in settings.

    A proxy (made from another parameter) shares that parameter's store; learning on either end belongs
    to the host-registered parameter (the master link), and changes made through an unregistered
    parameter reach the host through it.

    Threads: getCurrentValue, setModulationOffset and setValueFromMidi run on the audio thread, the host's
    setValue on the host's threads; everything else on the message thread (state loading also on the
    load/save thread). Host gestures are sent from the message thread only: gestures begun or ended on
    other threads are posted there. The state tree is written on the message thread; a change made on
    another thread marks it stale and it is refreshed from the store there. */
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    /** A plain parameter with its own store; range becomes the plain set's maximum and current range. */
    MidiParam (const juce::String& name, juce::NormalisableRange<float> range);
    /** A proxy sharing source's store; an empty name takes the source's ID ("invalid" when that is empty). */
    MidiParam (const juce::String& name, MidiParam& source);
    /** A proxy named by the source's ID. */
    explicit MidiParam (MidiParam& source);
    ~MidiParam() override;

    enum MidiMode
    {
        continuousMode = 0,
        toggleMode = 1,
        momentaryMode = 2
    };

    //==============================================================================
    /** The central setter for widgets, MIDI, keys, state loading and the host: normalised 0..1 in the host's
        view (inverted for an inverted parameter). The timestamp is accepted and unused. */
    void setNormalisedValue (float normalised, bool notifyHost, juce::int64 timestamp = 0);
    /** Sets the value from a value in units, telling the host unless notifyHost is false. */
    void setCurrentValue (float valueInUnits, bool notifyHost = true);
    /** The effective value in units; 0 without a store. Audio thread: a plain atomic read. */
    float getCurrentValue() const noexcept { return valueObject != nullptr ? valueObject->getValue() : 0.0f; }
    /** The effective value mapped to 0..1 through the maximum range. */
    float getCurrentValueNormalised() const;
    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }
    juce::String getUnits() const;
    float getModulationAmount() const noexcept;
    bool isModulated() const noexcept;
    /** This block's modulation sum, normalised. Audio thread. */
    void setModulationOffset (float offset) noexcept;
    /** p clamped to 0..1 and raised to the maximum range's skew: a linear proportion of the range as a
        normalised value. */
    float skewProportion (float proportion) const;

    //==============================================================================
    void setMaxRange (float start, float end);
    /** Restricts the current range (widening the maximum range when it is still 0..1 or too small) and
        keeps the value inside it. */
    void setRange (float start, float end);
    /** Sets the maximum range's skew and applies the host value again. */
    void setSkew (float skew);
    /** Skews the maximum range so centre sits at its middle and applies the host value again. */
    void setSkewForCentre (float centre);
    /** Sets the units unless unchanged, or "meas" on a parameter without a Beat set. */
    void setUnits (const juce::String& text);
    void setDefaultValue (float value, bool isNormalised);
    void setBeatQuantisation (int mode);
    void setPitchQuantisation (int mask);
    void setBaseKey (int key);
    void setRangeSet (int set, juce::NormalisableRange<float> range, int baseKey = 0, bool keySelectable = false);
    juce::NormalisableRange<float> getMaxRange() const;
    juce::NormalisableRange<float> getCurrentRange() const;

    //==============================================================================
    /** Starts a user or MIDI gesture: the store's gesture flag, and the host's begin when host-indexed. Any thread. */
    void beginGesture();
    /** Ends the gesture started by beginGesture. Any thread. */
    void endGesture();
    bool isInGesture() const noexcept;
    bool isEnabled() const;
    /** Sets the store's enabled flag; a change sends a change message. Posted when called off the message thread. */
    void setEnabled (bool shouldBeEnabled);

    /** While clear, gestures reach the host only after the value has rested 100 ms (a host that mishandles
        direct gestures clears it). Process-wide; set at start. Any thread. */
    static void setGestureGate (bool isSet) noexcept;
    static bool isGestureGateSet() noexcept;

    //==============================================================================
    /** Applies a trigger's value 0..1 by the MIDI mode, as one complete gesture. Audio thread. */
    void setValueFromMidi (float value) override;
    /** The host value times 127. */
    int getMidiValue() const override;
    /** Maps the key while key learning, otherwise drives the value when it is the mapped key. Returns whether
        the key was used. Message thread. */
    bool handleKeyPress (const juce::KeyPress& key, bool isDown);

    bool hasMappings() const override;
    bool isKeyLearning() const override;
    void setKeyLearning (bool shouldLearn) override;
    juce::KeyPress getMappedKey() const override;
    void setMappedKey (const juce::KeyPress& key) override;
    juce::Array<MapEntry> getMidiMappings() const override;
    void addMidiMapping (const MapEntry& entry) override;
    void clearMappings() override;

    //==============================================================================
    /** Takes the source's display suffix, name (when asked) and store; without a source a new store. */
    void copyFrom (MidiParam* source, bool copyName);
    /** Shares another store (listeners move with it) and refreshes the master link. */
    void setValueObject (ParameterValueObject::Ptr newStore);
    /** Points the master link at the host-registered parameter that shares the store, when this one is not registered.
     */
    void updateMasterLink();
    MidiParam* getMaster() const noexcept { return masterLink.get(); }
    /** True when a live master processor holds this very parameter in its array. */
    bool isRegistered() const;
    /** Sets the learner's ID from the text (letters, digits and "_" kept); names the parameter when it has no name. */
    void setParameterID (const juce::String& text);
    /** The glow colour of the root of the master links. */
    juce::Colour getGlowColour() const;

    //==============================================================================
    /** Writes the parameter's child (named by its ID) into the parent. Message or load/save thread. */
    void saveState (juce::ValueTree& parent);
    /** Restores ranges, modes, units and value from the parent's child. Message or load/save thread. */
    void loadState (const juce::ValueTree& parent);
    /** Writes "inverted" (and, for settings kinds 1 and 2, the state) into the settings. */
    void saveSettings (juce::ValueTree& settingsTree);
    /** Reads the learn data, "inverted" and (kinds 1 and 2) the state from the settings. */
    void loadSettings (const juce::ValueTree& settingsTree);
    /** Writes the host value into the parameter state tree if a change off the message thread left it stale.
        Message thread (the parameter does it itself when its change message arrives). */
    void refreshStateTree();
    juce::ValueTree getStateTree() const
    {
        const juce::ScopedLock sl (paramStateLock);
        return paramState;
    }

    //==============================================================================
    // juce::AudioProcessorParameter
    float getValue() const override;
    /** The host's value. A stepped parameter takes the nearest step, and a value between two steps is
        reported back to the host as that step from the message thread (a host keeps its own copy of
        what it set, and would otherwise read the raw value until a restore replaced it with the step). */
    void setValue (float newValue) override;
    /** The default as the host sees it: the normalised form (skew and inversion applied) of the value a
        new instance starts with. */
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isMetaParameter() const override;
    juce::String getCurrentValueAsText() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    void valueObjectChanged (ParameterValueObject& store) override;
    void valueChanged (juce::Value& value) override;
    void timerCallback() override;

    //==============================================================================
    bool meta = false;         ///< reported as a meta parameter; not restored from a state
    juce::StringArray choices; ///< texts for the value's whole numbers
    bool showNumber = false;   ///< the value label shows the number instead of the choice text
    bool& choicesAreValues = showNumber;
    juce::Colour glowColour { 0xffffffff };
    bool perSampleModulation = false; ///< keep the block's modulation sum as the store's modulation offset
    /** Where the parameter's state is kept; code sets it, no file carries it. */
    enum class SettingsKind
    {
        processorNode = 0,    ///< in the processor node of states and presets
        settings = 1,         ///< in the per-plug-in settings (also read from a host session)
        settingsValueOnly = 2 ///< as settings, but only the value is restored
    };
    SettingsKind settingsKind = SettingsKind::processorNode;
    juce::String displaySuffix; ///< appended to and parsed from the value label (":1" for a ratio)
    juce::String& prefixText = displaySuffix;
    bool offTint = false; ///< buttons draw the off state with a turned hue
    bool& highlightWhenOff = offTint;
    int midiMode = continuousMode; ///< how triggers and keys drive the value
    /** Called after every applied change, on the message thread: at once when the change is made there,
        else posted (it then runs once for the changes made before it runs). */
    std::function<void()> onChange;

    /** Told of each value the host or a learned controller sets, on the thread that sets it (the audio
        thread among them) and before the value is in place: a restore that finishes meanwhile then puts
        back the newest of them, not one the host heard of earlier. Takes no lock and allocates nothing. */
    class ValueRecorder
    {
    public:
        virtual ~ValueRecorder() = default;
        /** hostValue: normalised as the host sees the parameter at parameterIndex. */
        virtual void recordValue (int parameterIndex, float hostValue) noexcept = 0;
    };
    void setValueRecorder (ValueRecorder* recorder) noexcept { valueRecorder.store (recorder); }

private:
    class HostGesturePoster : public juce::AsyncUpdater
    {
    public:
        explicit HostGesturePoster (MidiParam& o) : owner (o) {}
        void handleAsyncUpdate() override { owner.flushHostGesture(); }

    private:
        MidiParam& owner;
    };

    class ChangeHandlerPoster : public juce::AsyncUpdater
    {
    public:
        explicit ChangeHandlerPoster (MidiParam& o) : owner (o) {}
        void handleAsyncUpdate() override
        {
            if (owner.onChange)
                owner.onChange();
        }

    private:
        MidiParam& owner;
    };

    class StateTreeRefresher : public juce::ChangeListener
    {
    public:
        explicit StateTreeRefresher (MidiParam& o) : owner (o) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { owner.refreshStateTree(); }

    private:
        MidiParam& owner;
    };

    static juce::String proxyIdFor (const juce::String& name, const MidiParam& source);
    void initialise();
    void listenToOwnChanges();
    /** recordAsOutside: a value the host or a learned controller set, told to the recorders first. */
    void applyValueFlow (float v, bool notifyHost, bool force, bool recordAsOutside = false);
    void recordOutsideValue (float storeValue) noexcept;
    void writeStateValue();
    float roundIfInteger (float v) const noexcept;
    MidiParam* learnTarget() const noexcept;
    void refreshMasterLinkIfStale();
    void requestHostGestures (bool starting);
    void requestHostGesture (bool starting);
    /** Has the host told of the value from the message thread, with the gestures. Any thread. */
    void requestHostValue();
    void flushHostGesture();
    void listenTo (ParameterValueObject* store, bool shouldListen);

    std::atomic<ValueRecorder*> valueRecorder { nullptr };
    juce::ValueTree paramState { "paramState" };
    juce::CriticalSection paramStateLock; ///< paramState is replaced by restores on load/save threads
    ParameterValueObject::Ptr valueObject;
    std::atomic<double> lastChangeTimeMs { -1.0 }; // millisecond counter at the last setNormalisedValue
    juce::WeakReference<MidiParam> masterLink;
    int masterLinkGeneration = -1;
    std::atomic<bool> stateTreeStale { false };

    // Host gesture state: what the gesture owner asked for (any thread) and what the host was told
    // (message thread only), so the host never sees an end without a begin or two begins.
    std::atomic<bool> hostBeginRequested { false };
    std::atomic<bool> hostWantOpen { false };
    std::atomic<bool> hostValueDue { false }; ///< a value set on another thread is still to reach the host
    bool hostGestureOpen = false;
    HostGesturePoster hostGesturePoster { *this };
    ChangeHandlerPoster changeHandlerPoster { *this };
    // What the posters do, asked for from the audio thread too (which posts nothing).
    PolledTrigger hostGestureTrigger { hostGesturePoster }, changeHandlerTrigger { changeHandlerPoster };
    StateTreeRefresher stateTreeRefresher { *this };
    /** The refresher's registration when the parameter is built off the message thread. */
    MessageThreadCall ownChangesRegistration;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
