// SPDX-License-Identifier: MIT
#pragma once

#include "bundle/asset_table.hpp"

namespace quorvale::test {

// tests/bundle/fixtures/site, embedded by the build's asset generator.
bundle::AssetTable const& fixture_assets();

}
