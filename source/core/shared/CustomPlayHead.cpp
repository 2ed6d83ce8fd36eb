#include "core/shared/CustomPlayHead.h"

#include <cmath>
#include <cstring>
#include <type_traits>

static_assert (std::is_trivially_copyable_v<juce::AudioPlayHead::PositionInfo>,
               "the position is published word by word");

CustomPlayHead::CustomPlayHead()
{
    current.setTimeSignature (TimeSignature { 4, 4 });
    current.setFrameRate (FrameRate (FrameRateType::fps30));
    current.setPpqPositionOfLastBarStart (0.0);
    current.setPpqPosition (0.0);
    current.setBpm (120.0);
    current.setIsPlaying (true);
    publish();
}

void CustomPlayHead::publish() noexcept
{
    std::uint64_t buffer[numWords] = {};
    std::memcpy (buffer, &current, sizeof (PositionInfo));

    const int target = 1 - currentSlot.load (std::memory_order_relaxed);
    auto& slot = slots[(size_t) target];

    // Odd sequence: a reader that started on this slot will see the change and read again. Each word is
    // released, so a reader that sees a new word also sees the odd sequence (no fences: ThreadSanitizer
    // follows releases and acquires, not fences; on x86 these are plain moves all the same).
    const auto sequence = slot.sequence.load (std::memory_order_relaxed);
    slot.sequence.store (sequence + 1, std::memory_order_relaxed);

    for (size_t i = 0; i < numWords; ++i)
        slot.words[i].store (buffer[i], std::memory_order_release);

    slot.sequence.store (sequence + 2, std::memory_order_release);
    currentSlot.store (target, std::memory_order_release);
}

CustomPlayHead::PositionInfo CustomPlayHead::getPositionInfo() const noexcept
{
    std::uint64_t buffer[numWords];

    for (;;)
    {
        const auto& slot = slots[(size_t) currentSlot.load (std::memory_order_acquire)];
        const auto before = slot.sequence.load (std::memory_order_acquire);

        // Being rewritten: by now the other slot is current.
        if ((before & 1u) != 0)
            continue;

        // Acquired words keep the check below after them.
        for (size_t i = 0; i < numWords; ++i)
            buffer[i] = slot.words[i].load (std::memory_order_acquire);

        if (slot.sequence.load (std::memory_order_relaxed) == before)
            break;
    }

    PositionInfo position;
    std::memcpy (&position, buffer, sizeof (PositionInfo));
    return position;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    return getPositionInfo();
}

void CustomPlayHead::advance (int numSamples, float sampleRate) noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (writerLock);

    if (! lock.isLocked())
        return;

    numSamples = juce::jmax (0, numSamples);
    current.setIsPlaying (true);

    // Summed as integers: a float sum would stop counting exactly after a few minutes.
    current.setTimeInSamples (current.getTimeInSamples().orFallback (0) + numSamples);

    previousPpq = current.getPpqPosition().orFallback (0.0);
    const double bpm = current.getBpm().orFallback (120.0);

    // Without a valid rate the position holds still rather than turning infinite for good.
    const float quarterNotes = sampleRate > 0.0f && std::isfinite (sampleRate)
                                   ? (float) bpm * (1.0f / 60.0f) * (1.0f / sampleRate) * (float) numSamples
                                   : 0.0f;
    const double ppq = previousPpq + (double) quarterNotes;
    current.setPpqPosition (ppq);

    // A new bar once the position has run more than one bar's worth of quarter notes past the last start.
    const float lastBarStart = (float) current.getPpqPositionOfLastBarStart().orFallback (0.0);
    const float beatsPerBar = (float) (current.getTimeSignature() ? current.getTimeSignature()->numerator : 4);

    if ((float) ppq - lastBarStart > beatsPerBar)
        current.setPpqPositionOfLastBarStart (std::trunc (ppq));

    if (sampleRate > 0.0f)
        current.setTimeInSeconds ((double) ((float) *current.getTimeInSamples() / sampleRate));

    publish();
}

void CustomPlayHead::copyFrom (juce::AudioPlayHead* hostPlayHead)
{
    if (hostPlayHead == nullptr)
        return;

    // Asked before taking the lock: the host's play head may take its time.
    const auto host = hostPlayHead->getPosition();

    if (! host.hasValue())
        return;

    const juce::SpinLock::ScopedTryLockType lock (writerLock);

    if (! lock.isLocked())
        return;

    if (const auto timeSignature = host->getTimeSignature())
        current.setTimeSignature (*timeSignature);

    current.setBpm (host->getBpm().hasValue() ? *host->getBpm() : current.getBpm().orFallback (120.0));

    current.setIsPlaying (host->getIsPlaying());
    current.setIsRecording (host->getIsRecording());
    current.setIsLooping (host->getIsLooping());

    previousPpq = host->getPpqPosition().orFallback (previousPpq);
    current.setPpqPosition (previousPpq);
    current.setPpqPositionOfLastBarStart (host->getPpqPositionOfLastBarStart().orFallback (0.0));

    current.setFrameRate (host->getFrameRate());
    current.setTimeInSeconds (host->getTimeInSeconds());
    current.setTimeInSamples (host->getTimeInSamples());

    publish();
}

void CustomPlayHead::setBpm (double bpm) noexcept
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return;

    const juce::SpinLock::ScopedLockType lock (writerLock);
    current.setBpm (bpm);
    publish();
}
