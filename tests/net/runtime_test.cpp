// SPDX-License-Identifier: MIT
// Asio comes first here on purpose: its configuration must not depend on
// which header a file includes first (see asio_config_probe.cpp).
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "manual_clock.hpp"
#include "net/async_mutex.hpp"
#include "net/handoff.hpp"
#include "net/runtime.hpp"
#include "run_coroutine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace quorvale::net {

// Exercises the coroutine runtime, its timers, an async mutex and a one-shot handoff on real
// worker threads. A test builds a Runtime, starts coroutines on its executor, and the test thread
// follows them through futures, mostly with a ten second limit so that a lost wake-up fails rather
// than hangs. Manual clocks stand in for time: the test waits until a coroutine is known to be
// suspended, then ends its wait. Coroutine lambdas reach their captures through the closure, so
// the closure and the captured locals must outlive the coroutine.
bool asio_uses_aligned_alloc_when_included_first()
{
#if defined(ASIO_HAS_STD_ALIGNED_ALLOC)
    return true;
#else
    return false;
#endif
}

// Declared outside the unnamed namespace, since it needs external linkage to reach its definition
// in the other translation unit.
bool asio_uses_aligned_alloc_when_included_last();

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::run_coroutine;

TEST(AsioConfiguration, IsTheSameWhateverHeaderComesFirst)
{
    // Two translation units that disagree on this macro would compile the same inline Asio code in
    // two ways within one program. Equality alone would also hold with the feature on in both, so
    // the next check pins it to off.
    EXPECT_EQ(asio_uses_aligned_alloc_when_included_first(), asio_uses_aligned_alloc_when_included_last());
    EXPECT_FALSE(asio_uses_aligned_alloc_when_included_first());
}

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndResumesOnThem)
{
    Runtime runtime(1, 1);
    std::thread::id worker, blocking, resumed;
    auto task = [&]() -> asio::awaitable<int> {
        worker = std::this_thread::get_id();
        auto note_thread = [&] {
            blocking = std::this_thread::get_id();
            return 7;
        };
        // The three ids are written on different threads without a lock; the await puts the writes
        // in order, and the test reads them only after the coroutine has finished.
        int const value = co_await runtime.run_blocking(note_thread);
        resumed = std::this_thread::get_id();
        co_return value;
    };
    EXPECT_EQ(run_coroutine(runtime.executor(), task()), 7);
    EXPECT_NE(blocking, worker);
    // Equality can be asked for only because there is a single worker; with more, the coroutine
    // might resume on another of them.
    EXPECT_EQ(resumed, worker);
}

TEST(Runtime, BlockingWorkLeavesTheOnlyWorkerFree)
{
    Runtime runtime(1, 1);
    std::promise<void> other_ran;
    auto blocked = [&]() -> asio::awaitable<bool> {
        // Blocks until a second coroutine on the one worker has run.
        auto wait_for_other = [ran = other_ran.get_future()] { return ran.wait_for(10s) == std::future_status::ready; };
        // The callable owns a std::future and so can only be moved, which makes run_blocking prove
        // that it takes move-only work. Were it run on the worker itself, the second coroutine
        // could not start and the wait would run out its ten seconds.
        co_return co_await runtime.run_blocking(std::move(wait_for_other));
    };
    auto other = [&]() -> asio::awaitable<void> {
        other_ran.set_value();
        co_return;
    };
    auto future = asio::co_spawn(runtime.executor(), blocked(), asio::use_future);
    runtime.spawn(other());
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

TEST(Runtime, FailuresComeBackToTheirCaller)
{
    Runtime runtime(1, 1);
    auto throwing = [&]() -> asio::awaitable<void> {
        // The exception is thrown on the blocking thread and has to surface at this co_await, from
        // where it leaves the coroutine and reaches the test.
        co_await runtime.run_blocking([] { throw std::runtime_error("keyring gone"); });
    };
    EXPECT_THROW(run_coroutine(runtime.executor(), throwing()), std::runtime_error);

    std::promise<std::string> reported;
    auto failing = []() -> asio::awaitable<void> {
        throw std::runtime_error("task failed");
        // Never reached, but it makes the lambda a coroutine. Without it the throw would happen
        // while calling failing(), before spawn had anything to run.
        co_return;
    };
    runtime.spawn(failing(), [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (std::exception const& e) {
            reported.set_value(e.what());
        }
    });
    // Asking for the future after the spawn loses nothing, because the promise keeps a value that
    // was set earlier.
    auto seen = reported.get_future();
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seen.get(), "task failed");
}

TEST(Runtime, UsesTheInjectedDelay)
{
    auto delay = std::make_shared<test::ManualClock>();
    Runtime runtime(1, 1, delay);
    // Compares addresses, so a copy or a wrapper around the injected delay would fail.
    EXPECT_EQ(&runtime.delay(), delay.get());
}

TEST(TimerDelay, ALosingWaitIsCancelledAtOnce)
{
    Runtime runtime(1, 1);
    TimerDelay delay;
    auto race = [&]() -> asio::awaitable<std::size_t> {
        // The || operator cancels the losing side but completes only when both sides have ended.
        // If the timer ignored cancellation, the race would last the full hour although the 1 ms
        // wait had won. The index counts operands from zero, hence 1.
        auto const winner = co_await (delay.wait(std::chrono::hours(1)) || delay.wait(1ms));
        co_return winner.index();
    };
    EXPECT_EQ(run_coroutine(runtime.executor(), race()), 1u);
}

TEST(ManualClock, RecordsEachWaitAndEndsItWhenTheTestSays)
{
    Runtime runtime(1, 1);
    test::ManualClock delay;
    std::atomic<int> steps { 0 };
    auto backoff = [&]() -> asio::awaitable<void> {
        for (auto const pause : { 1s, 2s, 300s }) {
            co_await delay.wait(pause);
            ++steps;
        }
    };
    auto done = asio::co_spawn(runtime.executor(), backoff(), asio::use_future);
    for (int step = 0; step < 3; ++step) {
        // A pending wait shows that the coroutine has done all its work up to that point, so the
        // counter is stable when read. In round 1, for example, the first pause has ended, steps
        // is 1, and the 2 s wait is the one pending.
        ASSERT_TRUE(delay.wait_for_pending(1));
        EXPECT_EQ(steps, step);
        ASSERT_TRUE(delay.complete_next());
    }
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    done.get();
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(delay.requested(), (std::vector<std::chrono::milliseconds> { 1s, 2s, 300s }));
    // With no wait left, complete_next reports false instead of blocking.
    EXPECT_FALSE(delay.complete_next());
}

TEST(ManualClock, AWaitThatLosesARaceLeavesNothingPending)
{
    Runtime runtime(1, 1);
    test::ManualClock limit;
    test::ManualClock work;
    auto race = [&]() -> asio::awaitable<std::size_t> {
        auto const winner = co_await (limit.wait(300s) || work.wait(1ms));
        co_return winner.index();
    };
    auto done = asio::co_spawn(runtime.executor(), race(), asio::use_future);
    // Both waits must be registered before one is ended; otherwise the test would not show that a
    // registered wait is withdrawn when it loses.
    ASSERT_TRUE(limit.wait_for_pending(1));
    ASSERT_TRUE(work.wait_for_pending(1));
    ASSERT_TRUE(work.complete_next());
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(done.get(), 1u);
    // Can be checked without a further wait, since the race finishes only after its cancelled side
    // has. The history in requested() still keeps the 300 s entry.
    EXPECT_EQ(limit.pending(), 0u);
    EXPECT_EQ(limit.requested(), std::vector<std::chrono::milliseconds> { 300s });
}

TEST(ManualClock, AWaitPendingWhenItsRuntimeEndsGoesWithIt)
{
    // The clock outlives the runtime, as in every fixture: a wait it kept
    // would hold its coroutine past the runtime it belongs to.
    test::ManualClock clock;
    // Defined outside the inner block so that the closure, which the suspended coroutine refers
    // to, lives longer than the runtime.
    auto waiting = [&]() -> asio::awaitable<void> { co_await clock.wait(300s); };
    {
        Runtime runtime(1, 1);
        asio::co_spawn(runtime.executor(), waiting(), asio::detached);
        ASSERT_TRUE(clock.wait_for_pending(1));
    }
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_FALSE(clock.complete_next());
}

TEST(ManualClock, EndsEachWaitOnAnExecutorOfManyThreads)
{
    // A wait and the test's move of the clock meet on different threads,
    // the wake-up at any moment of the wait's start.
    constexpr int ROUNDS = 500;
    test::ManualClock clock;
    Runtime runtime(4, 1);
    std::atomic<int> ended { 0 };
    auto waiting = [&]() -> asio::awaitable<void> {
        co_await clock.wait(1s);
        ++ended;
    };
    for (int round = 0; round < ROUNDS; ++round) {
        auto done = asio::co_spawn(runtime.executor(), waiting(), asio::use_future);
        ASSERT_TRUE(clock.wait_for_sleeps(1s, 1));
        // Advances by exactly the length of the wait, which is then due.
        clock.advance(1s);
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "round " << round;
        // Finishing each round before the next keeps one wait in play at a time; the many rounds
        // are there to hit different timings of start against wake-up.
        done.get();
    }
    EXPECT_EQ(ended, ROUNDS);
}

TEST(AsyncMutex, HoldersTakeTurnsInTheOrderTheyAsked)
{
    // One worker: each holder runs until it queues, so the order of asking is
    // the order of spawning; the holders still interleave at every suspension.
    Runtime runtime(1, 1);
    AsyncMutex mutex;
    std::mutex log_mutex;
    std::vector<std::string> log;
    auto record = [&](std::string entry) {
        std::scoped_lock lock(log_mutex);
        log.push_back(std::move(entry));
    };
    test::ManualClock first_holds;
    auto holder = [&](int id, bool wait_inside) -> asio::awaitable<void> {
        // Held until the coroutine's scope ends, so "out" is logged before the next holder can
        // enter.
        auto const held = co_await mutex.lock();
        record("in " + std::to_string(id));
        if (wait_inside)
            co_await first_holds.wait(1s);
        // Hand the thread to other work while holding the lock.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        record("out " + std::to_string(id));
    };
    std::vector<std::future<void>> done;
    done.push_back(asio::co_spawn(runtime.executor(), holder(0, true), asio::use_future));
    // Only a coroutine that already owns the mutex reaches this clock, so a pending wait proves
    // that holder 0 has the lock.
    ASSERT_TRUE(first_holds.wait_for_pending(1));
    // Queued one by one while the first holds the lock, so their order is known.
    for (int id = 1; id <= 5; ++id)
        done.push_back(asio::co_spawn(runtime.executor(), holder(id, false), asio::use_future));
    ASSERT_TRUE(first_holds.complete_next());
    for (auto& d : done)
        ASSERT_EQ(d.wait_for(10s), std::future_status::ready);
    // Strict pairs: in 0, out 0, in 1, out 1 and so on. A second holder let in during a suspension
    // would put its "in" between the two entries of a pair.
    std::vector<std::string> expected;
    for (int id = 0; id <= 5; ++id) {
        expected.push_back("in " + std::to_string(id));
        expected.push_back("out " + std::to_string(id));
    }
    EXPECT_EQ(log, expected);
}


TEST(Handoff, TheFirstTakerWaitsForTheAnswerAndEveryOtherGetsNone)
{
    // One worker runs the two takes in the order they were started.
    Runtime runtime(1, 1);
    Handoff<bool> handoff;
    auto take = [&]() -> asio::awaitable<std::optional<bool>> { co_return co_await handoff.take(); };
    // Must come before the takes, because a take with nothing expected returns none at once
    // instead of waiting.
    handoff.expect();
    auto first = asio::co_spawn(runtime.executor(), take(), asio::use_future);
    // On its way: the first taker waits, a second one is told there is none.
    auto second = asio::co_spawn(runtime.executor(), take(), asio::use_future);
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(second.get(), std::nullopt);
    // The second take has already ended on the single worker, so the first has run up to its wait;
    // the short timeout then shows that it is still suspended.
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout) << "the first waits for the answer";
    handoff.give(true);
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(first.get(), true);
    EXPECT_EQ(asio::co_spawn(runtime.executor(), take(), asio::use_future).get(), std::nullopt) << "taken once only";
}

TEST(Handoff, AnAnswerGivenFirstIsTakenAtOnceAndNoneAsExpectedIsNone)
{
    Runtime runtime(1, 1);
    // Captures nothing and gets the handoff by reference, so one lambda serves all three cases;
    // each handoff outlives its take because the test waits for the result.
    auto take = [](Handoff<int>& handoff) -> asio::awaitable<std::optional<int>> { co_return co_await handoff.take(); };
    Handoff<int> given;
    given.expect();
    given.give(7);
    EXPECT_EQ(asio::co_spawn(runtime.executor(), take(given), asio::use_future).get(), 7);

    Handoff<int> empty;
    empty.expect();
    // An empty answer still settles the expectation: the taker gets none without waiting.
    empty.give(std::nullopt);
    EXPECT_EQ(asio::co_spawn(runtime.executor(), take(empty), asio::use_future).get(), std::nullopt);

    Handoff<int> never;
    auto unexpected = asio::co_spawn(runtime.executor(), take(never), asio::use_future);
    // Checked with a limit before get(), which would otherwise block for good if the take waited.
    ASSERT_EQ(unexpected.wait_for(10s), std::future_status::ready) << "nothing expected: no wait";
    EXPECT_EQ(unexpected.get(), std::nullopt);
}

// A withdrawn answer reaches no one who asks after, whether it is in yet or
// still on its way.
TEST(Handoff, AWithdrawnAnswerReachesNoOneWhoAsksAfter)
{
    Runtime runtime(2, 1);
    auto take = [](Handoff<int>& handoff) -> asio::awaitable<std::optional<int>> { co_return co_await handoff.take(); };

    Handoff<int> given;
    given.expect();
    given.give(7);
    // Here the value is already stored, so withdrawing has to discard it; in the second case it
    // has to cancel the expectation instead.
    given.withdraw();
    EXPECT_EQ(asio::co_spawn(runtime.executor(), take(given), asio::use_future).get(), std::nullopt);

    Handoff<int> coming;
    coming.expect();
    coming.withdraw();
    auto late = asio::co_spawn(runtime.executor(), take(coming), asio::use_future);
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready) << "no wait for an answer that holds no longer";
    EXPECT_EQ(late.get(), std::nullopt);
    // The answer arriving after its withdrawal: the call must still be accepted with no one left
    // to take it.
    coming.give(7);
}
}
}
