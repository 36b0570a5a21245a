// SPDX-License-Identifier: MIT
// The placement file is read once at start, on the main thread, before the
// window exists; its reader must stay negligible next to window creation.
#include "app/window_state/placement_format.hpp"

#include <benchmark/benchmark.h>

namespace {

void read_saved_placement(benchmark::State& state)
{
    std::string const text = R"({"h":760,"maximized":false,"w":1100,"x":-1200,"y":80})";
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvale::app::read_placement(text));
}

void read_large_refused_file(benchmark::State& state)
{
    // A damaged file of a megabyte: refused, but only after a full parse.
    std::string text = R"({"h":760,"maximized":false,"w":1100,"x":0,"y":0,"junk":[)";
    while (text.size() < (1 << 20))
        text += "1,";
    text += "1]";
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvale::app::read_placement(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}

BENCHMARK(read_saved_placement);
BENCHMARK(read_large_refused_file);
