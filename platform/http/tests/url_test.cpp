/*
 * Checks the URL helpers with fixed inputs and needs no network. Tables cover the URLs that
 * CrackUrl splits and those it refuses; single expectations cover escaping, the building of a full
 * URL and the reserved name test.
 */
#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace plat::http {
namespace {

TEST(CrackUrlTest, SplitsHttpAndHttpsUrls) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        uint16_t port;
        const char* path;
    };
    // A port is looked for only after the '@', so the colon in "user:pw@h:81" does not count. A
    // URL without a path keeps an empty one here; the "/" is added later by RequestTarget.
    const Case cases[] = {
        {"http://example.com/a/b?x=1#frag", false, "example.com", 80, "/a/b?x=1"},
        {"HTTPS://Host.example:8443/a/b", true, "Host.example", 8443, "/a/b"},
        {"https://h/x", true, "h", 443, "/x"},
        {"http://h", false, "h", 80, ""},
        {"http://h?q=1", false, "h", 80, "?q=1"},
        {"http://user:pw@h:81/x", false, "h", 81, "/x"},
        {"http://[::1]:8080/p", false, "::1", 8080, "/p"},
        {"http://h:/x", false, "h", 80, "/x"},
        {"http://10.0.0.1:65535/", false, "10.0.0.1", 65535, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Url url;
        ASSERT_TRUE(CrackUrl(c.url, url));
        EXPECT_EQ(url.secure, c.secure);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
    }
}

TEST(CrackUrlTest, RefusesOtherSchemesAndMalformedHosts) {
    // Ports 0 and 65536 lie just outside the accepted range, whose upper end 65535 passes in the
    // test above.
    const char* bad[] = {"ftp://h/x",
                         "file:///etc/passwd",
                         "h/x",
                         "http:///x",
                         "http://h:0/",
                         "http://h:65536/",
                         "http://h:12a/",
                         "http://a b/",
                         "http://[::1/",
                         "http://h\r\nX: y/",
                         ""};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        Url url;
        // A marker that shows a refused URL leaves the output as it was.
        url.host = "kept";
        EXPECT_FALSE(CrackUrl(text, url));
        EXPECT_EQ(url.host, "kept");
    }
}

TEST(RequestTargetTest, EscapesWhatMayNotGoRawOnTheRequestLine) {
    EXPECT_EQ(RequestTarget(""), "/");
    EXPECT_EQ(RequestTarget("a/b"), "/a/b");
    EXPECT_EQ(RequestTarget("/t.txt "), "/t.txt%20");
    // '%' passes unchanged, so a path that is already escaped is not escaped twice.
    EXPECT_EQ(RequestTarget("/a?b=1&c=%2F"), "/a?b=1&c=%2F");
    EXPECT_EQ(RequestTarget("/\xC3\xA9"), "/%C3%A9");
    // With CR and LF escaped, text in a path cannot start a header line of its own.
    EXPECT_EQ(RequestTarget("/a#b\r\nX: y"), "/a%23b%0D%0AX:%20y");
    EXPECT_EQ(MakeUrl(true, "::1", 8443, "/x"), "https://[::1]:8443/x");
    EXPECT_EQ(MakeUrl(false, "h", 80, ""), "http://h:80/");
}

TEST(ReservedNameTest, RecognisesTheInvalidDomain) {
    EXPECT_TRUE(IsReservedInvalidName("x.invalid"));
    EXPECT_TRUE(IsReservedInvalidName("A.B.INVALID."));
    EXPECT_TRUE(IsReservedInvalidName("invalid"));
    EXPECT_FALSE(IsReservedInvalidName("invalid.example"));
    EXPECT_FALSE(IsReservedInvalidName("localhost"));
}

}  // namespace
}  // namespace plat::http
