// SPDX-License-Identifier: MIT
// The event stream's body reader, as the stream task drives it: however the
// body is cut into chunks (whole, byte by byte, in random pieces), the same
// payloads reach the pages, the cursor ends the same and the task goes on
// or ends alike. Blocks are cut exactly at each pair of line feeds, and
// what reaches the pages is what the block reader accepted, up to the
// first expiry.
//
// The first input byte seeds the random pieces; the rest is the body.
#include "core/app_handle.hpp"
#include "core/client.hpp"
#include "events/chat_event.hpp"
#include "events/event_block.hpp"
#include "events/event_stream_state.hpp"
#include "events/stream_buffer.hpp"
#include "net/build_settings.hpp"
#include "net/http_client.hpp"
#include "net/runtime.hpp"
#include "platform/fake/fake_platform.hpp"

#include "fuzz_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace quorvale;
using Next = events::EventStreamState::Next;

namespace {

struct Shared {
    net::Runtime runtime { 1, 1 };
    std::shared_ptr<Client> client;

    Shared()
    {
        auto http = net::HttpClient::create({ .root_certificates = std::string(net::carried_root_certificates()) }, runtime.executor());
        if (!http)
            std::abort();
        client = std::make_shared<Client>(std::move(*http));
    }
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

struct Fed {
    std::vector<platform::PageCall> page_calls;
    std::uint64_t cursor;
    Next last;
    bool operator==(Fed const&) const = default;
};

constexpr std::uint64_t AFTER = 7;

Fed feed(std::vector<std::string_view> const& chunks)
{
    auto& s = shared();
    platform::fake::FakePlatform platform;
    AppHandle const app(platform, s.runtime, s.client);
    events::EventStreamState state(app, "alex@quorvale.example", s.client, AFTER, s.client->stream_generation.load());
    Next last = Next::Read;
    for (auto const chunk : chunks) {
        last = state.on_chunk(chunk);
        if (last != Next::Read)
            break;
    }
    return { platform.page_calls(), state.cursor(), last };
}

// The rest of the block's first line that begins with "data: ", or empty.
std::string_view first_data_line(std::string_view block)
{
    for (std::size_t start = 0; start <= block.size();) {
        auto const end = std::min(block.find('\n', start), block.size());
        auto const line = block.substr(start, end - start);
        if (line.starts_with("data: "))
            return line.substr(6);
        start = end + 1;
    }
    return {};
}

std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// What the rules say should come of a body that stays under the buffer
// limit: blocks end at the first LF LF, each read alone; packets reach the
// pages in order until an expiry, which is the last thing emitted.
struct Expected {
    std::size_t emits { 0 };
    std::uint64_t cursor { AFTER };
    Next last { Next::Read };
};

Expected expected_of(std::string_view body)
{
    Expected out;
    events::StreamBuffer buffer;
    FUZZ_CHECK(buffer.append(body));
    while (true) {
        auto const pair = body.find("\n\n");
        auto const block = buffer.take_block();
        if (pair == std::string_view::npos) {
            FUZZ_CHECK(!block);
            FUZZ_CHECK(buffer.size() == body.size());
            return out;
        }
        // The buffer cuts exactly where a plain search does.
        FUZZ_CHECK(block && *block == body.substr(0, pair));
        body.remove_prefix(pair + 2);
        FUZZ_CHECK(buffer.size() == body.size());

        auto const read = events::read_block(*block);
        if (std::holds_alternative<events::block::Expired>(read)) {
            ++out.emits;
            out.last = Next::End;
            return out;
        }
        if (auto const* packet = std::get_if<events::block::Packet>(&read)) {
            FUZZ_CHECK(packet->value.is_object());
            // Nothing but blanks, tabs, CR and LF stands around the object.
            auto const payload = trimmed(first_data_line(*block));
            FUZZ_CHECK(payload.starts_with('{') && payload.ends_with('}'));
            FUZZ_CHECK(events::json_unsigned(packet->value.at("cursor")) == packet->cursor);
            // What the page gets is one JSON value that reads back the same.
            auto const again = nlohmann::json::parse(packet->value.dump(), nullptr, false);
            FUZZ_CHECK(!again.is_discarded() && again == packet->value);
            ++out.emits;
            out.cursor = packet->cursor;
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view const body(reinterpret_cast<char const*>(data) + 1, size - 1);

    auto const expected = expected_of(body);
    auto const whole = feed({ body });
    FUZZ_CHECK(whole.page_calls.size() == expected.emits);
    FUZZ_CHECK(whole.cursor == expected.cursor);
    FUZZ_CHECK(whole.last == expected.last);

    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < body.size(); ++at)
        bytes.push_back(body.substr(at, 1));
    FUZZ_CHECK(feed(bytes) == whole);

    std::minstd_rand random(data[0]);
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < body.size();) {
        auto const length = std::uniform_int_distribution<std::size_t>(1, 64)(random);
        pieces.push_back(body.substr(at, length));
        at += length;
    }
    FUZZ_CHECK(feed(pieces) == whole);
    return 0;
}
