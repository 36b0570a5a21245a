// SPDX-License-Identifier: MIT
// Cost of answering the web view from the embedded front end: every request
// decodes its file anew, so this is what a page load pays per file.
#include "bundle/app_context.hpp"
#include "bundle/asset_server.hpp"
#include "bundle/security_policy.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace quorvale::bundle;

constexpr std::string_view OWN_ORIGIN = "quorvale://localhost";

void serve(benchmark::State& state, char const* uri)
{
    AssetProvider const assets(embedded_assets());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto response = serve_asset(assets, CONTENT_SECURITY_POLICY, OWN_ORIGIN, uri);
        bytes += response.body.size();
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The largest file in the table, whatever the front end holds today.
void serve_largest(benchmark::State& state)
{
    AssetProvider const assets(embedded_assets());
    std::string largest = "/index.html";
    std::size_t size = 0;
    for (auto const& entry : assets.table().entries) {
        if (entry.size > size) {
            size = entry.size;
            largest = std::string(entry.path);
        }
    }
    state.SetLabel(largest);
    serve(state, ("quorvale://localhost" + largest).c_str());
}

}

BENCHMARK_CAPTURE(serve, index_page, "quorvale://localhost/");
BENCHMARK_CAPTURE(serve, script_module, "quorvale://localhost/transport.mjs");
BENCHMARK_CAPTURE(serve, missing_file_falls_back_to_index, "quorvale://localhost/no/such/file");
BENCHMARK(serve_largest);
