// SPDX-License-Identifier: MIT
// How the event stream task reads a body: blocks, payload lines, cursors,
// the buffer limit, each fed whole, split at every point and in random
// pieces, which must all read alike.
#include "events_fixture.hpp"

#include "events/event_stream_state.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quorvale::test {
namespace {

using events::EventStreamState;
using Next = EventStreamState::Next;

struct Fed {
    std::vector<std::string> chat_events;
    std::uint64_t cursor;
    Next last;
};

// Plays the part of the task's read loop: the chunks go to on_chunk one by one until it answers
// something other than Read. The state starts with the client's current generation, since with
// another one the first chunk would be dropped as stale.
Fed feed(std::vector<std::string> const& chunks, std::uint64_t after = 0)
{
    // Cases feed thousands of bodies: they share one runtime and state, and
    // each gets a desktop of its own to record what reached the pages.
    static net::Runtime runtime(1, 1);
    static auto const client = make_test_client();
    platform::fake::FakePlatform platform;
    AppHandle const app(platform, runtime, client);
    EventStreamState state(app, "alex@quorvale.example", client, after, client->stream_generation.load());
    Next last = Next::Read;
    for (auto const& chunk : chunks) {
        last = state.on_chunk(chunk);
        // After End or Wait the task is done with this connection, so the remaining chunks are not
        // delivered.
        if (last != Next::Read)
            break;
    }
    std::vector<std::string> payloads;
    // Payloads of events with another name are collected too, so an unexpected event shows up as a
    // wrong list instead of going unnoticed.
    for (auto const& e : emitted_events(platform))
        payloads.push_back(e.payload);
    return { payloads, state.cursor(), last };
}

// size counts the whole block with its two closing newlines. For cursor 7 the head is 25 bytes and
// the tail 4, so size - 29 fill characters go between them. size must not be smaller than head and
// tail together: the unsigned subtraction would wrap round to a huge length.
std::string packet_of_size(std::size_t size, std::uint64_t cursor)
{
    std::string const head = "data: {\"cursor\":" + std::to_string(cursor) + ",\"pad\":\"";
    std::string const tail = "\"}\n\n";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct ParseCase {
    std::string_view name;
    std::string stream;
    std::vector<std::string> chat_events;
    std::uint64_t cursor;
    Next last { Next::Read };
    std::uint64_t after { 0 };
};

void PrintTo(ParseCase const& c, std::ostream* out)
{
    *out << c.name;
}

// A block ends at two newlines in a row, so CR LF CR LF does not end one. A block that starts with
// "event: expired" ends the task. Otherwise its first line starting with "data: " counts and must
// hold one JSON object whose cursor is an unsigned 64-bit integer; 5.0, -1 and 2^64 fail. An
// ignored block sends nothing and leaves the cursor alone. The NUL case states its length, 21 (18
// bytes of text, the NUL, two newlines), because a plain literal would stop at the NUL.
std::vector<ParseCase> const PARSE_CASES {
    { .name = "one packet", .stream = "data: {\"cursor\":1,\"events\":[]}\n\n", .chat_events = { R"({"cursor":1,"events":[]})" }, .cursor = 1 },
    { .name = "members sorted, no blanks", .stream = "data: { \"b\" : 1 , \"cursor\" : 3, \"a\": {\"z\":1,\"y\":[ 1, 2.5 ]}}\n\n",
        .chat_events = { R"({"a":{"y":[1,2.5],"z":1},"b":1,"cursor":3})" }, .cursor = 3 },
    { .name = "several characters of several bytes", .stream = "data: {\"cursor\":2,\"t\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}\n\n",
        .chat_events = { "{\"cursor\":2,\"t\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}" }, .cursor = 2 },
    { .name = "invalid UTF-8 becomes U+FFFD", .stream = "data: {\"cursor\":2,\"t\":\"a\xFF" "b\"}\n\n",
        .chat_events = { "{\"cursor\":2,\"t\":\"a\xEF\xBF\xBD" "b\"}" }, .cursor = 2 },
    { .name = "two packets, a partial third", .stream = "data: {\"cursor\":1}\n\ndata: {\"cursor\":2}\n\ndata: {\"cursor\":3}\n",
        .chat_events = { R"({"cursor":1})", R"({"cursor":2})" }, .cursor = 2 },
    { .name = "CR LF CR LF separates nothing", .stream = "data: {\"cursor\":1}\r\n\r\ndata: {\"cursor\":2}\r\n\r\n", .chat_events = {}, .cursor = 0 },
    { .name = "CR LF LF: the CR is a blank after the value", .stream = "data: {\"cursor\":4}\r\n\n", .chat_events = { R"({"cursor":4})" }, .cursor = 4 },
    { .name = "blanks and tabs around the value", .stream = "data:  \t{\"cursor\":4} \t\r\n\n", .chat_events = { R"({"cursor":4})" }, .cursor = 4 },
    { .name = "data: without the blank", .stream = "data:{\"cursor\":1}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "a blank before data:", .stream = " data: {\"cursor\":1}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "a payload over two data lines", .stream = "data: {\"cursor\":\ndata: 1}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "only the first data line counts", .stream = "data: {\"cursor\":1}\ndata: {\"cursor\":2}\n\n", .chat_events = { R"({"cursor":1})" }, .cursor = 1 },
    { .name = "an id line first", .stream = "id: 5\ndata: {\"cursor\":5}\n\n", .chat_events = { R"({"cursor":5})" }, .cursor = 5 },
    { .name = "event and comment lines are passed over", .stream = ": hi\nevent: packet\r\ndata: {\"cursor\":6}\n\n", .chat_events = { R"({"cursor":6})" }, .cursor = 6 },
    { .name = "no data line", .stream = "id: 5\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "an empty block", .stream = "\n\ndata: {\"cursor\":1}\n\n", .chat_events = { R"({"cursor":1})" }, .cursor = 1 },
    { .name = "a byte-order mark before the value", .stream = "data: {\"cursor\":1}\n\ndata: \xEF\xBB\xBF{\"cursor\":2}\n\n",
        .chat_events = { R"({"cursor":1})" }, .cursor = 1 },
    { .name = "a byte-order mark after a blank", .stream = "data:  \xEF\xBB\xBF{\"cursor\":2}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "a byte-order mark inside a text is kept", .stream = "data: {\"cursor\":2,\"t\":\"\xEF\xBB\xBF\"}\n\n",
        .chat_events = { "{\"cursor\":2,\"t\":\"\xEF\xBB\xBF\"}" }, .cursor = 2 },
    { .name = "text after the value", .stream = "data: {\"cursor\":1} x\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "a NUL after the value", .stream = std::string("data: {\"cursor\":1}\0\n\n", 21), .chat_events = {}, .cursor = 0 },
    { .name = "not an object", .stream = "data: [1]\n\ndata: 5\n\ndata: \"x\"\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "not JSON", .stream = "data: {cursor:1}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "expired ends the task, later blocks of the chunk dropped",
        .stream = "data: {\"cursor\":1}\n\nevent: expired\ndata: {}\n\ndata: {\"cursor\":9}\n\n",
        .chat_events = { R"({"cursor":1})", R"({"expired":true})" }, .cursor = 1, .last = Next::End },
    { .name = "expired continued on the same line", .stream = "event: expiredsoon\n\n", .chat_events = { R"({"expired":true})" }, .cursor = 0, .last = Next::End },
    { .name = "expired anywhere but at the start", .stream = "id: 1\nevent: expired\n\ndata: {\"cursor\":2}\n\n", .chat_events = { R"({"cursor":2})" }, .cursor = 2 },
    { .name = "expired in upper case", .stream = "event: Expired\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "cursor 5.0", .stream = "data: {\"cursor\":5.0}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "cursor 5e0", .stream = "data: {\"cursor\":5e0}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "cursor as a text", .stream = "data: {\"cursor\":\"5\"}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "cursor -1", .stream = "data: {\"cursor\":-1}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "cursor missing", .stream = "data: {\"events\":[]}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "cursor null", .stream = "data: {\"cursor\":null}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "cursor 2^64-1", .stream = "data: {\"cursor\":18446744073709551615}\n\n",
        .chat_events = { R"({"cursor":18446744073709551615})" }, .cursor = 18446744073709551615u },
    { .name = "cursor 2^64", .stream = "data: {\"cursor\":18446744073709551616}\n\n", .chat_events = {}, .cursor = 0 },
    { .name = "a smaller cursor is taken", .stream = "data: {\"cursor\":3}\n\n", .chat_events = { R"({"cursor":3})" }, .cursor = 3, .after = 10 },
    { .name = "other members and events pass through",
        .stream = "data: {\"reset\":true,\"cursor\":8,\"events\":[{\"type\":\"x\",\"id\":8,\"message_id\":3},7]}\n\n",
        .chat_events = { R"({"cursor":8,"events":[{"id":8,"message_id":3,"type":"x"},7],"reset":true})" }, .cursor = 8 },
    { .name = "a payload nested too deep", .stream = "data: {\"cursor\":1,\"d\":" + std::string(600, '[') + std::string(600, ']') + "}\n\n",
        .chat_events = {}, .cursor = 0 },
    { .name = "nesting inside texts does not count", .stream = "data: {\"cursor\":1,\"d\":\"" + std::string(600, '[') + "\"}\n\n",
        .chat_events = { "{\"cursor\":1,\"d\":\"" + std::string(600, '[') + "\"}" }, .cursor = 1 },
};

class StreamParse : public ::testing::TestWithParam<ParseCase> { };

// The cuts fall inside "data: ", inside numbers, inside characters of several bytes and between
// the two closing newlines. The state therefore has to keep an incomplete block until the rest
// arrives and must not judge it early.
TEST_P(StreamParse, ReadsAlikeHoweverTheBodyIsCut)
{
    auto const& c = GetParam();
    auto const whole = feed({ c.stream }, c.after);
    EXPECT_EQ(whole.chat_events, c.chat_events);
    EXPECT_EQ(whole.cursor, c.cursor);
    EXPECT_EQ(whole.last, c.last);

    // Starts at 1 and stops before the size, so neither piece is empty; a stream of n bytes is
    // split in n - 1 ways.
    for (std::size_t at = 1; at < c.stream.size(); ++at) {
        auto const split = feed({ c.stream.substr(0, at), c.stream.substr(at) }, c.after);
        ASSERT_EQ(split.chat_events, c.chat_events) << "split at " << at;
        ASSERT_EQ(split.cursor, c.cursor) << "split at " << at;
        ASSERT_EQ(split.last, c.last) << "split at " << at;
    }

    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < c.stream.size();) {
            // Pieces of 1 to 7 bytes spread a packet over many chunks, which a single split cannot
            // do. substr shortens the last piece, so at may step past the end, and the loop's
            // comparison allows for that.
            auto const length = std::uniform_int_distribution<std::size_t>(1, 7)(random);
            pieces.push_back(c.stream.substr(at, length));
            at += length;
        }
        auto const cut = feed(pieces, c.after);
        ASSERT_EQ(cut.chat_events, c.chat_events) << "round " << round;
        ASSERT_EQ(cut.cursor, c.cursor) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, StreamParse, ::testing::ValuesIn(PARSE_CASES), [](auto const& info) {
    std::string name;
    for (char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(StreamBufferLimit, ExactlyTheLimitIsReadOneMoreByteDropsTheConnection)
{
    // The limit is inclusive: a block of exactly STREAM_BUFFER_LIMIT bytes, closing newlines
    // included, is read, and with one byte more on_chunk answers Wait. The cursor then stays at 0,
    // so the next connection asks from the same place again.
    auto const exact = feed({ packet_of_size(events::STREAM_BUFFER_LIMIT, 7) });
    ASSERT_EQ(exact.chat_events.size(), 1u);
    EXPECT_EQ(exact.cursor, 7u);
    EXPECT_EQ(exact.last, Next::Read);

    auto const over = feed({ packet_of_size(events::STREAM_BUFFER_LIMIT + 1, 7) });
    EXPECT_TRUE(over.chat_events.empty());
    EXPECT_EQ(over.cursor, 0u);
    EXPECT_EQ(over.last, Next::Wait);
}

TEST(StreamBufferLimit, TheChunkThatPassesTheLimitLosesTheBlocksItCompletes)
{
    // 100 bytes wait in the buffer; the next chunk completes them and
    // brings blocks of its own, but takes the buffer one byte past the limit.
    std::string const waiting = "data: {\"cursor\":2,\"pad\":\"" + std::string(100 - 26, 'y');
    std::string const rest = "\"}\n\ndata: {\"cursor\":3}\n\n";
    // The lengths of waiting, rest and filler add up to the limit plus one. The first chunk does
    // not count, as its block was taken and left the buffer empty.
    auto const filler = packet_of_size(events::STREAM_BUFFER_LIMIT + 1 - waiting.size() - rest.size(), 4);
    auto const fed = feed({ "data: {\"cursor\":1}\n\n", waiting, rest + filler });
    // The packets with cursors 2, 3 and 4 are all complete at this point and still not delivered:
    // passing the limit is decided before blocks are taken. The cursor stays at 1, so the next
    // connection asks from before them.
    EXPECT_EQ(fed.chat_events, (std::vector<std::string> { R"({"cursor":1})" }));
    EXPECT_EQ(fed.cursor, 1u);
    EXPECT_EQ(fed.last, Next::Wait);
}

TEST(StreamBufferLimit, BlocksThatNeverEndFillTheBufferAndDropTheConnection)
{
    // A server that ends its blocks with CR LF CR LF.
    std::string const block = "data: {\"cursor\":1}\r\n\r\n";
    // A block is 22 bytes and the division rounds down, so the extra chunk takes the total past
    // the limit whatever its value. A CR stands between the newlines, so no block ends and the
    // buffer grows until on_chunk answers Wait.
    std::vector<std::string> chunks(events::STREAM_BUFFER_LIMIT / block.size() + 1, block);
    auto const fed = feed(chunks);
    EXPECT_TRUE(fed.chat_events.empty());
    EXPECT_EQ(fed.last, Next::Wait);
}

TEST(StreamBufferLimit, TakenBlocksMakeRoomAgain)
{
    // Many connections' worth of packets through one buffer: only what is
    // held at once counts against the limit.
    std::vector<std::string> chunks;
    // Eight packets, each as large as the whole limit: if taken blocks still counted, the second
    // packet would already drop the connection.
    for (std::uint64_t cursor = 1; cursor <= 8; ++cursor)
        chunks.push_back(packet_of_size(events::STREAM_BUFFER_LIMIT, cursor));
    auto const fed = feed(chunks);
    EXPECT_EQ(fed.chat_events.size(), 8u);
    EXPECT_EQ(fed.cursor, 8u);
    EXPECT_EQ(fed.last, Next::Read);
}

TEST(StreamAnswer, StatusDecidesWhatFollows)
{
    struct Case {
        std::uint16_t status;
        Next next;
        std::vector<std::string> chat_events;
    };
    // Statuses 200 to 299 go on to the body, 401 ends the task with expired, and the others send
    // offline and wait. 199 and 299 test the edges of the range; 302 and 304 show that a status in
    // the 300s is no stream either.
    for (auto const& c : std::vector<Case> {
             { 200, Next::Read, {} },
             { 204, Next::Read, {} },
             { 299, Next::Read, {} },
             { 401, Next::End, { R"({"expired":true})" } },
             { 302, Next::Wait, { R"({"offline":true})" } },
             { 304, Next::Wait, { R"({"offline":true})" } },
             { 199, Next::Wait, { R"({"offline":true})" } },
             { 403, Next::Wait, { R"({"offline":true})" } },
             { 503, Next::Wait, { R"({"offline":true})" } },
         }) {
        EventsFixture f;
        EventStreamState state(f.app, "", f.client, 0, 0);
        EXPECT_EQ(state.on_status(c.status), c.next) << c.status;
        EXPECT_EQ(f.chat_events(), c.chat_events) << c.status;
    }
}

TEST(StreamAnswer, AStaleTaskDropsItsFirstChunkSilently)
{
    EventsFixture f;
    EventStreamState state(f.app, "", f.client, 0, 0);
    ASSERT_TRUE(state.is_current());
    ASSERT_EQ(state.on_chunk("data: {\"cursor\":1}\n\ndata: {\"cur"), Next::Read);
    // Has the effect of a newer subscription taking over. The generation is checked before the
    // chunk is used, so even a block begun while the task was current is dropped, and End comes
    // back with no event sent.
    f.client->stream_generation.fetch_add(1);
    EXPECT_FALSE(state.is_current());
    EXPECT_EQ(state.on_chunk("sor\":2}\n\n"), Next::End);
    EXPECT_EQ(f.chat_events(), (std::vector<std::string> { R"({"cursor":1})" }));
}

TEST(StreamAnswer, TheUrlAsksFromTheLastAcceptedCursorInPlainDecimal)
{
    EventsFixture f;
    EventStreamState state(f.app, "", f.client, 0, 0);
    EXPECT_EQ(state.url("https://chat.example"), "https://chat.example/api/events/stream?after=0");
    (void)state.on_chunk("data: {\"cursor\":18446744073709551615}\n\ndata: {\"cursor\":12.0}\n\n");
    // 2^64 - 1 has to survive digit for digit, which a signed 64-bit number or a double could not
    // manage. The second block, with 12.0, is ignored and does not replace the cursor.
    EXPECT_EQ(state.url("https://chat.example"), "https://chat.example/api/events/stream?after=18446744073709551615");
    // A connection that ends drops a partial block; the cursor stays.
    (void)state.on_chunk("data: {\"cursor\":5}");
    // on_body_end must empty the buffer. If the partial block stayed, the two newlines below would
    // complete it and the cursor would become 5.
    EXPECT_EQ(state.on_body_end(), Next::Wait);
    (void)state.on_chunk("\n\n");
    EXPECT_EQ(state.url("https://chat.example"), "https://chat.example/api/events/stream?after=18446744073709551615");
}

TEST(ReconnectDelay, DoublesToThirtySecondsAndStartsOverAfterAPacket)
{
    EventsFixture f;
    EventStreamState state(f.app, "", f.client, 0, 0);
    std::vector<long> waits;
    // take_delay returns the current delay and moves on to the next, so each call counts as one
    // more connection without a packet: 1, 2, 4, 8, 16, then 32 held at 30.
    for (int i = 0; i < 7; ++i)
        waits.push_back(state.take_delay().count());
    EXPECT_EQ(waits, (std::vector<long> { 1, 2, 4, 8, 16, 30, 30 }));

    // An ignored block leaves the delay alone; an accepted packet resets it.
    (void)state.on_chunk("data: {\"cursor\":-1}\n\n");
    // Cursor -1 is refused, so this block is no accepted packet. A server that sends nothing but
    // unusable blocks therefore does not bring the delay down.
    EXPECT_EQ(state.take_delay().count(), 30);
    (void)state.on_chunk("data: {\"cursor\":1}\n\n");
    EXPECT_EQ(state.take_delay().count(), 1);
    EXPECT_EQ(state.take_delay().count(), 2);
}

}
}
