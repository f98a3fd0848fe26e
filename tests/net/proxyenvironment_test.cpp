// Choosing a proxy from the environment: the no_proxy rules, reading proxy URLs, and which variable wins.

#include "proxyenvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace quorlane::net;

namespace {

TEST(ProxyEnvironmentTest, NoProxyRules)
{
    for (const auto& [noProxy, host, exempt] : {
             std::tuple{"*", "catalogue.example", true},
             std::tuple{"other.example, *", "catalogue.example", true},
             std::tuple{"catalogue.example", "CATALOGUE.example.", true},
             std::tuple{"example", "catalogue.example", true},
             std::tuple{".example", "catalogue.example", true},
             std::tuple{".example", "example", true},
             std::tuple{"example", "notexample", false},
             std::tuple{"catalogue.example", "example", false},
             std::tuple{" a.example ,, catalogue.example ", "catalogue.example", true},
             std::tuple{"", "catalogue.example", false},
             std::tuple{"127.0.0.1", "127.0.0.1", true},
             std::tuple{"127.0.0.1", "127.0.0.2", false},
             std::tuple{"127.0.0.1", "localhost", false},
             std::tuple{"localhost", "127.0.0.1", false},
             std::tuple{"0.1", "10.0.0.1", false},
             std::tuple{"10.0.0.0/8", "10.200.3.4", true},
             std::tuple{"10.0.0.0/8", "11.0.0.1", false},
             std::tuple{"192.168.4.0/23", "192.168.5.255", true},
             std::tuple{"192.168.4.0/23", "192.168.6.0", false},
             std::tuple{"10.0.0.0/33", "10.0.0.1", false},
             std::tuple{"::1", "[0:0::1]", true},
             std::tuple{"[::1]", "::1", true},
             std::tuple{"fd00::/8", "fd12:3456::1", true},
             std::tuple{"fd00::/8", "fe80::1", false},
             std::tuple{"0.0.0.0/0", "::1", false},
         }) {
        EXPECT_EQ(NoProxyMatches(noProxy, host), exempt) << "no_proxy \"" << noProxy << "\", host " << host;
    }
}

TEST(ProxyEnvironmentTest, ProxyUrlsAndTheirErrors)
{
    const TProxyChoice full = ParseProxy("all_proxy", "SOCKS5H://us%40er:p%3Ass@[::1]:3128/");
    ASSERT_TRUE(full.Proxy) << full.Error;
    EXPECT_EQ(full.Proxy->Scheme, psSocks5h);
    EXPECT_EQ(full.Proxy->User, "us@er");
    EXPECT_EQ(full.Proxy->Password, "p:ss");
    EXPECT_EQ(full.Proxy->Address(), "[::1]:3128");
    EXPECT_EQ(full.Description(), "via proxy [::1]:3128");
    const TProxyChoice bare = ParseProxy("https_proxy", "proxy.example");
    ASSERT_TRUE(bare.Proxy) << bare.Error;
    EXPECT_EQ(bare.Proxy->Scheme, psHttp);
    EXPECT_EQ(bare.Description(), "via proxy proxy.example:1080");

    for (const auto& [value, error] : {
             std::tuple{"https://proxy.example:3128",
                        "the scheme is not one of http, socks4, socks4a, socks5 and socks5h"},
             std::tuple{"http://:3128", "it names no host"},
             std::tuple{"http://proxy example:3128", "its host is not a host name or an address"},
             std::tuple{"http://[::1:3128", "its host is not a host name or an address"},
             std::tuple{"http://proxy.example:", "its port is not a number from 1 to 65535"},
             std::tuple{"http://proxy.example:65536", "its port is not a number from 1 to 65535"},
             std::tuple{"http://proxy.example:31x", "its port is not a number from 1 to 65535"},
             std::tuple{"http://proxy.example:3128/path", "it holds more than a host and a port"},
             std::tuple{"http://100%user@proxy.example",
                        "its user name or password holds a '%' that starts no percent escape"},
         }) {
        const TProxyChoice choice = ParseProxy("HTTPS_PROXY", value);
        EXPECT_FALSE(choice.Proxy) << value;
        EXPECT_EQ(choice.Error, "HTTPS_PROXY is \"" + std::string(value) + "\": " + error);
    }
    // A password never shows in an error.
    EXPECT_EQ(ParseProxy("http_proxy", "http://user:secret@proxy.example:0").Error,
              "http_proxy is \"http://user:****@proxy.example:0\": its port is not a number from 1 to 65535");
}

TEST(ProxyEnvironmentTest, VariableChoice)
{
    std::map<std::string, std::string> variables;
    const auto choose = [&variables](const std::string& url) {
        const TProxyChoice choice =
            ProxyForUrl(url, [&variables](const std::string& name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                return found != variables.end() ? std::optional(found->second) : std::nullopt;
            });
        return choice.Error.empty() ? choice.Description() + (choice.Proxy ? " from " + choice.Proxy->Variable : "")
                                    : choice.Error;
    };
    EXPECT_EQ(choose("https://catalogue.example/"), "direct");
    variables = {{"ALL_PROXY", "socks5h://all:1"},
                 {"HTTPS_PROXY", "upper:2"},
                 {"https_proxy", "lower:3"},
                 {"http_proxy", "plain:4"}};
    EXPECT_EQ(choose("https://catalogue.example/"), "via proxy lower:3 from https_proxy");
    EXPECT_EQ(choose("http://catalogue.example/"), "via proxy plain:4 from http_proxy");
    EXPECT_EQ(choose("ftp://catalogue.example/"), "via proxy all:1 from ALL_PROXY");
    variables["https_proxy"] = "";
    EXPECT_EQ(choose("https://catalogue.example/"), "via proxy upper:2 from HTTPS_PROXY");
    variables.erase("HTTPS_PROXY");
    EXPECT_EQ(choose("https://catalogue.example/"), "via proxy all:1 from ALL_PROXY");
    variables["NO_PROXY"] = "example";
    variables["no_proxy"] = "other.example";
    EXPECT_EQ(choose("https://catalogue.example/"), "via proxy all:1 from ALL_PROXY");
    EXPECT_EQ(choose("https://other.example:8443/"), "direct");
    variables["all_proxy"] = "gopher://x";
    EXPECT_EQ(choose("https://catalogue.example/"),
              "all_proxy is \"gopher://x\": the scheme is not one of http, socks4, socks4a, socks5 and socks5h");
}

} // namespace
