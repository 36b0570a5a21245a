// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace quorvale::trace {

// The points that a page call and a live packet pass on their way through
// the program. bench/compare.sh builds a program that notes when each one
// is passed (QUORVALE_LEG_TRACE), so that a slow call or packet shows the
// leg that made it slow; every other build compiles the notes to nothing.
enum class Leg {
    // A page call: its message came in on the main thread; its task began
    // on a worker; libcurl took its transfer; the answer's head arrived; the
    // transfer ended; the command answered; the answer's turn came on the
    // main thread; WebKit took it.
    CallReceived,
    TaskStarted,
    TransferAdded,
    HeadArrived,
    TransferEnded,
    AnswerReady,
    AnswerOnMain,
    AnswerHanded,
    // A chunk of an answer's body arrived (a live packet is one or more in
    // the event stream's body).
    BodyChunk,
    // A call into the page (a live packet's) was made; its turn came on the
    // main thread; WebKit took it.
    PageCallReady,
    PageCallOnMain,
    PageCallHanded,
};

#if QUORVALE_LEG_TRACE
// Appends one line, "<leg> <ns since the epoch> <thread> <key> <detail>",
// to the file that QUORVALE_LEG_TRACE_FILE names, if any. The key tells
// apart the calls, transfers and page calls on their way at once: the
// address of what carries one, for as long as it does.
void note(Leg leg, void const* key = nullptr, std::string_view detail = {});
#else
inline void note(Leg, void const* = nullptr, std::string_view = {}) { }
#endif

}
