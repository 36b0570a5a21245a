// SPDX-License-Identifier: MIT
#include "net/url_host.hpp"

#include "net/ascii.hpp"
#include "net/url.hpp"
#include "platform/text/utf8.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quorvale::net::detail {

namespace {

// Turns the host part of a URL into its canonical text, or fails with an Invalid error made here.
// parse_host picks one of three paths: bracketed text goes through parse_ipv6 and serialize_ipv6,
// the host of a non-special scheme is checked and escaped byte by byte, and any other host goes
// through domain_to_ascii. That ASCII form is then checked for forbidden characters and goes to
// parse_ipv4 when its last label is a number. This order matters, since decoding and mapping can
// bring out dots, digits and forbidden characters that the raw input did not show.
std::unexpected<Error> not_a_host(char const* what)
{
    return fail(ErrorKind::Invalid, what);
}

// '%' is not in this set, so an opaque host may contain escapes; only the domain check below
// refuses it.
bool is_forbidden_host_code_point(unsigned char c)
{
    switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c)
{
    return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// One part of an IPv4 address: decimal, "0x" hex or leading-zero octal.
Result<std::uint64_t> parse_ipv4_number(std::string_view part)
{
    if (part.empty())
        return not_a_host("not a number of an IPv4 address");
    // The prefix sets the radix and is then dropped: "0x1F" leaves "1F" in radix 16, "017" leaves
    // "17" in radix 8, which is 15. A lone "0" is too short for either branch and stays decimal.
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // Only a bare "0x" is empty by now, and it counts as zero.
    if (part.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (radix == 16 && is_hex_digit(c))
            digit = hex_digit_value(c);
        else if (c >= '0' && c <= '9' && c - '0' < radix)
            digit = c - '0';
        else
            return not_a_host("not a number of an IPv4 address");
        // The cap below keeps value under 2^40 before this step, so the result stays under 2^44. A
        // capped number is still above every limit in parse_ipv4, the largest being 2^32, so it is
        // refused there.
        value = value * radix + digit;
        // Anything this large is refused anyway; stop before it overflows.
        if (value > 0xFFFFFFFFFFull)
            value = 0xFFFFFFFFFFull;
    }
    return value;
}

// Gives at least one part, so callers may use back(): "" gives one empty part, "a." gives "a" and
// "". The parts are views into text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Whether the host's last label is a number, which makes it an IPv4 address
// (so "example.1" is refused rather than looked up as a name).
bool ends_in_number(std::string_view host)
{
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        // One trailing dot is ignored, so "1.2.3.4." still counts as an address. An empty host has
        // just this one part, and popping it would leave nothing for back() to read.
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto last = parts.back();
    // Any run of digits counts, even one that is no valid octal number: "1.09" is numeric here and
    // then refused by parse_ipv4.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        for (char c : last.substr(2)) {
            if (!is_hex_digit(c))
                return false;
        }
        return true;
    }
    return false;
}

Result<std::string> parse_ipv4(std::string_view host)
{
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return not_a_host("not an IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return not_a_host("not an IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return not_a_host("not an IPv4 address");
    }
    // With n numbers the last one covers 5 - n bytes, so a single number may reach 2^32 - 1 and a
    // fourth only 255. n is 1 to 4 here, which keeps the shift between 8 and 32 bits.
    std::uint64_t const limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return not_a_host("not an IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "."
        + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Takes the text without its brackets and fills address from the left, piece being the next free
// index. compress remembers where a "::" stood, and the pieces after it are moved to the right end
// once everything is read.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    std::array<std::uint16_t, 8> address {};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t i = 0;
    // Gives NUL past the end, which is no digit, ':' or '.', so lookahead needs no bounds check. A
    // real NUL inside the input is refused by the i < input.size() test further down.
    auto at = [&](std::size_t k) -> char { return k < input.size() ? input[k] : '\0'; };

    if (at(i) == ':') {
        if (at(i + 1) != ':')
            return not_a_host("not an IPv6 address");
        i += 2;
        // The "::" itself takes up piece 0, which stays zero, so compress becomes 1.
        compress = ++piece;
    }
    while (i < input.size()) {
        if (piece == 8)
            return not_a_host("not an IPv6 address");
        // The colon that ended the previous piece is already consumed, so a colon here is the
        // second one of a "::".
        if (input[i] == ':') {
            if (compress)
                return not_a_host("not an IPv6 address");
            ++i;
            compress = ++piece;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && is_hex_digit(at(i))) {
            value = value * 16 + hex_digit_value(input[i]);
            ++i;
            ++length;
        }
        if (at(i) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return not_a_host("not an IPv6 address");
            // These digits were read as hex; step back to read them again as decimal.
            i -= length;
            if (piece > 6)
                return not_a_host("not an IPv6 address");
            int numbers_seen = 0;
            while (i < input.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (input[i] == '.' && numbers_seen < 4)
                        ++i;
                    else
                        return not_a_host("not an IPv6 address");
                }
                if (!(at(i) >= '0' && at(i) <= '9'))
                    return not_a_host("not an IPv6 address");
                while (at(i) >= '0' && at(i) <= '9') {
                    int number = input[i] - '0';
                    // -1 means no digit yet. A 0 followed by another digit is refused, so "01" is
                    // no valid part.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return not_a_host("not an IPv6 address");
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return not_a_host("not an IPv6 address");
                    ++i;
                }
                // Two numbers share one piece: 1 and then 2 give 0x0001 and then 0x0102.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return not_a_host("not an IPv6 address");
            break;
        }
        if (at(i) == ':') {
            ++i;
            // Refuses a single colon at the end. A final "::" passes, because its second colon is
            // still unread here.
            if (i >= input.size())
                return not_a_host("not an IPv6 address");
        } else if (i < input.size()) {
            return not_a_host("not an IPv6 address");
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first. "1::2" has 1 in address[0] and 2
        // in address[2], with compress 2 and piece 3, so one swap exchanges address[2] and
        // address[7] and leaves zeros between.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return not_a_host("not an IPv6 address");
    }
    return address;
}

std::string serialize_ipv6(std::array<std::uint16_t, 8> const& address)
{
    // Compress the first longest run of two or more zero pieces.
    std::optional<std::size_t> compress;
    // Starting at 1 and comparing strictly leaves a lone zero piece as "0" and lets the first of
    // two equal runs win.
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (compress == i) {
            // The piece before has already written its own ':', so one more completes the "::";
            // only at index 0 are both needed.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%x", address[i]);
        out += buffer;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// Whether an ASCII name only needs lower-casing: no label is an "xn--"
// label, whose Punycode must be checked.
bool is_plain_ascii_name(std::string_view domain)
{
    for (unsigned char c : domain) {
        if (c >= 0x80)
            return false;
    }
    for (auto const label : split_dots(domain)) {
        if (label.size() >= 4 && equals_ignoring_ascii_case(label.substr(0, 4), "xn--"))
            return false;
    }
    return true;
}

// UTS 46 with the settings of the URL Standard: non-transitional, joiners
// and bidi rules checked, no STD3 rules, no hyphen or DNS-length checks.
UIDNA const* url_idna()
{
    // Opened once, on first use. If ICU cannot open it, the null is kept as well, and
    // domain_to_ascii then refuses names that need mapping while plain ASCII names still work.
    static UIDNA const* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return idna;
}

// Errors that the URL Standard's settings do not check.
constexpr std::uint32_t UNCHECKED_IDNA_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

Result<std::string> domain_to_ascii(std::string const& domain)
{
    if (is_plain_ascii_name(domain)) {
        std::string lower = domain;
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }
    auto const* idna = url_idna();
    if (!idna || domain.size() > INT32_MAX / 4)
        return not_a_host("not a valid domain name");
    // The whole text goes in by length: a NUL is a code point like any
    // other here, and refused as a forbidden one afterwards.
    std::string output(domain.size() * 4 + 64, '\0');
    // The second attempt is for an output that did not fit: ICU then reports the length it needs,
    // and the buffer grows to that plus a NUL.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        auto const length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
            output.data(), static_cast<int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        // ICU reports faults of the name in info.errors and not in status, so both are tested.
        if (U_FAILURE(status) || (info.errors & ~UNCHECKED_IDNA_ERRORS) != 0)
            return not_a_host("not a valid domain name");
        // Cuts off the NUL padding, which parse_host would otherwise refuse as forbidden
        // characters.
        output.resize(static_cast<std::size_t>(length));
        return output;
    }
    return not_a_host("not a valid domain name");
}

}

Result<std::string> parse_host(std::string_view input, bool special)
{
    if (!input.empty() && input.front() == '[') {
        // A lone "[" is refused here, so size() - 2 below cannot wrap. "[]" passes and fails in
        // parse_ipv6 as empty text.
        if (input.size() < 2 || input.back() != ']')
            return not_a_host("an IPv6 address without its closing bracket");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::unexpected(std::move(address.error()));
        return serialize_ipv6(*address);
    }
    if (!special) {
        std::string out;
        for (unsigned char c : input) {
            if (is_forbidden_host_code_point(c))
                return not_a_host("a forbidden code point in the host");
            // Escapes byte by byte: "é" (0xC3 0xA9) becomes "%C3%A9". A '%' is copied as it is, so
            // existing escapes are not escaped twice.
            if (c < 0x20 || c > 0x7E) {
                char buffer[4];
                std::snprintf(buffer, sizeof buffer, "%%%02X", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }
    // Decoding comes first so that mapping and checks see the real characters: "ex%41mple" ends up
    // as "example".
    auto ascii = domain_to_ascii(platform::text::to_valid_utf8(percent_decode(input)));
    if (!ascii)
        return std::unexpected(std::move(ascii.error()));
    // Tested after mapping, which can empty a host that was not empty, such as one made of a
    // single soft hyphen.
    if (ascii->empty())
        return not_a_host("an empty host");
    for (unsigned char c : *ascii) {
        if (is_forbidden_domain_code_point(c))
            return not_a_host("a forbidden code point in the domain");
    }
    // Tested on the mapped name, so an address written in full-width digits is recognised too.
    if (ends_in_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

}
