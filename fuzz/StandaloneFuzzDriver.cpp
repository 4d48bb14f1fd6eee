// Runs a fuzz target without libFuzzer: the seed files first, then random
// mutations of them (byte flips, inserts, deletions, splices and lengths
// overwritten with extreme values) until the time is up. A crash leaves the
// input that caused it in "crash-input" in the working folder. Under
// valgrind (scripts/fuzz check) the first input after which valgrind counts
// an error is saved there too, and the run stops.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The header is there with or without a sanitizer; the callback only with one.
#if defined(__SANITIZE_ADDRESS__)
#define VOREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOREL_SANITIZED 1
#endif
#endif

#if defined(__has_include)
#if defined(VOREL_SANITIZED) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define VOREL_HAVE_SANITIZER_CALLBACK 1
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define VOREL_HAVE_VALGRIND 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional, as with libFuzzer: a target that sets up once (and silences logging) defines it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::uint8_t> current;

void saveCurrentInput()
{
    std::ofstream out("crash-input", std::ios::binary);
    out.write(reinterpret_cast<const char*>(current.data()), static_cast<std::streamsize>(current.size()));
    std::fprintf(stderr, "input of %zu bytes saved to crash-input\n", current.size());
}

void run(const std::vector<std::uint8_t>& input)
{
    current = input;
    LLVMFuzzerTestOneInput(current.data(), current.size());
#ifdef VOREL_HAVE_VALGRIND
    // valgrind reports and carries on; the input it found fault with is kept.
    if (RUNNING_ON_VALGRIND && VALGRIND_COUNT_ERRORS > 0) {
        saveCurrentInput();
        std::exit(1);
    }
#endif
}

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> input, const std::vector<std::vector<std::uint8_t>>& seeds,
                                 std::mt19937_64& random)
{
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int step = 0; step < steps; ++step) {
        const auto position = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 6) {
        case 0: // flip a bit
            if (!input.empty()) input[random() % input.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            break;
        case 1: // insert random bytes
            for (auto n = random() % 8; n > 0; --n) input.insert(input.begin() + static_cast<std::ptrdiff_t>(position), static_cast<std::uint8_t>(random()));
            break;
        case 2: // delete a run
            if (!input.empty()) {
                const auto n = std::min<std::size_t>(input.size() - std::min<std::size_t>(position, input.size()), random() % 16);
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(position, input.size())),
                            input.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(position, input.size()) + n));
            }
            break;
        case 3: { // overwrite four bytes with an extreme length
            static const std::uint32_t lengths[] = {0, 1, 4, 5, 15, 16, 255, 256, 65535, 16777216, 16778241, 0x7FFFFFFF, 0xFFFFFFFF};
            const auto value = lengths[random() % std::size(lengths)];
            if (input.size() >= 4) {
                const auto at = random() % (input.size() - 3);
                for (int i = 0; i < 4; ++i) input[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
            }
            break;
        }
        case 4: { // splice in part of another seed
            if (!seeds.empty()) {
                const auto& other = seeds[random() % seeds.size()];
                if (!other.empty()) {
                    const auto from = random() % other.size();
                    const auto n = std::min<std::size_t>(other.size() - from, 1 + random() % 64);
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(position, input.size())),
                                 other.begin() + static_cast<std::ptrdiff_t>(from), other.begin() + static_cast<std::ptrdiff_t>(from + n));
                }
            }
            break;
        }
        default: // set a byte
            if (!input.empty()) input[random() % input.size()] = static_cast<std::uint8_t>(random());
        }
    }
    if (input.size() > 1 << 16) input.resize(1 << 16);
    return input;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef VOREL_HAVE_SANITIZER_CALLBACK
    __sanitizer_set_death_callback(saveCurrentInput);
#endif
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    double seconds = 5;
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
            continue;
        }
        const std::filesystem::path path(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    for (const auto& seed : seeds) run(seed);
    run({});

    std::mt19937_64 random(0x5EED);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        auto base = seeds.empty() || random() % 8 == 0 ? std::vector<std::uint8_t>() : seeds[random() % seeds.size()];
        run(mutate(std::move(base), seeds, random));
        ++runs;
    }
    std::cout << runs << " inputs, no failure\n";
    return 0;
}
