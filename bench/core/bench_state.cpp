// What the editor's autosave and the host's state save cost: writing the instance state, reading it
// back, and one whole save of defaults.json (temporary file, flush, rename) on the GUI thread.
#include "tonvik_core/config.h"
#include "tonvik_core/state.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace tonvik_core;
namespace json = base::json;

static void BM_WriteInstanceStatePretty(benchmark::State& st) {
    state::InstanceState s;
    for (auto _ : st)
        benchmark::DoNotOptimize(state::to_json(s, json::Layout::pretty));
}
BENCHMARK(BM_WriteInstanceStatePretty);

static void BM_WriteInstanceStateCompact(benchmark::State& st) {
    state::InstanceState s;
    for (auto _ : st)
        benchmark::DoNotOptimize(state::to_json(s, json::Layout::compact));
}
BENCHMARK(BM_WriteInstanceStateCompact);

static void BM_ReadInstanceState(benchmark::State& st) {
    std::string text = state::to_json(state::InstanceState(), json::Layout::pretty);
    for (auto _ : st)
        benchmark::DoNotOptimize(state::instance_state_from_json(text));
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_ReadInstanceState);

static void BM_SaveDefaultInstance(benchmark::State& st) {
    char templ[] = "/tmp/tonvik-bench-XXXXXX";
    if (!mkdtemp(templ)) {
        st.SkipWithError("no temporary directory");
        return;
    }
    setenv("XDG_CONFIG_HOME", templ, 1);
    state::InstanceState s;
    for (auto _ : st) {
        if (config::save_default_instance(s)) st.SkipWithError("save failed");
    }
    std::filesystem::remove_all(templ);
}
BENCHMARK(BM_SaveDefaultInstance);
