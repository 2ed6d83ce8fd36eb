// Runs a fuzz target over the files of its corpus without the fuzzer, so every kept input (seeds and the
// inputs that once broke a reader) is checked by the ordinary test build; then, for the seconds given, over
// inputs mutated from them (blind, without the fuzzer's coverage, in the same order on every run). A mutated
// input that breaks the target is left in "fuzz-failed-<name>" in the working folder, to join the corpus once
// mended.
// Usage: fuzz_replay <target name> <corpus folder> [seconds of mutated inputs]

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#define FERVANE_FUZZ_TARGET(name)                                                                                      \
    extern "C" int fuzzInitialize_##name (int*, char***);                                                              \
    extern "C" int fuzzOne_##name (const uint8_t*, size_t);
#include "FuzzTargets.inc"
#undef FERVANE_FUZZ_TARGET

namespace
{
struct Target
{
    const char* name;
    int (*initialize) (int*, char***);
    int (*one) (const uint8_t*, size_t);
};

using Bytes = std::vector<uint8_t>;

void runOne (const Target& target, const Bytes& bytes)
{
    // The fuzzer never hands a null pointer, not even for an empty input.
    const uint8_t empty = 0;
    target.one (bytes.empty() ? &empty : bytes.data(), bytes.size());
}

/** One of the fuzzer's simpler mutations of input, or a splice with other. */
Bytes mutate (Bytes input, const Bytes& other, std::mt19937& random)
{
    const auto pick = [&random] (size_t below) { return below == 0 ? 0 : (size_t) (random() % below); };
    const auto interesting = { 0x00, 0x01, 0x7f, 0x80, 0xc0, 0xff };
    const auto steps = 1 + pick (4);
    for (size_t step = 0; step < steps; ++step)
    {
        const auto at = pick (input.size() + 1);
        switch (random() % 7)
        {
            case 0: // flip a bit
                if (at < input.size())
                    input[at] ^= (uint8_t) (1u << pick (8));
                break;
            case 1: // a byte of a kind that readers treat specially
                if (at < input.size())
                    input[at] = (uint8_t) * (interesting.begin() + pick (interesting.size()));
                break;
            case 2: // erase a run
                input.erase (input.begin() + (long) at,
                             input.begin() + (long) std::min (input.size(), at + 1 + pick (16)));
                break;
            case 3: // insert random bytes
            {
                Bytes inserted (1 + pick (8));
                for (auto& b : inserted)
                    b = (uint8_t) random();
                input.insert (input.begin() + (long) at, inserted.begin(), inserted.end());
                break;
            }
            case 4: // repeat a run
            {
                const auto end = std::min (input.size(), at + 1 + pick (32));
                const Bytes run (input.begin() + (long) at, input.begin() + (long) end);
                input.insert (input.begin() + (long) end, run.begin(), run.end());
                break;
            }
            case 5: // cut short
                input.resize (at);
                break;
            default: // the start of this input, then the rest of another from some point
            {
                const auto from = pick (other.size() + 1);
                input.resize (at);
                input.insert (input.end(), other.begin() + (long) from, other.end());
                break;
            }
        }
    }
    return input;
}

const Target targets[] = {
#define FERVANE_FUZZ_TARGET(name) { #name, fuzzInitialize_##name, fuzzOne_##name },
#include "FuzzTargets.inc"
#undef FERVANE_FUZZ_TARGET
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s <target name> <corpus folder> [seconds of mutated inputs]\n", argv[0]);
        return 2;
    }

    const Target* target = nullptr;
    for (const auto& candidate : targets)
        if (std::strcmp (candidate.name, argv[1]) == 0)
            target = &candidate;
    if (target == nullptr)
    {
        std::fprintf (stderr, "no fuzz target named %s\n", argv[1]);
        return 2;
    }

    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (argv[2], error))
        if (entry.is_regular_file())
            files.push_back (entry.path());
    if (error || files.empty())
    {
        std::fprintf (stderr, "no corpus in %s\n", argv[2]);
        return 2;
    }
    std::sort (files.begin(), files.end());

    const int seconds = argc == 4 ? std::max (0, std::atoi (argv[3])) : 0;
    const std::string name = argv[1];

    target->initialize (&argc, &argv);
    std::vector<Bytes> corpus;
    for (const auto& file : files)
    {
        std::ifstream in (file, std::ios::binary);
        corpus.emplace_back ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::printf ("%s (%zu bytes)\n", file.filename().c_str(), corpus.back().size());
        std::fflush (stdout);
        runOne (*target, corpus.back());
    }
    std::printf ("%zu inputs passed\n", files.size());
    // The targets leave through _Exit (FuzzSupport.cpp), which flushes nothing.
    std::fflush (stdout);
    if (seconds == 0)
        return 0;

    // Each input is written down before it runs: a run that ends in the middle leaves it behind.
    const auto failed = std::filesystem::current_path() / ("fuzz-failed-" + name);
    std::mt19937 random (std::hash<std::string>() (name) & 0xffffffffu);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    size_t count = 0;
    for (; std::chrono::steady_clock::now() < end; ++count)
    {
        const auto& base = corpus[random() % corpus.size()];
        const auto input = mutate (base, corpus[random() % corpus.size()], random);
        std::ofstream (failed, std::ios::binary | std::ios::trunc)
            .write (reinterpret_cast<const char*> (input.data()), (std::streamsize) input.size());
        runOne (*target, input);
    }
    std::filesystem::remove (failed, error);
    std::printf ("%zu mutated inputs passed\n", count);
    std::fflush (stdout);
    return 0;
}
