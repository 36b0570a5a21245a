// SPDX-License-Identifier: MIT
#pragma once

#include "platform/error.hpp"

#include <map>
#include <optional>
#include <utility>

namespace quorvale::platform::fake {

// The failures a test has injected into a fake, per operation: each call of
// an operation fails with its error until the test lets it succeed again.
// Not locked: the fake holds its own lock around every use.
template<typename Op>
class InjectedFailures {
public:
    void fail(Op op, Error error) { m_failures[op] = std::move(error); }
    void succeed(Op op) { m_failures.erase(op); }
    void clear() { m_failures.clear(); }

    std::optional<Error> of(Op op) const
    {
        auto const found = m_failures.find(op);
        return found == m_failures.end() ? std::nullopt : std::optional<Error>(found->second);
    }

private:
    std::map<Op, Error> m_failures;
};

}
