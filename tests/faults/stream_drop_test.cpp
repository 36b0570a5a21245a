// SPDX-License-Identifier: MIT
// The event stream's connection cut inside a block, inside a character or
// right after a whole data line: nothing of the cut block reaches the page,
// the task reconnects after its delay from the last accepted cursor, and
// the packets of the next connection come through whole, however they are
// cut into chunks.
#include "stream_server_fixture.hpp"

namespace quorvale::test {
namespace {

// Pieces of the body as the fake server takes them: a text, or bytes in
// base64 where a piece ends or starts inside a character. Spelled out as an
// object: a braced return value reads as an array under clang.
nlohmann::json bytes(char const* base64) { return nlohmann::json::object({ { "base64", base64 } }); }

// {"cursor":5,"t":"é"}, cut inside "é".
nlohmann::json const PACKET_5 = { bytes("ZGF0YTogeyJjdXJzb3IiOjUsInQiOiLD"), bytes("qSJ9Cgo=") };
// {"cursor":6,"t":"€"} cut inside "€", then {"cursor":7} in the same chunk.
nlohmann::json const PACKETS_6_AND_7 = { bytes("ZGF0YTogeyJjdXJzb3IiOjYsInQiOiLi"), bytes("gqwifQoKZGF0YTogeyJjdXJzb3IiOjd9Cgo=") };

std::string const SEEN_5 = "{\"cursor\":5,\"t\":\"\xC3\xA9\"}";
std::string const SEEN_6 = "{\"cursor\":6,\"t\":\"\xE2\x82\xAC\"}";
std::string const SEEN_7 = R"({"cursor":7})";

struct Cut {
    std::string_view name;
    nlohmann::json tail;   // the block the connection ends in
    nlohmann::json rest;   // what would have finished that block
};

std::vector<Cut> const CUTS {
    { .name = "inside a block", .tail = "data: {\"cursor\":6,\"t\":\"ab", .rest = "c\"}\n\n" },
    { .name = "inside a character", .tail = bytes("ZGF0YTogeyJjdXJzb3IiOjYsInQiOiLigg=="), .rest = bytes("rCJ9Cgo=") },
    { .name = "after a whole data line", .tail = "data: {\"cursor\":6,\"t\":\"x\"}\n", .rest = "\n" },
};

struct DropCase {
    Cut cut;
    std::string_view then;   // "end": the body ends cleanly; "destroy": the connection is cut
};

void PrintTo(DropCase const& c, std::ostream* out)
{
    *out << c.cut.name << ", then " << c.then;
}

class StreamCut : public StreamServerTest {
protected:
    void write(nlohmann::json pieces, std::optional<std::string_view> then = std::nullopt)
    {
        nlohmann::json body { { "chunks", std::move(pieces) }, { "interval_ms", 5 } };
        if (then)
            body["then"] = *then;
        ASSERT_EQ(server().control("POST", "/streams/write", body).at("delivered"), 1);
    }

    void let_wait_pass()
    {
        ASSERT_TRUE(m_f.delay->wait_for_pending(1));
        ASSERT_TRUE(m_f.delay->complete_next());
    }
};

class StreamCutAt : public StreamCut, public ::testing::WithParamInterface<DropCase> { };

TEST_P(StreamCutAt, NothingOfTheCutBlockArrivesAndTheNextPacketsComeWhole)
{
    auto const& c = GetParam();
    sign_in();
    auto task = start_stream(4);
    ASSERT_TRUE(wait_for_streams(1));

    auto pieces = PACKET_5;
    pieces.push_back(c.cut.tail);
    write(pieces, c.then);
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { SEEN_5 }));
    // The connection had delivered a packet, so the wait is the first one.
    EXPECT_EQ(waits(), (std::vector<long> { 1 }));

    let_wait_pass();
    ASSERT_TRUE(wait_for_streams(1));
    EXPECT_EQ(stream_requests().back().at("target"), "/api/events/stream?after=5");
    // The new connection starts with what would have finished the cut
    // block: a reader that kept the old bytes would now hand on a packet
    // that was never sent whole.
    auto next = nlohmann::json::array({ c.cut.rest });
    for (auto const& piece : PACKETS_6_AND_7)
        next.push_back(piece);
    write(next);
    ASSERT_TRUE(wait_for_chat_events(3));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { SEEN_5, SEEN_6, SEEN_7 }));
    EXPECT_EQ(waits(), (std::vector<long> { 1 }));
    EXPECT_EQ(task.wait_for(0s), std::future_status::timeout) << "the task goes on reading";
}

std::vector<DropCase> drop_cases()
{
    std::vector<DropCase> cases;
    for (auto const& cut : CUTS)
        for (auto const then : { std::string_view("end"), std::string_view("destroy") })
            cases.push_back({ .cut = cut, .then = then });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cuts, StreamCutAt, ::testing::ValuesIn(drop_cases()), [](auto const& info) {
    std::string name;
    for (char const c : info.param.cut.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_then_" + std::string(info.param.then);
});

// Connections that break before any whole packet leave the cursor where it
// was and let the delay grow; the first whole packet brings it back to 1 s.
TEST_F(StreamCut, CutsWithoutAPacketKeepTheCursorAndLetTheDelayGrow)
{
    sign_in();
    auto task = start_stream(4);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(wait_for_streams(1));
        write(nlohmann::json::array({ CUTS[attempt].tail }), attempt % 2 ? "destroy" : "end");
        let_wait_pass();
    }
    ASSERT_TRUE(wait_for_streams(1));
    EXPECT_EQ(waits(), (std::vector<long> { 1, 2, 4 }));
    EXPECT_TRUE(m_f.chat_events().empty());
    auto const requests = stream_requests();
    ASSERT_EQ(requests.size(), 4u);
    for (auto const& request : requests)
        EXPECT_EQ(request.at("target"), "/api/events/stream?after=4");

    write(PACKETS_6_AND_7, "destroy");
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { SEEN_6, SEEN_7 }));
    EXPECT_EQ(waits(), (std::vector<long> { 1, 2, 4, 1 }));
    let_wait_pass();
    ASSERT_TRUE(wait_for_streams(1));
    EXPECT_EQ(stream_requests().back().at("target"), "/api/events/stream?after=7");
}

// The answer itself cut short: inside its head (no answer: offline), or a
// body framed by its length that stops inside a character of its second
// block (the first block counts, nothing of the second). The head is cut on
// every try, since the HTTP client tries a reused connection once more.
TEST_F(StreamCut, AnAnswerCutInItsHeadIsOfflineAndOneCutInItsBodyKeepsOnlyWholeBlocks)
{
    sign_in();
    server().add_rule({ { "path", "/api/events/stream" }, { "times", nullptr }, { "action", "raw" },
        { "raw", "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Con" } });
    auto task = start_stream(4);
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { R"({"offline":true})" }));

    // 90 bytes: {"cursor":9}, then {"cursor":10} with a text of fourteen
    // "€"; the 45 bytes sent end one byte into the first "€".
    server().control("DELETE", "/rules");
    server().add_rule({ { "path", "/api/events/stream" }, { "action", "cut" }, { "status", 200 },
        { "headers", { { "Content-Type", "text/event-stream" } } },
        { "body_base64", "ZGF0YTogeyJjdXJzb3IiOjl9CgpkYXRhOiB7ImN1cnNvciI6MTAsInQiOiLigqzigqzigqzigqzigqzigqzigqzigqzigqzigqzigqzigqzigqzigqwifQoK" } });
    ASSERT_TRUE(m_f.delay->complete_next());
    ASSERT_TRUE(wait_for_chat_events(2));
    ASSERT_TRUE(m_f.delay->wait_for_pending(1));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { R"({"offline":true})", R"({"cursor":9})" }));
    EXPECT_EQ(waits(), (std::vector<long> { 1, 1 }));

    let_wait_pass();
    ASSERT_TRUE(wait_for_streams(1));
    EXPECT_EQ(stream_requests().back().at("target"), "/api/events/stream?after=9");
    write(PACKETS_6_AND_7);
    ASSERT_TRUE(wait_for_chat_events(4));
    EXPECT_EQ(m_f.chat_events(), (std::vector<std::string> { R"({"offline":true})", R"({"cursor":9})", SEEN_6, SEEN_7 }));
}

}
}
