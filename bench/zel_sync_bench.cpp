// Cost of the descriptor normalizer and the diff as descriptors grow.
#include <benchmark/benchmark.h>

#include <string>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/diff.hpp"

namespace {

// A descriptor of about `lines` lines: source lists, parameters, comments and tests blocks.
std::string descriptor(int lines, const std::string& tag) {
    // This header goes in once; the loop below adds pieces that cycle with i % 8, so with an empty
    // tag i = 3 gives "  - hdl/unit_3.sv".
    std::string text = "# header\n# more header\n\nname: zel\nversion: 1\n";
    // The bound is in bytes, 24 for each requested line: lines = 1000 stops after the first piece
    // that brings the text to 24000 bytes.
    for (int i = 0; text.size() < static_cast<size_t>(lines) * 24; ++i) {
        switch (i % 8) {
            case 0:
                text += "sources_" + std::to_string(i) + ":\n";
                break;
            case 1:
                text += "  sim:\n    test_dir: t\n    tests:\n      - a\n\n      - b\n";
                break;
            case 2:
                text += "  # comment " + std::to_string(i) + "\n";
                break;
            default:
                text += "  - hdl/" + tag + "unit_" + std::to_string(i) + ".sv\n";
        }
    }
    return text;
}

void BM_Normalize(benchmark::State& state) {
    // Built before the timed loop, so the cost of making the text stays out of the measurement.
    const std::string text = descriptor(static_cast<int>(state.range(0)), "");
    for (auto _ : state) benchmark::DoNotOptimize(sdk::cli::zel_sync::normalize_ip_yml(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // Complexity() on the registration fits its curve against this number, which is the requested
    // line count and not the byte size.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Normalize)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();

// Two descriptors that differ in one line in every hundred.
void BM_DiffFewChanges(benchmark::State& state) {
    const std::string a =
        sdk::cli::zel_sync::normalize_ip_yml(descriptor(static_cast<int>(state.range(0)), ""));
    std::string b;
    int n = 0;
    // Relies on the normalized text ending with "\n". A last line without one would make nl npos,
    // nl + 1 would wrap to 0 and the loop would start over.
    for (size_t pos = 0; pos < a.size();) {
        const size_t nl = a.find('\n', pos);
        const std::string line = a.substr(pos, nl - pos);
        b += (++n % 100 == 0 ? line + " # changed" : line) + "\n";
        pos = nl + 1;
    }
    for (auto _ : state) benchmark::DoNotOptimize(sdk::cli::zel_sync::detail::unified_diff(a, b));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DiffFewChanges)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

// The prefixes differ on every line, so nothing can be kept: at 20000 lines a side the shortest
// script is 20000 removals and 20000 additions.
void BM_DiffNoCommonLine(benchmark::State& state) {
    std::string a, b;
    for (int i = 0; i < state.range(0); ++i) {
        a += "  - builtin_" + std::to_string(i) + ".sv\n";
        b += "  - public_" + std::to_string(i) + ".sv\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(sdk::cli::zel_sync::detail::unified_diff(a, b));
}
BENCHMARK(BM_DiffNoCommonLine)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
