// The address form velkaris-sim submit takes and the chunked bodies it
// reads (the exchanges themselves are in test_sim_submit.cpp).
#include <gtest/gtest.h>

#include "http_client.h"

namespace {

TEST(HttpClient, ServerAddressesAreTakenApartIntoHostPortAndPrefix) {
    const struct {
        const char* url;
        const char* host;
        int port;
        const char* prefix;
    } cases[] = {
        {"http://scores.example", "scores.example", 80, ""},
        {"HTTP://127.0.0.1:8080/", "127.0.0.1", 8080, ""},
        {"http://scores.example/a//b", "", 0, nullptr},
        {"http://scores.example/velkaris/v_1.2/", "scores.example", 80, "/velkaris/v_1.2"},
        {"http://[::1]:9/x", "::1", 9, "/x"},
        {"http://[::1]", "::1", 80, ""},
        {"http://[1.2.3.4]", "", 0, nullptr},
        {"http://a:1:2", "", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ServerUrl url;
        std::string error;
        const bool ok = ParseServerUrl(c.url, &url, &error);
        ASSERT_EQ(ok, c.prefix != nullptr) << error;
        if (!ok) continue;
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.prefix, c.prefix);
    }
}

TEST(HttpClient, ChunkedBodiesAreWholeOnlyUpToTheirLastChunk) {
    const struct {
        const char* raw;
        const char* body;  // null: not a whole body
    } cases[] = {
        {"5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n", "hello world"},
        {"A\r\n0123456789\r\n0\r\nX-Trailer: 1\r\n\r\n", "0123456789"},
        {"0\r\n\r\n", ""},
        {"5\r\nhello\r\n0\r\n", nullptr},          // no end of trailers yet
        {"5\r\nhel", nullptr},                      // cut in a chunk
        {"5\r\nhelloXX0\r\n\r\n", nullptr},        // no CRLF after the data
        {"zz\r\nhello\r\n0\r\n\r\n", nullptr},     // size not hex
        {"fffffffff\r\nx\r\n0\r\n\r\n", nullptr},  // size absurd
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        std::string body;
        const bool whole = DecodeChunked(c.raw, &body);
        ASSERT_EQ(whole, c.body != nullptr);
        if (whole) {
            EXPECT_EQ(body, c.body);
        }
    }
}

}  // namespace
