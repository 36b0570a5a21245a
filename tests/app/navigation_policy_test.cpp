// SPDX-License-Identifier: MIT
#include "app/navigation_policy.hpp"

#include <gtest/gtest.h>

using namespace quorvale;
using platform::NavigationDecision;

// Passes a table of URLs to filter_navigation and compares each answer with the expected decision.
// The allowed rows have the scheme quorvale and the host localhost in common, while port, user
// info, path, query and fragment may vary. Other schemes, other hosts and text that is no URL are
// denied.
TEST(NavigationPolicy, LetsThePageGoOnlyToTheOwnOrigin)
{
    struct Case {
        char const* url;
        NavigationDecision decision;
    };
    // Case matters in one part only: QUORVALE as the scheme is allowed because parsing lowers it,
    // but LOCALHOST as the host is denied because a private scheme's host keeps its spelling. Port
    // 8080 is allowed, while 65536 is one above the largest port, so that URL does not parse and
    // is denied even with the right host.
    Case const cases[] = {
        { "quorvale://localhost/index.html", NavigationDecision::Allow },
        { "quorvale://localhost/", NavigationDecision::Allow },
        { "quorvale://localhost", NavigationDecision::Allow },
        { "quorvale://localhost/art/satin/logo.png?x=1#y", NavigationDecision::Allow },
        { "quorvale://localhost:8080/index.html", NavigationDecision::Allow },
        { "quorvale://user:pw@localhost/index.html", NavigationDecision::Allow },
        { "QUORVALE://localhost/index.html", NavigationDecision::Allow },
        // The parser drops blanks around the text and tabs and line breaks in it.
        { "  quorvale://localhost/index.html\n", NavigationDecision::Allow },
        { "quorvale://local\thost/", NavigationDecision::Allow },
        // The host of the private scheme is compared as written.
        { "quorvale://local%68ost/", NavigationDecision::Deny },
        { "quorvale:///index.html", NavigationDecision::Deny },
        { "quorvale://localhost:65536/", NavigationDecision::Deny },
        { "quorvale://LOCALHOST/index.html", NavigationDecision::Deny },
        { "quorvale://localhost./", NavigationDecision::Deny },
        { "quorvale://127.0.0.1/", NavigationDecision::Deny },
        { "quorvale:/index.html", NavigationDecision::Deny },
        { "quorvale:index.html", NavigationDecision::Deny },
        { "quorvale://quorvale.localhost/", NavigationDecision::Deny },
        // There is no http(s) form of the own origin.
        { "http://localhost/index.html", NavigationDecision::Deny },
        { "http://quorvale.localhost/", NavigationDecision::Deny },
        { "https://quorvale.localhost:443/", NavigationDecision::Deny },
        { "https://127.0.0.1:47443/", NavigationDecision::Deny },
        { "https://example.com/", NavigationDecision::Deny },
        { "file:///etc/passwd", NavigationDecision::Deny },
        { "data:text/html,<p>x</p>", NavigationDecision::Deny },
        { "about:blank", NavigationDecision::Deny },
        { "javascript:alert(1)", NavigationDecision::Deny },
        { "blob:quorvale://localhost/1234", NavigationDecision::Deny },
        { "not a url", NavigationDecision::Deny },
        { "", NavigationDecision::Deny },
    };
    // The check does not stop at a failure, so one run reports every wrong row by its URL. The
    // empty URL shows up as a blank message.
    for (auto const& c : cases)
        EXPECT_EQ(app::filter_navigation(c.url), c.decision) << c.url;
}
