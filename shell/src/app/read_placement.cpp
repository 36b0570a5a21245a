// SPDX-License-Identifier: MIT
#include "app/read_placement.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace quorvale::app {

namespace {

using json = nlohmann::json;

enum Field : std::size_t {
    X,
    Y,
    W,
    H,
    MAXIMIZED,
    FIELD_COUNT,
    NO_FIELD = FIELD_COUNT,
};

Field field_of_key(std::string const& key)
{
    // Compared after unescaping and byte for byte: "X" or "x\u0000" are
    // other keys.
    if (key == "x")
        return X;
    if (key == "y")
        return Y;
    if (key == "w")
        return W;
    if (key == "h")
        return H;
    if (key == "maximized")
        return MAXIMIZED;
    return NO_FIELD;
}

// Walks the parser's events and keeps only the values of the top level. The
// parser itself checks the whole grammar (nested values of skipped members
// included), rejects any text after the value and any invalid UTF-8.
class PlacementReader final : public nlohmann::json_sax<json> {
public:
    std::optional<Placement> result() const
    {
        if (m_failed || !m_top_is_container)
            return std::nullopt;
        for (bool seen : m_seen) {
            if (!seen)
                return std::nullopt;
        }
        return m_placement;
    }

    bool null() override { return scalar([](Field) { return false; }); }
    bool boolean(bool value) override
    {
        return scalar([&](Field field) {
            if (field != MAXIMIZED)
                return false;
            m_placement.maximized = value;
            return true;
        });
    }

    // The parser reports every integer without a minus sign here.
    bool number_unsigned(number_unsigned_t value) override
    {
        return scalar([&](Field field) {
            switch (field) {
            case X:
            case Y:
                if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int32_t>::max()))
                    return false;
                (field == X ? m_placement.x : m_placement.y) = static_cast<std::int32_t>(value);
                return true;
            case W:
            case H:
                if (value > std::numeric_limits<std::uint32_t>::max())
                    return false;
                (field == W ? m_placement.w : m_placement.h) = static_cast<std::uint32_t>(value);
                return true;
            default:
                return false;
            }
        });
    }

    // Every integer written with a minus sign arrives here, so a zero here was
    // written "-0", which is not accepted as an integer.
    bool number_integer(number_integer_t value) override
    {
        return scalar([&](Field field) {
            if ((field != X && field != Y) || value >= 0 || value < std::numeric_limits<std::int32_t>::min())
                return false;
            (field == X ? m_placement.x : m_placement.y) = static_cast<std::int32_t>(value);
            return true;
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

    bool fail()
    {
        m_failed = true;
        return false;
    }

    // The field that a value at the top level goes to, or NO_FIELD for a
    // member that is skipped; fails for a repeated field or a sixth element.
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

std::optional<Placement> read_placement(std::string_view text)
{
    // The parser would silently skip a byte-order mark, and it takes a NUL
    // byte for the end of the text, so whatever follows one goes unread.
    // Neither may stand anywhere in the file: a NUL is not even allowed
    // inside a JSON string.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    PlacementReader reader;
    bool const parsed = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
    if (!parsed)
        return std::nullopt;
    return reader.result();
}

}
