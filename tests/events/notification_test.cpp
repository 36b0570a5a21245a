// SPDX-License-Identifier: MIT
// Which new messages raise a notification, and what the notification job
// does with the answer.
#include "events_fixture.hpp"

#include "events/notify_new_message.hpp"
#include "events/packet_notifications.hpp"

#include <gtest/gtest.h>

namespace quorvale::test {
namespace {

using platform::NotificationOutcome;
using platform::fake::FakeWindowState;
namespace request = platform::fake::window_request;

// The signed-in account in these tests. It is compared with a message's actor exactly, so the same
// address with a capital A counts as someone else.
constexpr auto EMAIL = "alex@quorvale.example";

// Counts by taking permits until none is left; the vector gives them back when the function
// returns. Until then no permit is free, so it must not run beside code that is about to take one.
std::size_t free_permits(Client& client)
{
    // The permits have to be kept: one dropped inside the loop would be free again at once, and
    // the loop would not end.
    std::vector<NotificationPermit> taken;
    while (auto permit = NotificationPermit::try_take(client.notification_permits))
        taken.push_back(std::move(*permit));
    return taken.size();
}

nlohmann::json message(std::uint64_t id, std::string const& conversation = "c1", std::string const& actor = "jules@quorvale.example")
{
    return { { "id", id }, { "type", "message.created" }, { "actor", actor }, { "conversation", conversation }, { "message_id", id } };
}

enum class Screen {
    NoWindow,
    Focused,
    Unfocused,
    HiddenMinimized,
};

// The defaults describe a message that may notify: the window is unfocused, conversation c1 is on
// view and alerts are on. A case names what it changes, and element may be any JSON, whether or
// not it has the form of an event.
struct DecisionCase {
    std::string_view name;
    nlohmann::json element;
    bool notifies;
    Screen screen { Screen::Unfocused };
    std::string viewing { "c1" };
    bool alerts { true };
};

void PrintTo(DecisionCase const& c, std::ostream* out)
{
    *out << c.name << " " << c.element.dump();
}

// The cursor before the packet is 10 in the test below, so id 11 is new while 10 and 3 are not. An
// id of 11.0, a text or a negative number does not count as an id. A missing or odd actor still
// notifies, as it is not the account's own address. A missing conversation, or one that is not a
// text, is treated as the empty one and so matches an empty viewing text when the window is
// focused.
std::vector<DecisionCase> const DECISION_CASES {
    { .name = "someone else's new message", .element = message(11), .notifies = true },
    { .name = "own message", .element = message(11, "c1", EMAIL), .notifies = false },
    { .name = "actor differs only in letter case", .element = message(11, "c1", "Alex@quorvale.example"), .notifies = true },
    { .name = "no actor", .element = { { "id", 11 }, { "type", "message.created" }, { "conversation", "c1" } }, .notifies = true },
    { .name = "actor not a text", .element = { { "id", 11 }, { "type", "message.created" }, { "actor", 5 } }, .notifies = true },
    { .name = "id equal to the cursor before", .element = message(10), .notifies = false },
    { .name = "id below the cursor", .element = message(3), .notifies = false },
    { .name = "id as a text", .element = { { "id", "11" }, { "type", "message.created" } }, .notifies = false },
    { .name = "id with a fraction", .element = { { "id", 11.0 }, { "type", "message.created" } }, .notifies = false },
    { .name = "id negative", .element = { { "id", -11 }, { "type", "message.created" } }, .notifies = false },
    { .name = "no id", .element = { { "type", "message.created" } }, .notifies = false },
    { .name = "another type", .element = { { "id", 11 }, { "type", "message.updated" }, { "actor", "jules@quorvale.example" } }, .notifies = false },
    { .name = "type in other case", .element = { { "id", 11 }, { "type", "Message.created" } }, .notifies = false },
    { .name = "no type", .element = { { "id", 11 } }, .notifies = false },
    { .name = "not an object", .element = 11, .notifies = false },
    { .name = "focused on that conversation", .element = message(11), .notifies = false, .screen = Screen::Focused },
    { .name = "focused on another conversation", .element = message(11), .notifies = true, .screen = Screen::Focused, .viewing = "c2" },
    { .name = "that conversation, unfocused", .element = message(11), .notifies = true, .screen = Screen::Unfocused },
    { .name = "that conversation, hidden and minimised", .element = message(11), .notifies = true, .screen = Screen::HiddenMinimized },
    { .name = "that conversation, no main window", .element = message(11), .notifies = true, .screen = Screen::NoWindow },
    { .name = "no conversation, focused on none", .element = { { "id", 11 }, { "type", "message.created" } }, .notifies = false,
        .screen = Screen::Focused, .viewing = "" },
    { .name = "conversation not a text, focused on none", .element = { { "id", 11 }, { "type", "message.created" }, { "conversation", 4 } },
        .notifies = false, .screen = Screen::Focused, .viewing = "" },
    { .name = "no conversation, unfocused", .element = { { "id", 11 }, { "type", "message.created" } }, .notifies = true, .viewing = "" },
    { .name = "alerts off", .element = message(11), .notifies = false, .alerts = false },
};

class NotificationDecision : public ::testing::TestWithParam<DecisionCase> { };

TEST_P(NotificationDecision, FollowsTheRules)
{
    auto const& c = GetParam();
    EventsFixture f;
    if (c.screen != Screen::NoWindow) {
        auto window = f.add_main_window();
        window->set_state({
            .visible = c.screen != Screen::HiddenMinimized,
            .minimized = c.screen == Screen::HiddenMinimized,
            .focused = c.screen == Screen::Focused,
        });
    }
    f.client->viewing_conversation.set(c.viewing);
    f.client->alerts_enabled = c.alerts;

    // json::array keeps the element inside a list whatever its shape, a bare number included. The
    // comparison uses the old cursor, the 10 passed in the next line; measured against the
    // packet's own cursor of 12, id 11 would not be new.
    nlohmann::json const packet = { { "cursor", 12 }, { "events", nlohmann::json::array({ c.element }) } };
    auto const started = events::start_notifications(f.app, *f.client, EMAIL, packet, 10);
    EXPECT_EQ(started, c.notifies ? 1u : 0u);
    if (c.notifies) {
        ASSERT_TRUE(f.platform.fake_notifier().wait_for_shown(1));
        auto const shown = f.platform.fake_notifier().shown();
        EXPECT_EQ(shown[0].title, "Quorvale Chat");
    }
    // Each notification gives its permit back once its answer, which comes
    // through the main loop, has been acted on.
    EXPECT_TRUE(f.platform.loop().run_until([&] { return free_permits(*f.client) == MAX_PENDING_NOTIFICATIONS; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, NotificationDecision, ::testing::ValuesIn(DECISION_CASES), [](auto const& info) {
    std::string name;
    for (char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(NotificationPermits, TenMessagesWithEightPermitsRaiseEightAndNoneIsQueued)
{
    EventsFixture f;
    f.client->alerts_enabled = true;
    auto& notifier = f.platform.fake_notifier();
    // While held, the notifier gives no answers, so the permits taken below stay taken.
    notifier.hold();

    nlohmann::json events = nlohmann::json::array();
    for (std::uint64_t id = 1; id <= 10; ++id)
        events.push_back(message(id, "c" + std::to_string(id)));
    // Ids 1 to 10 all lie above the cursor 0 and would notify, but the permits run out after
    // eight. The other two are passed over and not kept for later.
    EXPECT_EQ(events::start_notifications(f.app, *f.client, EMAIL, { { "cursor", 10 }, { "events", events } }, 0), 8u);
    ASSERT_TRUE(notifier.wait_for_pending(8));
    EXPECT_EQ(free_permits(*f.client), 0u);
    // Id 11 is newer than 10, so the lack of a permit alone makes this 0, and the call returns
    // without waiting for one.
    EXPECT_EQ(events::start_notifications(f.app, *f.client, EMAIL, { { "cursor", 11 }, { "events", { message(11) } } }, 10), 0u);

    // One answered notification frees one permit for a later message.
    notifier.release_one();
    // The permit comes back when the answer is handled on the main loop, so the loop has to run
    // before one can be free.
    ASSERT_TRUE(f.platform.loop().run_until([&] { return free_permits(*f.client) == 1; }));
    EXPECT_EQ(events::start_notifications(f.app, *f.client, EMAIL, { { "cursor", 12 }, { "events", { message(12) } } }, 11), 1u);
    ASSERT_TRUE(notifier.wait_for_shown(9));
    notifier.release_all();
    EXPECT_TRUE(f.platform.loop().run_until([&] { return free_permits(*f.client) == MAX_PENDING_NOTIFICATIONS; }));

    // The ninth and tenth messages never got a notification.
    EXPECT_EQ(notifier.shown().size(), 9u);
}

TEST(NotificationPermits, TwoNewMessagesOfOnePacketRaiseTwo)
{
    EventsFixture f;
    f.client->alerts_enabled = true;
    // Both ids lie above the cursor 1. Two notifications are started and shown: messages of one
    // packet are not merged into one.
    EXPECT_EQ(events::start_notifications(f.app, *f.client, EMAIL, { { "cursor", 3 }, { "events", { message(2), message(3, "c2") } } }, 1), 2u);
    EXPECT_TRUE(f.platform.fake_notifier().wait_for_shown(2));
}

TEST(NotificationPermits, PacketsWithoutAnEventListRaiseNone)
{
    EventsFixture f;
    f.client->alerts_enabled = true;
    // No events member here, and in the next line an object where a list belongs: both count as no
    // messages and not as an error. Inside a list, message(3) would notify, since its id is above
    // 1.
    EXPECT_EQ(events::start_notifications(f.app, *f.client, EMAIL, { { "cursor", 3 } }, 1), 0u);
    EXPECT_EQ(events::start_notifications(f.app, *f.client, EMAIL, { { "cursor", 3 }, { "events", message(3) } }, 1), 0u);
}

TEST(NewMessageNotification, TextsActionTimeAndIdentity)
{
    // Built without arguments, so neither the sender nor the text of the message can appear in it.
    auto const n = events::new_message_notification();
    EXPECT_EQ(n.title, "Quorvale Chat");
    EXPECT_EQ(n.app_name, "Quorvale Chat");
    EXPECT_EQ(n.app_id, "io.quorvale.chat");
    // The program's icon by name, for servers that do not look the desktop
    // entry up, and no sound.
    EXPECT_EQ(n.icon, "io.quorvale.chat");
    EXPECT_TRUE(n.silent);
    EXPECT_EQ(n.body, "You have a new message. Open Chat to reply.");
    EXPECT_EQ(n.action_id, "open");
    EXPECT_EQ(n.action_label, "Open conversation");
    EXPECT_EQ(n.display_time, std::chrono::milliseconds(10000));
}

TEST(NewMessageNotification, ActivationShowsTheWindowThenOpensTheConversation)
{
    struct Case {
        std::string conversation;
        std::string payload;
    };
    for (auto const& c : std::vector<Case> {
             { "c1", R"("c1")" },
             { "", R"("")" },
             { "a\"b\\c\nd\te\x01", R"("a\"b\\c\nd\te\u0001")" },
             { "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"" },
         }) {
        EventsFixture f;
        auto window = f.add_main_window();
        // Hidden and minimised to begin with, so that the effect of Show and Unminimize can be
        // seen in the state afterwards.
        window->set_state({ .visible = false, .minimized = true });
        f.platform.fake_notifier().script(NotificationOutcome::Activated);
        // notify_new_message takes ownership of a permit, so the caller has to take one first. Its
        // return at the end of the round shows that the job is over.
        auto permit = NotificationPermit::try_take(f.client->notification_permits);
        ASSERT_TRUE(permit);

        events::notify_new_message(f.app, c.conversation, std::move(*permit));
        // The answer comes through the main loop, where the window requests
        // run before the event is delivered.
        ASSERT_TRUE(f.platform.loop().run_until([&] { return window->requests().size() == 3; }));
        // The order is part of the check: the window is made visible and restored before it asks
        // for the focus.
        EXPECT_EQ(window->requests(), (std::vector<platform::fake::WindowRequest> { request::Show {}, request::Unminimize {}, request::Focus {} }));
        EXPECT_TRUE(window->state().visible);
        EXPECT_FALSE(window->state().minimized);
        EXPECT_EQ(f.emitted(), (std::vector<Emitted> { { "open-conversation", c.payload } }));
        EXPECT_EQ(free_permits(*f.client), MAX_PENDING_NOTIFICATIONS);
    }
}

TEST(NewMessageNotification, AnythingButActivationChangesNothingAndFreesThePermit)
{
    // Two ordinary answers and a failed call are treated alike. The window exists in each round,
    // so an unwanted request would be recorded, and a permit kept back here would lower the number
    // of later notifications for good.
    for (auto const& outcome : std::vector<Result<NotificationOutcome>> {
             NotificationOutcome::Dismissed, NotificationOutcome::Expired, fail(ErrorKind::Unavailable, "no notification server") }) {
        EventsFixture f;
        auto window = f.add_main_window();
        f.platform.fake_notifier().script(outcome);
        auto permit = NotificationPermit::try_take(f.client->notification_permits);
        ASSERT_TRUE(permit);
        events::notify_new_message(f.app, "c1", std::move(*permit));
        f.platform.loop().run_pending();
        EXPECT_TRUE(window->requests().empty());
        EXPECT_TRUE(f.emitted().empty());
        EXPECT_EQ(free_permits(*f.client), MAX_PENDING_NOTIFICATIONS);
    }
}

TEST(NewMessageNotification, ActivationWithoutAMainWindowStillOpensTheConversation)
{
    EventsFixture f;
    f.platform.fake_notifier().script(NotificationOutcome::Activated);
    auto permit = NotificationPermit::try_take(f.client->notification_permits);
    ASSERT_TRUE(permit);
    // Without a window the three window requests are left out, which is not treated as a failure:
    // the page event goes out all the same.
    events::notify_new_message(f.app, "c9", std::move(*permit));
    f.platform.loop().run_pending();
    EXPECT_EQ(f.emitted(), (std::vector<Emitted> { { "open-conversation", R"("c9")" } }));
}

}
}
