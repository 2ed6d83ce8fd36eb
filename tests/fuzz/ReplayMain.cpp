// Runs a fuzz target over the files of its corpus without the fuzzer, so every kept input (seeds and the
// inputs that once broke a reader) is checked by the ordinary test build.
// Usage: fuzz_replay <target name> <corpus folder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

const Target targets[] = {
#define FERVANE_FUZZ_TARGET(name) { #name, fuzzInitialize_##name, fuzzOne_##name },
#include "FuzzTargets.inc"
#undef FERVANE_FUZZ_TARGET
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <target name> <corpus folder>\n", argv[0]);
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

    target->initialize (&argc, &argv);
    for (const auto& file : files)
    {
        std::ifstream in (file, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::printf ("%s (%zu bytes)\n", file.filename().c_str(), bytes.size());
        std::fflush (stdout);
        // The fuzzer never hands a null pointer, not even for an empty input.
        const uint8_t empty = 0;
        target->one (bytes.empty() ? &empty : reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
    }
    std::printf ("%zu inputs passed\n", files.size());
    return 0;
}
