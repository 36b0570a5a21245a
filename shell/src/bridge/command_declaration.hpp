// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string_view>

namespace quorvale::bridge {

// How the dispatcher runs a page command: inside the call, on the main
// thread, or as a task on the runtime.
enum class Runs {
    Inline,
    Task,
};

// What the value under an argument key must be; each kind has its reader in
// CommandArgs.
enum class ArgumentKind {
    Text,
    OptionalText,
    UnsignedInteger,
    TextMap,
};

// An argument key of a declared command, typed by its kind, so that the
// body reads it with the reader the declaration names.
template<ArgumentKind Kind>
struct Argument {
    std::string_view key;
};

struct ArgumentDeclaration {
    std::string_view key;
    ArgumentKind kind;
};

// One declared page command, for code that goes through all of them.
struct CommandDeclaration {
    std::string_view name;
    Runs runs;
    std::span<ArgumentDeclaration const> arguments;   // in the order the body reads them
};

}
