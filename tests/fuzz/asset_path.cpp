// SPDX-License-Identifier: MIT
// The asset path lookup of the embedded front end: a path finds exactly the
// file stored under it, every stored file is found under its own path, and
// any request of the web view is answered with a whole file of the table
// (the entry page standing in for every path that is none).
#include "bundle/app_context.hpp"
#include "bundle/asset_provider.hpp"
#include "bundle/asset_server.hpp"
#include "bundle/security_policy.hpp"

#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

using namespace quorvale;

namespace {

constexpr std::string_view ORIGIN = "quorvale://localhost";

bundle::AssetProvider const& assets()
{
    static bundle::AssetProvider const provider(bundle::embedded_assets());
    return provider;
}

// Every file's text, read once by its own path.
std::set<std::string> const& stored_files()
{
    static std::set<std::string> const files = [] {
        std::set<std::string> all;
        for (auto const& entry : assets().table().entries) {
            auto file = assets().get_asset(entry.path);
            FUZZ_CHECK(file.has_value());
            all.insert(std::move(*file));
        }
        return all;
    }();
    return files;
}

bool stored_path(std::string_view path)
{
    for (auto const& entry : assets().table().entries) {
        if (entry.path == path)
            return true;
    }
    return false;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const path(reinterpret_cast<char const*>(data), size);
    // Exact lookup: found exactly when some entry has this very path.
    FUZZ_CHECK(assets().get_asset(path).has_value() == stored_path(path));
    FUZZ_CHECK(bundle::asset_key(path).find("//") == std::string::npos);

    auto const answer = bundle::serve_asset(assets(), bundle::CONTENT_SECURITY_POLICY, ORIGIN, std::string(ORIGIN) + "/" + std::string(path));
    FUZZ_CHECK(answer.status == 200);
    FUZZ_CHECK(stored_files().contains(answer.body));
    return 0;
}
