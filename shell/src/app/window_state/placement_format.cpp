// SPDX-License-Identifier: MIT
#include "app/window_state/placement_format.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace quorvale::app {

namespace {

using json = nlohmann::json;

template<typename... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};

using Field = std::size_t;
constexpr Field FIELD_COUNT = PLACEMENT_FIELDS.size();
constexpr Field NO_FIELD = FIELD_COUNT;

Field field_of_key(std::string const& key)
{
    // Compared after unescaping and byte for byte: "X" or "x\u0000" are
    // other keys.
    auto const it = std::ranges::find(PLACEMENT_FIELDS, key, &PlacementField::key);
    return static_cast<Field>(it - PLACEMENT_FIELDS.begin());
}

// Walks the parser's events and keeps only the values of the top level. The
// parser itself checks the whole grammar (nested values of skipped members
// included), rejects any text after the value and any invalid UTF-8.
class PlacementReader final : public nlohmann::json_sax<json> {
public:
    Result<Placement> result() const
    {
        if (m_failed || !m_top_is_container)
            return quorvale::fail(ErrorKind::Invalid, "not a placement object or array");
        for (Field field = 0; field < FIELD_COUNT; ++field) {
            if (!m_seen[field])
                return quorvale::fail(ErrorKind::Invalid, "no " + std::string(PLACEMENT_FIELDS[field].key));
        }
        return m_placement;
    }

    bool null() override { return scalar([](Field) { return false; }); }
    bool boolean(bool value) override
    {
        return scalar([&](Field field) {
            return std::visit(Overload {
                                  [&](bool Placement::* member) { return m_placement.*member = value, true; },
                                  [](auto) { return false; },
                              },
                PLACEMENT_FIELDS[field].member);
        });
    }

    // The parser reports every integer without a minus sign here.
    bool number_unsigned(number_unsigned_t value) override
    {
        return scalar([&](Field field) {
            return std::visit(Overload {
                                  [&](std::int32_t Placement::* member) { return store(member, value); },
                                  [&](std::uint32_t Placement::* member) { return store(member, value); },
                                  [](bool Placement::*) { return false; },
                              },
                PLACEMENT_FIELDS[field].member);
        });
    }

    // Every integer written with a minus sign arrives here, so a zero here was
    // written "-0", which is not accepted as an integer.
    bool number_integer(number_integer_t value) override
    {
        return scalar([&](Field field) {
            return value < 0
                && std::visit(Overload {
                                  [&](std::int32_t Placement::* member) { return store(member, value); },
                                  [](auto) { return false; },
                              },
                    PLACEMENT_FIELDS[field].member);
        });
    }

    // Fractions, exponents and integers beyond 64 bits.
    bool number_float(number_float_t, string_t const&) override { return scalar([](Field) { return false; }); }
    bool string(string_t&) override { return scalar([](Field) { return false; }); }
    bool binary(binary_t&) override { return scalar([](Field) { return false; }); }

    bool start_object(std::size_t) override { return open(Container::Object); }
    bool start_array(std::size_t) override { return open(Container::Array); }
    bool end_object() override { return close(); }
    bool end_array() override
    {
        if (m_depth == 1 && m_array_index != FIELD_COUNT)
            return fail();
        return close();
    }

    bool key(string_t& key) override
    {
        if (m_depth == 1)
            m_current = field_of_key(key);
        return true;
    }

    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return fail(); }

private:
    enum class Container {
        Object,
        Array,
    };

    // Stores an integer in a member of its own width, when it fits there.
    template<typename Member, typename Value>
    bool store(Member Placement::* member, Value value)
    {
        if (!std::in_range<Member>(value))
            return false;
        m_placement.*member = static_cast<Member>(value);
        return true;
    }

    bool fail()
    {
        m_failed = true;
        return false;
    }

    // The field that a value at the top level goes to, or NO_FIELD for a
    // member that is skipped; fails for a repeated field or an element past
    // the last field.
    std::optional<Field> claim_field()
    {
        Field field = m_current;
        if (m_top == Container::Array) {
            if (m_array_index >= FIELD_COUNT)
                return std::nullopt;
            field = static_cast<Field>(m_array_index++);
        }
        if (field == NO_FIELD)
            return field;
        if (m_seen[field])
            return std::nullopt;
        m_seen[field] = true;
        return field;
    }

    template<typename Apply>
    bool scalar(Apply&& apply)
    {
        if (m_depth == 0)
            return fail();   // a bare string, number, true, false or null
        if (m_depth > 1)
            return true;
        auto field = claim_field();
        if (!field)
            return fail();
        if (*field == NO_FIELD)
            return true;
        return apply(*field) || fail();
    }

    bool open(Container container)
    {
        if (m_depth == 0) {
            m_top_is_container = true;
            m_top = container;
        } else if (m_depth == 1) {
            // A nested value is welcome only under a key that is skipped.
            auto field = claim_field();
            if (!field || *field != NO_FIELD)
                return fail();
        }
        ++m_depth;
        return true;
    }

    bool close()
    {
        --m_depth;
        return true;
    }

    Placement m_placement;
    std::array<bool, FIELD_COUNT> m_seen {};
    Field m_current { NO_FIELD };
    std::size_t m_array_index { 0 };
    std::size_t m_depth { 0 };
    Container m_top { Container::Object };
    bool m_top_is_container { false };
    bool m_failed { false };
};

}

Result<Placement> read_placement(std::string_view text)
{
    // The parser would silently skip a byte-order mark, and it takes a NUL
    // byte for the end of the text, so whatever follows one goes unread.
    // Neither may stand anywhere in the file: a NUL is not even allowed
    // inside a JSON string.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
        return fail(ErrorKind::Invalid, "a byte-order mark or a NUL byte");
    PlacementReader reader;
    bool const parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
    if (!parsed)
        return fail(ErrorKind::Invalid, "not one placement in JSON");
    return reader.result();
}

namespace {

// The fields in byte order of their keys, the order the writer uses.
constexpr auto WRITE_ORDER = [] {
    auto fields = PLACEMENT_FIELDS;
    std::ranges::sort(fields, {}, &PlacementField::key);
    return fields;
}();

}

std::string placement_text(Placement const& placement)
{
    // std::to_string writes plain decimal integers: a minus sign only for a
    // negative value, no plus sign, no leading zeros, no exponent.
    std::string text = "{";
    for (auto const& field : WRITE_ORDER) {
        if (text.size() > 1)
            text += ',';
        text += '"';
        text += field.key;
        text += "\":";
        std::visit(Overload {
                       [&](bool Placement::* member) { text += placement.*member ? "true" : "false"; },
                       [&](auto member) { text += std::to_string(placement.*member); },
                   },
            field.member);
    }
    text += '}';
    return text;
}

}
