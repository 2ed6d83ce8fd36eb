#pragma once

/**
    Counts the calls of the global operator new made on the calling thread while a probe is alive, so a test can
    show that a piece of audio-thread code does not allocate. The test programs that use it (dsp, processors) link
    AllocationProbe.cpp, which replaces the global operators new and delete for this (they forward to malloc and
    free).
*/
class AllocationProbe
{
public:
    AllocationProbe();
    ~AllocationProbe();

    /** Allocations on this thread since the probe was made. */
    int count() const noexcept;

private:
    int start = 0;
};
