#include "core/web/policy/Url.h"

#include <gtest/gtest.h>

using orvi::Url;

TEST(Url, ReadsSchemeHostAndPathAsTheEngineWould) {
    struct Case {
        const char* text;
        const char* scheme;
        std::optional<std::string> host;
        const char* path;
        const char* last;
    };
    const Case cases[] = {
        {"https://web.orvi.ru/", "https", "web.orvi.ru", "/", ""},
        {"HTTPS://WEB.Orvi.RU/Files/Report.PDF?x=1#y", "https", "web.orvi.ru", "/Files/Report.PDF",
         "Report.PDF"},
        {"http://user:pass@web.orvi.ru:8080/a/b/", "http", "web.orvi.ru", "/a/b/", "b"},
        // The host is what follows the last "@", as browsers read it.
        {"http://web.orvi.ru@evil.example/x", "http", "evil.example", "/x", "x"},
        {"http://a@b@evil.example/", "http", "evil.example", "/", ""},
        // A backslash ends an http authority and separates path segments.
        {"http://evil.example\\@web.orvi.ru/", "http", "evil.example", "/@web.orvi.ru/", "@web.orvi.ru"},
        {"https:\\\\web.orvi.ru\\files\\a.zip", "https", "web.orvi.ru", "/files/a.zip", "a.zip"},
        {"https:web.orvi.ru/x", "https", "web.orvi.ru", "/x", "x"},
        // Tabs and line breaks are dropped anywhere, surrounding spaces ignored.
        {"  ht\ttp://web.or\nvi.ru/do\rwnload  ", "http", "web.orvi.ru", "/download", "download"},
        {"http://%77eb.orvi.ru/a%2Fb%20c.pdf", "http", "web.orvi.ru", "/a/b c.pdf", "b c.pdf"},
        {"http://[::1]:8080/p", "http", "[::1]", "/p", "p"},
        {"http://web.orvi.ru", "http", "web.orvi.ru", "", ""},
        {"http://web.orvi.ru:/x", "http", "web.orvi.ru", "/x", "x"},
        {"mailto:someone@orvi.ru", "mailto", std::nullopt, "someone@orvi.ru", "someone@orvi.ru"},
        {"tel:+70000000000", "tel", std::nullopt, "+70000000000", "+70000000000"},
        {"about:blank", "about", std::nullopt, "blank", "blank"},
        {"data:text/html,<b>x</b>", "data", std::nullopt, "text/html,<b>x</b>", "b>"},
        {"https:///path", "https", "path", "", ""},
        {"file:///home/user/a.pdf", "file", std::nullopt, "/home/user/a.pdf", "a.pdf"},
        {"blob:https://web.orvi.ru/1234", "blob", std::nullopt, "https://web.orvi.ru/1234", "1234"},
        {"custom://Host.Example/p", "custom", "host.example", "/p", "p"},
        {"/relative/path.pdf", "", std::nullopt, "/relative/path.pdf", "path.pdf"},
        {"", "", std::nullopt, "", ""},
        {"%zz%4", "", std::nullopt, "%zz%4", "%zz%4"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->lastPathComponent(), c.last) << c.text;
    }
}

TEST(Url, RejectsWhatABrowserWouldNotLoadAndSurvivesArbitraryBytes) {
    for (const char* text :
         {"http://", "http://web.orvi.ru:99999/", "http://web.orvi.ru:80a/", "http://we b.orvi.ru/",
          "http://web%2F.orvi.ru/", "http://web%00.orvi.ru/", "http://web.orvi.ru%3Aevil/", "http://[::1/",
          "http://[zz]/", "http://[::1]x/", "http://web<script>.ru/"})
        EXPECT_FALSE(Url::parse(text)) << text;
    EXPECT_FALSE(Url::parse(std::string("http://web\0.orvi.ru/", 20)));

    // Every prefix and every single-byte mutation of a tricky URL either parses or is refused;
    // neither crashes nor reads past the end (the sanitizer build checks the latter).
    const std::string base = "hTtP://u%:p@[::1]:65535\\a%2/b%?q#f\xE2\x80\xA8\xff";
    for (std::size_t length = 0; length <= base.size(); ++length)
        (void)Url::parse(std::string_view(base).substr(0, length));
    for (std::size_t i = 0; i < base.size(); ++i)
        for (int b = 0; b < 256; b += 7) {
            std::string mutated = base;
            mutated[i] = static_cast<char>(b);
            if (const auto url = Url::parse(mutated))
                (void)url->lastPathComponent();
        }
}
