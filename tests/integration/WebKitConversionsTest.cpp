// Mappings that need no web view: they link WebKit and libsoup, so they live beside the
// integration tests rather than in the toolkit-free unit tests.
#include "engine/webkit/WebKitConversions.h"

#include "engine/webkit/ProxyEnvironment.h"

#include <gtest/gtest.h>

using namespace orvi;
using namespace orvi::engine::webkit;

TEST(ProxySetting, AcceptsOnlyAPlainHttpHostAndPort) {
    struct Case {
        std::string text;
        bool valid;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {"", true, std::nullopt},
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080"},
        {"http://proxy.example.test:3128/", true, "http://proxy.example.test:3128/"},
        {"http://127.0.0.1", false, {}},
        {"https://127.0.0.1:8080", false, {}},
        {"socks5://127.0.0.1:1080", false, {}},
        {"127.0.0.1:8080", false, {}},
        {"http://user:secret@127.0.0.1:8080", false, {}},
        {"http://127.0.0.1:8080/path", false, {}},
        {"http://:8080", false, {}},
    };
    for (const auto& c : cases) {
        auto result = parseProxySetting(c.text);
        ASSERT_EQ(result.ok(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(result.value(), c.proxy) << c.text;
        } else {
            EXPECT_NE(result.error().message.find("ORVI_PROXY"), std::string::npos) << c.text;
        }
    }
}

TEST(WebKitConversions, TheExceptionMessageLosesOnlyItsLocation) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"http://web.orvi.test/echo:1:16: Error: boom", "Error: boom"},
        {"about:blank:12:3: TypeError: a: b", "TypeError: a: b"},
        {":1:1: plain thrown text", "plain thrown text"},
        {"http://x.test:8080/a:1:7: Error: see http://y.test:1:2: here",
         "Error: see http://y.test:1:2: here"},
        {"no location at all", "no location at all"},
        {"http://x.test/a:1: Error: half a location", "http://x.test/a:1: Error: half a location"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageExceptionMessage(c.text), c.message) << c.text;
}
