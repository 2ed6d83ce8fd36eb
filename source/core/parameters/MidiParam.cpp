#include "core/parameters/MidiParam.h"
#include "core/parameters/ParameterText.h"

#include "core/shared/DisplayMessage.h"
#include "core/shared/MessageThreadCheck.h"
#include "core/parameters/ObjectWithParamArray.h"

#include <cmath>
#include <utility>

namespace
{
std::atomic<bool> gestureGate { true };

const juce::Identifier valueId ("value");
const juce::Identifier invertedId ("inverted");
const juce::Identifier automatorId ("Automator");
const juce::Identifier unitsId ("units");
const juce::Identifier beatModeId ("QIndex");
const juce::Identifier pitchModeId ("pitch_QIndex");
const juce::Identifier plainCurrentMinId ("UnQ_Prop_CurrentRange_min");
const juce::Identifier plainCurrentMaxId ("UnQ_Prop_CurrentRange_max");
const juce::Identifier plainMaxMinId ("UnQ_Prop_MaxRange_min");
const juce::Identifier plainMaxMaxId ("UnQ_Prop_MaxRange_max");
const juce::Identifier beatCurrentMinId ("Beat_Prop_CurrentRange_min");
const juce::Identifier beatCurrentMaxId ("Beat_Prop_CurrentRange_max");
const juce::Identifier pitchCurrentMinId ("Pitch_Prop_CurrentRange_min");
const juce::Identifier pitchCurrentMaxId ("Pitch_Prop_CurrentRange_max");

constexpr int gestureEndPollMs = 10;
constexpr double gestureEndQuietMs = 100.0;

bool isQuitting()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->hasStopMessageBeenSent();
}

/** Sets a range's bounds, writing only a bound that changes: a host may read the range on its own
    thread, and settings re-applied with the same values must not race with it. */
void setBounds (juce::NormalisableRange<float>& range, float start, float end)
{
    if (range.start != start)
        range.start = start;
    if (range.end != end)
        range.end = end;
}

/** Reads a stored range start and end; a pair that is not finite or whose end is not above its start is
    outside input we do not trust, and leaves the range as it was. */
void readRange (const juce::ValueTree& node, const juce::Identifier& minId, const juce::Identifier& maxId,
                juce::NormalisableRange<float>& range)
{
    const auto start = (float) (double) node.getProperty (minId, (double) range.start);
    const auto end = (float) (double) node.getProperty (maxId, (double) range.end);

    if (std::isfinite (start) && std::isfinite (end) && end > start)
        setBounds (range, start, end);
}

/** Reads a stored current range, kept inside the maximum range; an empty or untrusted one leaves the whole
    maximum range. Fields are written only where they change (the conversion functions are shared with
    the maximum range already). */
void readCurrentRange (const juce::ValueTree& node, const juce::Identifier& minId, const juce::Identifier& maxId,
                       juce::NormalisableRange<float>& current, const juce::NormalisableRange<float>& maxRange)
{
    auto start = (float) (double) node.getProperty (minId, (double) maxRange.start);
    auto end = (float) (double) node.getProperty (maxId, (double) maxRange.end);

    if (! (std::isfinite (start) && std::isfinite (end) && end > start))
    {
        start = maxRange.start;
        end = maxRange.end;
    }

    start = juce::jmax (start, maxRange.start);
    end = juce::jmin (end, maxRange.end);

    if (end > start)
        setBounds (current, start, end);
    else
        setBounds (current, maxRange.start, maxRange.end);

    // The maximum range's shape holds for the current range too.
    if (current.interval != maxRange.interval)
        current.interval = maxRange.interval;
    if (current.skew != maxRange.skew)
        current.skew = maxRange.skew;
    if (current.symmetricSkew != maxRange.symmetricSkew)
        current.symmetricSkew = maxRange.symmetricSkew;
}

/** Writes a Beat or Pitch current-range bound only where it differs from the maximum range. */
void writeBoundIfRestricted (juce::ValueTree& node, const juce::Identifier& id, float bound, float maxBound)
{
    if (bound != maxBound)
        node.setProperty (id, (double) bound, nullptr);
    else
        node.removeProperty (id, nullptr);
}

const juce::NormalisableRange<float>& fallbackRange()
{
    static const juce::NormalisableRange<float> range (0.0f, 1.0f);
    return range;
}
} // namespace

//==============================================================================
MidiParam::MidiParam (const juce::String& name, juce::NormalisableRange<float> range)
    : RangedAudioParameter (juce::ParameterID (name, 1), name)
{
    setParameterID (name);
    valueObject = new ParameterValueObject();
    valueObject->setRangeSet (ParameterValueObject::plainSet, range);
    initialise();
}

MidiParam::MidiParam (const juce::String& name, MidiParam& source)
    : RangedAudioParameter (juce::ParameterID (proxyIdFor (name, source), 1), proxyIdFor (name, source))
{
    setParameterID (proxyIdFor (name, source));
    settingsKind = source.settingsKind;
    copyFrom (&source, true);
    initialise();
}

MidiParam::MidiParam (MidiParam& source) : MidiParam (juce::String(), source) {}

MidiParam::~MidiParam()
{
    // First, while every member is intact: a registration posted by the constructor either has
    // finished or will find nothing to do.
    ownChangesRegistration.disarm();

    masterReference.clear();
    stopTimer();
    hostGestureTrigger.stop();
    changeHandlerTrigger.stop();
    hostGesturePoster.cancelPendingUpdate();
    changeHandlerPoster.cancelPendingUpdate();

    // Listeners are removed on the message thread only; elsewhere the list simply dies with us.
    if (isMessageThread())
        removeChangeListener (&stateTreeRefresher);

    // Keep the host's edit balanced if a gesture is still open.
    if (hostGestureOpen && getParameterIndex() >= 0)
        endChangeGesture();

    listenTo (valueObject.get(), false);
    onChange = nullptr;
    masterLink = nullptr;
    valueObject = nullptr;
}

juce::String MidiParam::proxyIdFor (const juce::String& name, const MidiParam& source)
{
    if (name.isNotEmpty())
        return name;

    if (source.getLearnerId().isNotEmpty())
        return source.getLearnerId();

    return "invalid";
}

void MidiParam::initialise()
{
    // Made here, on the constructing thread: weak references taken later on other threads (a restore posting
    // a change of the enabled flag, say) only share it. The framework makes it lazily, unguarded.
    masterReference.getSharedPointer (this);

    listenTo (valueObject.get(), true);

    // Broadcasters take listeners on the message thread only; a parameter built elsewhere (a modulator
    // made by the load/save thread) starts listening once the message thread gets to it.
    if (isMessageThread())
    {
        addChangeListener (&stateTreeRefresher);
        return;
    }

    ownChangesRegistration.run ([this] { listenToOwnChanges(); });
}

void MidiParam::listenToOwnChanges()
{
    addChangeListener (&stateTreeRefresher);

    // Changes made before there was a listener sent no message (the broadcaster drops them): announce
    // them now, to the refresher and to the owner's listeners, whose registration is posted after ours.
    sendChangeMessage();
}

void MidiParam::listenTo (ParameterValueObject* store, bool shouldListen)
{
    if (store == nullptr)
        return;

    if (shouldListen)
    {
        store->addListener (this);
        store->gestureFlag.addListener (this);
        store->enabledFlag.addListener (this);
    }
    else
    {
        store->removeListener (this);
        store->gestureFlag.removeListener (this);
        store->enabledFlag.removeListener (this);
    }
}

void MidiParam::setParameterID (const juce::String& text)
{
    const auto filtered = filterId (text);
    if (filtered.isEmpty())
        return;

    setLearnerId (filtered);

    if (getDisplayName().isEmpty())
        setName (text, false);
}

//==============================================================================
float MidiParam::roundIfInteger (float v) const noexcept
{
    return valueObject->isInteger() ? (float) juce::roundToInt (v) : v;
}

void MidiParam::setNormalisedValue (float normalised, bool notifyHost, juce::int64)
{
    applyValueFlow (normalised, notifyHost, false);
}

void MidiParam::applyValueFlow (float v, bool notifyHost, bool force, bool recordAsOutside)
{
    auto* store = valueObject.get();
    if (store == nullptr)
        return;

    const float hostBefore = getValue();

    // An equal host value ends the flow, except the first time in the store's life (so a fresh parameter
    // still computes its effective value) and when ranges or skew changed (force).
    if (! force && v == hostBefore && store->equalValueSeen.exchange (true))
        return;

    const double now = juce::Time::getMillisecondCounterHiRes();
    lastChangeTimeMs.store (now);
    if (auto* master = masterLink.get(); master != nullptr && master != this)
        master->lastChangeTimeMs.store (now);

    if (isInverted())
        v = 1.0f - v;
    v = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;

    // The audio thread's copy of the ranges: blocks run this flow while a restore rewrites the ranges.
    const ParameterValueObject::AudioRanges ranges (*store);
    const auto& maxRange = ranges.getMaxRange();
    float u = maxRange.convertFrom0to1 (v);
    u = roundIfInteger (store->quantise (u));

    // As convertTo0to1 and convertFrom0to1 do, through the copy.
    const float n = maxRange.convertTo0to1 (maxRange.snapToLegalValue (u));
    if (recordAsOutside)
        recordOutsideValue (n);
    store->setNormalisedHostValue (n);

    // Compare what the host sees before and after (for an inverted parameter both are inverted).
    const bool hostViewChanged = getValue() != hostBefore;

    const float m = juce::jlimit (0.0f, 1.0f, n + store->modulationOffset.load (std::memory_order_relaxed));
    float w = maxRange.snapToLegalValue (maxRange.convertFrom0to1 (m));
    w = ranges.getCurrentRange().snapToLegalValue (w);
    w = store->quantise (w);
    w = roundIfInteger (maxRange.snapToLegalValue (w));

    const bool effectiveChanged = w != store->getValue();
    if (! effectiveChanged && ! hostViewChanged)
        return;

    if (effectiveChanged)
        store->setValue (w, notifyHost);

    // Trees are written on the message thread only; elsewhere the tree is refreshed from the store when
    // the change message arrives there.
    if (isMessageThread())
        writeStateValue();
    else
        stateTreeStale.store (true);

    if (effectiveChanged && onChange)
    {
        if (isMessageThread())
            onChange();
        else
            changeHandlerTrigger.trigger();
    }

    // Every parameter sharing the store, and the widgets drawing it, learn of a change made without its
    // own notification (the host's setValue, a restore) from the store, on the message thread.
    if (! notifyHost || ! effectiveChanged)
        store->notifyListenersLater();

    if (! notifyHost)
        return;

    if (hostViewChanged)
    {
        setValueNotifyingHost (getValue());

        // A parameter the host does not know (a sub-processor's) reaches it through its registered proxy.
        if (auto* master = masterLink.get(); master != nullptr && master != this)
            master->setValueNotifyingHost (master->getValue());
    }

    sendChangeMessage();
}

void MidiParam::refreshStateTree()
{
    if (stateTreeStale.load())
        writeStateValue();
}

void MidiParam::writeStateValue()
{
    stateTreeStale.store (false);

    // A restore on a load/save thread may be replacing the tree at this moment.
    const juce::ScopedLock sl (paramStateLock);
    if (paramState.isValid())
        paramState.setProperty (valueId, (double) getValue(), nullptr);
}

void MidiParam::setCurrentValue (float valueInUnits, bool notifyHost)
{
    setNormalisedValue (convertTo0to1 (valueInUnits), notifyHost);
}

float MidiParam::getCurrentValueNormalised() const
{
    return valueObject != nullptr ? convertTo0to1 (getCurrentValue()) : 0.0f;
}

juce::String MidiParam::getUnits() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

float MidiParam::getModulationAmount() const noexcept
{
    return valueObject != nullptr ? valueObject->publishedAmount.load() : 0.0f;
}

bool MidiParam::isModulated() const noexcept
{
    return valueObject != nullptr
           && (valueObject->modulationOffset.load() != 0.0f || valueObject->blockSum.load() != 0.0f);
}

void MidiParam::setModulationOffset (float offset) noexcept
{
    if (valueObject != nullptr)
        valueObject->modulationOffset.store (offset, std::memory_order_relaxed);
}

float MidiParam::skewProportion (float p) const
{
    if (! std::isfinite (p))
        return 0.0f;

    p = juce::jlimit (0.0f, 1.0f, p);
    const float skew = getNormalisableRange().skew;

    if (skew != 1.0f && p != 0.0f)
    {
        p = std::pow (p, skew);
        p = std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
    }

    return p;
}

//==============================================================================
void MidiParam::setMaxRange (float start, float end)
{
    if (valueObject != nullptr)
        valueObject->setMaxRange (start, end);
}

void MidiParam::setRange (float start, float end)
{
    auto* store = valueObject.get();
    if (store == nullptr || ! (std::isfinite (start) && std::isfinite (end) && end >= start))
        return;

    const auto& current = store->getCurrentRange();
    if (current.start == start && current.end == end)
        return;

    const auto& maxRange = store->getMaxRange();
    const bool isConstructionDefault = maxRange.start == 0.0f && maxRange.end == 1.0f;

    if (isConstructionDefault || start < maxRange.start || end > maxRange.end)
        store->setMaxRange (start, end);

    store->setCurrentRange (start, end);

    const float kept = juce::jlimit (start, end, store->getValue());
    applyValueFlow (convertTo0to1 (kept), true, true);
    sendChangeMessage();
}

void MidiParam::setSkew (float skew)
{
    auto* store = valueObject.get();
    if (store == nullptr || store->getMaxRange().skew == skew)
        return;

    store->setSkew (skew);
    applyValueFlow (getValue(), true, true);
}

void MidiParam::setSkewForCentre (float centre)
{
    if (auto* store = valueObject.get())
    {
        store->setSkewForCentre (centre);
        applyValueFlow (getValue(), true, true);
    }
}

void MidiParam::setUnits (const juce::String& text)
{
    auto* store = valueObject.get();
    if (store == nullptr || text == store->getUnits())
        return;

    if (text != "meas" || store->getRangeSet (ParameterValueObject::beatSet).used)
        store->setUnits (text);
}

void MidiParam::setDefaultValue (float value, bool isNormalised)
{
    if (valueObject != nullptr)
        valueObject->setDefaultValue (value, isNormalised);
}

void MidiParam::setBeatQuantisation (int mode)
{
    if (valueObject != nullptr)
        valueObject->setBeatQuantisation (mode);
}

void MidiParam::setPitchQuantisation (int mask)
{
    if (valueObject != nullptr)
        valueObject->setPitchQuantisation (mask);
}

void MidiParam::setBaseKey (int key)
{
    if (valueObject != nullptr)
        valueObject->setBaseKey (key);
}

void MidiParam::setRangeSet (int set, juce::NormalisableRange<float> range, int baseKey, bool keySelectable)
{
    if (valueObject != nullptr)
        valueObject->setRangeSet (set, range, baseKey, keySelectable);
}

juce::NormalisableRange<float> MidiParam::getMaxRange() const
{
    return valueObject != nullptr ? valueObject->getMaxRange() : fallbackRange();
}

juce::NormalisableRange<float> MidiParam::getCurrentRange() const
{
    return valueObject != nullptr ? valueObject->getCurrentRange() : fallbackRange();
}

//==============================================================================
void MidiParam::setGestureGate (bool isSet) noexcept
{
    gestureGate.store (isSet);
}

bool MidiParam::isGestureGateSet() noexcept
{
    return gestureGate.load();
}

bool MidiParam::isInGesture() const noexcept
{
    return valueObject != nullptr && valueObject->isInGesture();
}

bool MidiParam::isEnabled() const
{
    return valueObject != nullptr && (valueObject->isEnabledFlagSet() || valueObject->isInGesture());
}

void MidiParam::setEnabled (bool shouldBeEnabled)
{
    if (! isMessageThread())
    {
        // juce::Value is a message-thread object: its listeners are widgets.
        juce::MessageManager::callAsync (
            [weakThis = juce::WeakReference<MidiParam> (this), shouldBeEnabled]
            {
                if (auto* p = weakThis.get())
                    p->setEnabled (shouldBeEnabled);
            });
        return;
    }

    if (valueObject == nullptr || valueObject->isEnabledFlagSet() == shouldBeEnabled)
        return;

    valueObject->setEnabledFlag (shouldBeEnabled);
    sendChangeMessage();
}

void MidiParam::beginGesture()
{
    auto* store = valueObject.get();
    if (store == nullptr || store->isInGesture())
        return;

    // The host may write the value back while it hears the begin: the flag must already be set.
    store->beginGesture();
    requestHostGestures (true);
}

void MidiParam::endGesture()
{
    auto* store = valueObject.get();
    if (store == nullptr || ! store->isInGesture())
        return;

    requestHostGestures (false);
    store->endGesture();
}

void MidiParam::requestHostGestures (bool starting)
{
    refreshMasterLinkIfStale();
    requestHostGesture (starting);

    if (auto* master = masterLink.get(); master != nullptr && master != this)
        master->requestHostGesture (starting);
}

void MidiParam::requestHostGesture (bool starting)
{
    if (getParameterIndex() < 0)
        return;

    if (starting)
        hostBeginRequested.store (true);
    hostWantOpen.store (starting);

    // Hosts (the VST3 wrapper among them) take gestures from the message thread only.
    if (isMessageThread())
        flushHostGesture();
    else
        hostGestureTrigger.trigger();
}

void MidiParam::recordOutsideValue (float storeValue) noexcept
{
    // The registered parameters that share the store (ours, or the master link) are the host's.
    const auto record = [storeValue] (MidiParam& p)
    {
        auto* recorder = p.valueRecorder.load();
        const int index = p.getParameterIndex();
        if (recorder != nullptr && index >= 0)
            recorder->recordValue (index, p.isInverted() ? 1.0f - storeValue : storeValue);
    };

    record (*this);
    if (auto* master = masterLink.get(); master != nullptr && master != this)
        record (*master);
}

void MidiParam::requestHostValue()
{
    // The host knows the registered parameter that shares the store (ours, or the master link).
    const auto request = [] (MidiParam& p)
    {
        if (p.getParameterIndex() < 0)
            return;
        p.hostValueDue.store (true);
        p.hostGestureTrigger.trigger();
    };

    request (*this);
    if (auto* master = masterLink.get(); master != nullptr && master != this)
        request (*master);
}

void MidiParam::flushHostGesture()
{
    const bool beginRequested = hostBeginRequested.exchange (false);
    const bool wantOpen = hostWantOpen.load();

    // A begin and end that both happened before we ran still reach the host as a pair.
    if ((beginRequested || wantOpen) && ! hostGestureOpen)
    {
        hostGestureOpen = true;
        beginChangeGesture();
    }

    // A value set on another thread reaches the host after the begin it came with, before its end. It is
    // only told: setting it again here would put back a value the audio thread has moved on from since.
    if (hostValueDue.exchange (false))
        sendValueChangedMessageToListeners (getValue());

    if (wantOpen)
    {
        stopTimer();
        return;
    }

    if (! hostGestureOpen)
        return;

    if (isGestureGateSet())
    {
        hostGestureOpen = false;
        endChangeGesture();
    }
    else
    {
        startTimer (gestureEndPollMs);
    }
}

void MidiParam::timerCallback()
{
    if (hostWantOpen.load() || ! hostGestureOpen)
    {
        stopTimer();
        return;
    }

    if (juce::Time::getMillisecondCounterHiRes() - lastChangeTimeMs.load() >= gestureEndQuietMs)
    {
        stopTimer();
        hostGestureOpen = false;
        endChangeGesture();
    }
}

void MidiParam::valueChanged (juce::Value&)
{
    // The gesture and enabled flags change what widgets draw (isEnabled reads both).
    sendChangeMessage();
}

void MidiParam::valueObjectChanged (ParameterValueObject& store)
{
    if (&store == valueObject.get())
        sendChangeMessage();
}

//==============================================================================
void MidiParam::setValueFromMidi (float v)
{
    if (midiMode != continuousMode && v > 0.0f)
        v = 1.0f;
    else if (v == 0.0f && midiMode == momentaryMode && isAnyTriggerHeld())
        return;

    if (midiMode == toggleMode)
    {
        if (v == 0.0f)
            return;
        v = getCurrentValue() < 0.5f ? 1.0f : 0.0f;
    }

    if (! isInGesture())
        beginGesture();

    if (isMessageThread())
    {
        applyValueFlow (v, true, false, true);
    }
    else
    {
        // Telling the host and the listeners takes their locks and posts messages: the audio thread
        // only stores the value, and the host hears of it inside the gesture, on the message thread.
        const float hostBefore = getValue();
        applyValueFlow (v, false, false, true);
        if (getValue() != hostBefore)
            requestHostValue();
    }
    endGesture();
}

int MidiParam::getMidiValue() const
{
    return (int) (getValue() * 127.0f);
}

bool MidiParam::handleKeyPress (const juce::KeyPress& key, bool isDown)
{
    if (isKeyLearning() && isDown)
    {
        setMappedKey (key);
        showDisplayMessage ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    const auto mapped = getMappedKey();
    if (mapped.getKeyCode() == 0)
        return false;

    // A mapped key without modifiers also reacts to the same key with modifiers; one with modifiers
    // reacts only to exactly itself.
    if (! (key == mapped))
    {
        const auto lower = [] (int code)
        { return code < 256 ? (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) : code; };

        if (mapped.getModifiers().isAnyModifierKeyDown() || lower (key.getKeyCode()) != lower (mapped.getKeyCode()))
            return false;
    }

    float v;
    if (midiMode == toggleMode)
    {
        if (! isDown)
            return true;
        v = getCurrentValue() >= 0.5f ? 0.0f : 1.0f;
    }
    else
    {
        v = isDown ? 1.0f : 0.0f;
    }

    beginGesture();
    setNormalisedValue (v, true);
    endGesture();
    return true;
}

MidiParam* MidiParam::learnTarget() const noexcept
{
    auto* master = masterLink.get();
    return master != nullptr && master != this ? master : nullptr;
}

bool MidiParam::hasMappings() const
{
    if (auto* m = learnTarget())
        return m->MidiLearner::hasMappings();
    return MidiLearner::hasMappings();
}

bool MidiParam::isKeyLearning() const
{
    if (auto* m = learnTarget())
        return m->MidiLearner::isKeyLearning();
    return MidiLearner::isKeyLearning();
}

void MidiParam::setKeyLearning (bool shouldLearn)
{
    if (auto* m = learnTarget())
        m->MidiLearner::setKeyLearning (shouldLearn);
    else
        MidiLearner::setKeyLearning (shouldLearn);
}

juce::KeyPress MidiParam::getMappedKey() const
{
    if (auto* m = learnTarget())
        return m->MidiLearner::getMappedKey();
    return MidiLearner::getMappedKey();
}

void MidiParam::setMappedKey (const juce::KeyPress& key)
{
    if (auto* m = learnTarget())
        m->MidiLearner::setMappedKey (key);
    else
        MidiLearner::setMappedKey (key);
}

juce::Array<MidiLearner::MapEntry> MidiParam::getMidiMappings() const
{
    if (auto* m = learnTarget())
        return m->MidiLearner::getMidiMappings();
    return MidiLearner::getMidiMappings();
}

void MidiParam::addMidiMapping (const MapEntry& entry)
{
    if (auto* m = learnTarget())
        m->MidiLearner::addMidiMapping (entry);
    else
        MidiLearner::addMidiMapping (entry);
}

void MidiParam::clearMappings()
{
    if (auto* m = learnTarget())
        m->MidiLearner::clearMappings();
    else
        MidiLearner::clearMappings();
}

//==============================================================================
void MidiParam::copyFrom (MidiParam* source, bool copyName)
{
    if (source != nullptr)
    {
        displaySuffix = source->displaySuffix;

        if (copyName)
            setName (source->getDisplayName(), false);

        const bool sourceEnabled = source->isEnabled();
        setValueObject (source->valueObject);
        if (valueObject->isEnabledFlagSet() != sourceEnabled)
            valueObject->setEnabledFlag (sourceEnabled);
    }
    else
    {
        setValueObject (new ParameterValueObject());
        valueObject->setEnabledFlag (false);
        setName ({}, false);
    }

    sendChangeMessage();
}

void MidiParam::setValueObject (ParameterValueObject::Ptr newStore)
{
    listenTo (valueObject.get(), false);
    // The audio thread reads the pointer: binding a widget to the store it already has re-registers the
    // listeners and leaves the pointer alone.
    if (newStore != valueObject)
        valueObject = std::move (newStore);
    listenTo (valueObject.get(), true);
    sendChangeMessage();
    updateMasterLink();
}

bool MidiParam::isRegistered() const
{
    bool found = false;
    ObjectWithParamArray::visitMasterArrays (
        [this, &found] (const ObjectWithParamArray& array)
        {
            found = array.params.contains (const_cast<MidiParam*> (this));
            return found;
        });
    return found;
}

void MidiParam::updateMasterLink()
{
    masterLinkGeneration = ObjectWithParamArray::getMasterArraysGeneration();
    const bool registered = isRegistered();

    auto* current = masterLink.get();
    if (! (registered && current != nullptr && current->valueObject == valueObject))
        masterLink = nullptr;

    if (registered || valueObject == nullptr)
        return;

    MidiParam* found = nullptr;
    ObjectWithParamArray::visitMasterArrays (
        [this, &found] (const ObjectWithParamArray& array)
        {
            for (auto* p : array.params)
            {
                if (p != nullptr && p != this && p->valueObject == valueObject)
                {
                    found = p;
                    return true;
                }
            }
            return false;
        });
    masterLink = found;
}

void MidiParam::refreshMasterLinkIfStale()
{
    // Looked up on the message thread only; other threads use the link as last found.
    if (isMessageThread() && masterLinkGeneration != ObjectWithParamArray::getMasterArraysGeneration())
        updateMasterLink();
}

juce::Colour MidiParam::getGlowColour() const
{
    const MidiParam* root = this;

    for (int depth = 0; depth < 8; ++depth)
    {
        auto* next = root->masterLink.get();
        if (next == nullptr || next == root)
            break;
        root = next;
    }

    return root->glowColour;
}

//==============================================================================
void MidiParam::saveState (juce::ValueTree& parent)
{
    auto* store = valueObject.get();
    if (store == nullptr || ! parent.isValid())
        return;

    auto node = parent.getOrCreateChildWithName (getStateKey(), nullptr);
    const auto& plain = store->getRangeSet (ParameterValueObject::plainSet);
    const auto& beat = store->getRangeSet (ParameterValueObject::beatSet);
    const auto& pitch = store->getRangeSet (ParameterValueObject::pitchSet);

    node.setProperty (plainCurrentMinId, (double) plain.currentRange.start, nullptr);
    node.setProperty (plainCurrentMaxId, (double) plain.currentRange.end, nullptr);
    node.setProperty (plainMaxMinId, (double) plain.maxRange.start, nullptr);
    node.setProperty (plainMaxMaxId, (double) plain.maxRange.end, nullptr);
    writeBoundIfRestricted (node, beatCurrentMinId, beat.currentRange.start, beat.maxRange.start);
    writeBoundIfRestricted (node, beatCurrentMaxId, beat.currentRange.end, beat.maxRange.end);
    writeBoundIfRestricted (node, pitchCurrentMinId, pitch.currentRange.start, pitch.maxRange.start);
    writeBoundIfRestricted (node, pitchCurrentMaxId, pitch.currentRange.end, pitch.maxRange.end);
    node.setProperty (unitsId, store->getUnits(), nullptr);
    node.setProperty (beatModeId, store->getBeatMode(), nullptr);
    node.setProperty (pitchModeId, store->getPitchMode(), nullptr);
    node.setProperty (valueId, (double) convertFrom0to1 (getValue()), nullptr);
    node.getOrCreateChildWithName (automatorId, nullptr);
}

void MidiParam::loadState (const juce::ValueTree& parent)
{
    auto* store = valueObject.get();
    if (store == nullptr || ! parent.isValid() || meta || isQuitting())
        return;

    auto node = juce::ValueTree (parent).getOrCreateChildWithName (getStateKey(), nullptr);
    {
        auto copy = node.createCopy();
        const juce::ScopedLock sl (paramStateLock);
        std::swap (paramState, copy);
    }

    store->clearModulationBuffer();
    store->modulationOffset.store (0.0f);
    store->requestModulationReset();

    if (! node.hasProperty (valueId))
    {
        applyValueFlow (getDefaultValue(), true, true);
        return;
    }

    setEnabled (true);
    if (isQuitting())
        return;

    if (settingsKind != SettingsKind::settingsValueOnly)
    {
        auto& plain = store->getRangeSet (ParameterValueObject::plainSet);
        readRange (node, plainMaxMinId, plainMaxMaxId, plain.maxRange);
        readCurrentRange (node, plainCurrentMinId, plainCurrentMaxId, plain.currentRange, plain.maxRange);

        auto& beat = store->getRangeSet (ParameterValueObject::beatSet);
        readCurrentRange (node, beatCurrentMinId, beatCurrentMaxId, beat.currentRange, beat.maxRange);

        auto& pitch = store->getRangeSet (ParameterValueObject::pitchSet);
        readCurrentRange (node, pitchCurrentMinId, pitchCurrentMaxId, pitch.currentRange, pitch.maxRange);

        int beatMode = (int) node.getProperty (beatModeId, 0);
        const int pitchMode = (int) node.getProperty (pitchModeId, ParameterValueObject::pitchModeOff);

        const auto shortName = getName (10);
        if (store->getUnits() == "%" && shortName.contains ("Mix"))
        {
            beatMode = 0;
            setMaxRange (0.0f, 100.0f);
            setRange (0.0f, 100.0f);
        }
        else if (shortName.equalsIgnoreCase ("Pan"))
        {
            beatMode = 0;
            setMaxRange (-100.0f, 100.0f);
            setRange (-100.0f, 100.0f);
        }

        if (beat.used && beatMode != store->getBeatMode())
            store->setBeatQuantisation (beatMode);

        if (pitch.used && pitchMode != store->getPitchMode())
            store->setPitchQuantisation (pitchMode);

        // Stored units belong to the plain set; a quantised set shows its own.
        const auto units = node.getProperty (unitsId, store->getUnits()).toString();
        if (units != store->getUnits() && (units != "meas" || beat.used)
            && store->getActiveSet() == ParameterValueObject::plainSet)
            store->setUnits (units);

        if (! (plain.currentRange.start < plain.currentRange.end))
            store->resetCurrentRange();
        store->publishRanges();
    }

    const float v = (float) (double) node.getProperty (valueId, (double) store->getValue());
    applyValueFlow (convertTo0to1 (std::isfinite (v) ? v : store->getValue()), false, true);
    sendChangeMessage();
}

void MidiParam::saveSettings (juce::ValueTree& settingsTree)
{
    if (! settingsTree.isValid())
        return;

    auto node = settingsTree.getOrCreateChildWithName (getStateKey(), nullptr);
    node.setProperty (invertedId, isInverted(), nullptr);

    if (settingsKind != SettingsKind::processorNode)
        saveState (node);
}

void MidiParam::loadSettings (const juce::ValueTree& settingsTree)
{
    if (! settingsTree.isValid())
        return;

    auto node = juce::ValueTree (settingsTree).getOrCreateChildWithName (getStateKey(), nullptr);
    loadMappings (node);
    setInverted ((bool) node.getProperty (invertedId, false));

    if (settingsKind != SettingsKind::processorNode)
        loadState (node);
}

//==============================================================================
float MidiParam::getValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    const float h = valueObject->getNormalisedHostValue();
    return isInverted() ? 1.0f - h : h;
}

void MidiParam::setValue (float newValue)
{
    if (valueObject == nullptr || valueObject->isInGesture() || newValue == getValue())
        return;

    // A stepped parameter takes the nearest step. The host hears of it from the VST3 wrapper, on the host's
    // thread inside the call that passed the value in: telling it from here (the plug-in's message thread,
    // which on Linux is not the host's) would reach the host's edit controller beside the host's own calls.
    // The processor's own code sets values through setNormalisedValue: what comes in here is the host's.
    applyValueFlow (newValue, false, false, true);
}

float MidiParam::getDefaultValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    // The store keeps the default as a linear proportion of the range; the host's 0..1 comes from the
    // range's own conversion (a skew or conversion functions), and an inverted parameter shows it inverted.
    const auto& range = getNormalisableRange();
    const float p = juce::jlimit (0.0f, 1.0f, valueObject->getDefaultValue());
    float n = range.convertTo0to1 (range.start + p * (range.end - range.start));
    n = std::isfinite (n) ? juce::jlimit (0.0f, 1.0f, n) : 0.0f;
    return isInverted() ? 1.0f - n : n;
}

juce::String MidiParam::getName (int) const
{
    return getShortName();
}

juce::String MidiParam::getLabel() const
{
    return getUnits();
}

int MidiParam::getNumSteps() const
{
    if (isBoolean())
        return 2;

    if (valueObject != nullptr)
    {
        const auto& range = valueObject->getMaxRange();

        if (valueObject->isInteger())
            return (int) (range.end - range.start) + 1;

        if (valueObject->getActiveSet() != ParameterValueObject::plainSet)
            return 32767;
    }

    return RangedAudioParameter::getNumSteps();
}

bool MidiParam::isDiscrete() const
{
    return isBoolean()
           || (valueObject != nullptr
               && (valueObject->isInteger() || valueObject->getActiveSet() != ParameterValueObject::plainSet));
}

bool MidiParam::isBoolean() const
{
    if (valueObject == nullptr || ! valueObject->isInteger())
        return false;

    const auto& range = valueObject->getMaxRange();
    return range.start == 0.0f && range.end == 1.0f;
}

juce::String MidiParam::getText (float normalisedValue, int maximumStringLength) const
{
    auto* store = valueObject.get();
    if (store == nullptr)
        return juce::String (normalisedValue);

    // The value a host value lands on (as applyValueFlow takes it, without modulation), in the knob's words.
    auto v = std::isfinite (normalisedValue) ? juce::jlimit (0.0f, 1.0f, normalisedValue) : 0.0f;
    if (isInverted())
        v = 1.0f - v;

    const auto units = roundIfInteger (store->quantise (store->getMaxRange().convertFrom0to1 (v)));
    const auto text = ParameterText::format (*this, units).trim();
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float MidiParam::getValueForText (const juce::String& text) const
{
    // Text without a value reads as 0 in units, as a plain number parse would.
    const auto units = ParameterText::parse (*this, text).value_or (0.0);
    const auto n = juce::jlimit (0.0f, 1.0f, convertTo0to1 ((float) units));
    return isInverted() ? 1.0f - n : n;
}

bool MidiParam::isOrientationInverted() const
{
    return isInverted();
}

bool MidiParam::isMetaParameter() const
{
    return meta;
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (getCurrentValue(), 2);
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    return valueObject != nullptr ? valueObject->getMaxRange() : fallbackRange();
}
