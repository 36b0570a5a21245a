// SPDX-License-Identifier: MIT
// A standard header first, then Asio: the opposite order of runtime_test.cpp.
#include <cstdlib>
#include <vector>

#include <asio/awaitable.hpp>

namespace quorvale::net {

bool asio_uses_aligned_alloc_when_included_last()
{
#if defined(ASIO_HAS_STD_ALIGNED_ALLOC)
    return true;
#else
    return false;
#endif
}

}
