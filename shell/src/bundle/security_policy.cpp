// SPDX-License-Identifier: MIT
#include "bundle/security_policy.hpp"

#include <algorithm>
#include <vector>

namespace quorvale::bundle {

namespace {

// Merges a page's hash sources into a policy text. parse splits the text at each ";" into
// Directive values, the first word being the name and the rest the sources. add_sources then
// extends script-src and style-src, and page_policy joins the list again in its original order.
// Empty parts vanish and white space shrinks to single spaces on the way.
struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i]))
            ++i;
        // Trailing white space leaves `start` at the end of the text, which must not yield an
        // empty word.
        if (i > start)
            out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

std::vector<Directive> parse(std::string_view policy)
{
    std::vector<Directive> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos)
            end = policy.size();
        auto parts = words(policy.substr(start, end - start));
        if (!parts.empty()) {
            Directive directive { .name = parts.front() };
            directive.sources.assign(parts.begin() + 1, parts.end());
            directives.push_back(std::move(directive));
        }
        start = end + 1;
    }
    return directives;
}

void add_sources(std::vector<Directive>& directives, std::string_view name, std::span<HashSource const> sources, HashKind kind)
{
    // Without a hash of this kind the directive must not be created, since it would take the place
    // of default-src for that kind of resource.
    if (std::ranges::none_of(sources, [&](auto const& s) { return s.kind == kind; }))
        return;
    auto it = std::ranges::find(directives, name, &Directive::name);
    if (it == directives.end()) {
        directives.push_back(Directive { .name = std::string(name) });
        // push_back may move the elements, so the iterator is taken anew.
        it = directives.end() - 1;
    }
    // A newly created directive no longer inherits from default-src, so the page's own files need
    // 'self' beside the hashes.
    if (std::ranges::find(it->sources, "'self'") == it->sources.end())
        it->sources.emplace_back("'self'");
    for (auto const& source : sources) {
        if (source.kind == kind)
            it->sources.emplace_back(source.text);
    }
}

}

std::string page_policy(std::string_view policy, std::span<HashSource const> sources)
{
    auto directives = parse(policy);
    add_sources(directives, "script-src", sources, HashKind::Script);
    add_sources(directives, "style-src", sources, HashKind::Style);
    std::string out;
    for (auto const& directive : directives) {
        if (!out.empty())
            out += "; ";
        out += directive.name;
        for (auto const& source : directive.sources)
            out += " " + source;
    }
    return out;
}

}
