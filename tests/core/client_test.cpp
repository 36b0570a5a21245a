// SPDX-License-Identifier: MIT
#include "core/client.hpp"
#include "core/sign_in_permit.hpp"

#include "test_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace quorvale {
namespace {

std::shared_ptr<Client> make_client()
{
    return test::make_test_client();
}

TEST(Client, StartsWithTheDocumentedValues)
{
    auto client = make_client();
    EXPECT_EQ(client->stream_generation.load(), 0u);
    EXPECT_FALSE(client->alerts_enabled.load());
    EXPECT_EQ(client->viewing_conversation.get(), "");
    EXPECT_FALSE(client->focus_lost_at.get().has_value());
    auto state = client->window_state.get();
    EXPECT_TRUE(state.state_dir.empty());
    EXPECT_FALSE(state.pending_placement.has_value());
}

// Takes permits up to the limit, checks that one more is refused, then gives one back from another
// thread and checks that exactly one can be taken again.
TEST(Client, NoMoreThanEightNotificationsArePending)
{
    auto client = make_client();
    std::vector<NotificationPermit> pending;
    for (int i = 0; i < MAX_PENDING_NOTIFICATIONS; ++i) {
        auto permit = NotificationPermit::try_take(client->notification_permits);
        ASSERT_TRUE(permit.has_value()) << "permit " << i;
        // The permit is moved into the vector to keep it held; left in the loop variable, it would
        // go back at the end of each turn.
        pending.push_back(std::move(*permit));
    }
    EXPECT_FALSE(NotificationPermit::try_take(client->notification_permits).has_value());

    // A permit handed to another task goes back when that task ends.
    std::thread task([permit = std::move(pending.back())] { });
    // Only the moved-from shell is destroyed here, since the thread's closure owns the permit now.
    // If the shell gave a permit back too, two would be free and the last check would fail.
    pending.pop_back();
    task.join();
    auto again = NotificationPermit::try_take(client->notification_permits);
    EXPECT_TRUE(again.has_value());
    EXPECT_FALSE(NotificationPermit::try_take(client->notification_permits).has_value());
}

// A notification may finish after the client is gone. The semaphore is therefore shared, and
// releasing the permit after the client's reset must still reach it.
TEST(Client, NotificationPermitOutlivesTheClient)
{
    auto client = make_client();
    auto semaphore = client->notification_permits;
    auto permit = NotificationPermit::try_take(semaphore);
    ASSERT_TRUE(permit.has_value());
    client.reset();
    permit.reset();
    EXPECT_TRUE(semaphore->try_acquire());
}

// The inner block sets how long the first permit lives: the second attempt runs while it is held,
// and the check after the block shows that leaving the scope gave it back.
TEST(Client, SecondSignInIsRefusedWithoutWaiting)
{
    auto client = make_client();
    {
        auto first = SignInPermit::try_take(client->sign_in_permit);
        ASSERT_TRUE(first.has_value());
        // The first permit stays held until the second attempt has answered,
        // so an attempt that waited for it would never answer.
        auto second = std::async(std::launch::async, [&] { return SignInPermit::try_take(client->sign_in_permit).has_value(); });
        // The bounded wait turns an attempt that blocks into a reported failure before get() is
        // reached.
        ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(second.get());
    }
    EXPECT_TRUE(SignInPermit::try_take(client->sign_in_permit).has_value());
}

// Repeats the race for 20 rounds with eight threads each, because a single round could easily miss
// a faulty interleaving.
TEST(Client, OfSignInsStartedAtOnceExactlyOneGetsThePermit)
{
    auto client = make_client();
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> taken { 0 };
        // The threads spin on this flag until all of them exist, so that they try for the permit
        // at nearly the same moment and not in the order they were started.
        std::atomic<bool> go { false };
        // Holds the winner's permit until the round has been counted; if it were released inside
        // the thread, a later racer could rightly take it too. Each thread writes only its own
        // slot, and the vector never grows, so no lock is needed.
        std::vector<std::optional<SignInPermit>> held(8);
        std::vector<std::thread> racers;
        for (auto& slot : held)
            racers.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                if (auto permit = SignInPermit::try_take(client->sign_in_permit)) {
                    slot.emplace(std::move(*permit));
                    ++taken;
                }
            });
        go = true;
        for (auto& racer : racers)
            racer.join();
        ASSERT_EQ(taken.load(), 1);
        // Gives the permit back before the check below and the next round ask for it.
        held.clear();
        ASSERT_TRUE(SignInPermit::try_take(client->sign_in_permit).has_value()) << "given back when released";
    }
}

// Eight threads add 20000 each, so the counter must end at exactly 160000. An increment made of a
// separate load and store would lose some of them.
TEST(Client, ConcurrentGenerationIncrementsLoseNone)
{
    auto client = make_client();
    constexpr int threads = 8;
    constexpr int per_thread = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i)
                client->stream_generation.fetch_add(1);
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(client->stream_generation.load(), std::uint64_t(threads) * per_thread);
}

TEST(Client, PendingPlacementIsSetAndTakenAsOneValue)
{
    auto client = make_client();
    auto const stamp = MonotonicClock::now();
    client->window_state.with([&](WindowState& state) {
        state.pending_placement = PendingPlacement { .placement = { .x = -5, .y = 7, .w = 800, .h = 600, .maximized = true }, .save_pending_since = stamp };
    });
    // Reading and clearing happen within one callback on the stored state, so the placement is
    // handed out once; the final check finds it gone.
    auto taken = client->window_state.with([](WindowState& state) { return std::exchange(state.pending_placement, std::nullopt); });
    ASSERT_TRUE(taken.has_value());
    // The negative x has to come back unchanged, along with the size and the maximized flag.
    EXPECT_EQ(taken->placement, (Placement { .x = -5, .y = 7, .w = 800, .h = 600, .maximized = true }));
    EXPECT_EQ(taken->save_pending_since, stamp);
    EXPECT_FALSE(client->window_state.get().pending_placement.has_value());
}

}
}
