// What THTTPSend puts on the wire: the request line, the head's lines in their order, and the body.

#include "httpsend.h"
#include "scriptedpeer.h"
#include "urltext.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorlane::net;

namespace {

const std::string SmallAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string HostLine(const TScriptedPeer& peer)
{
    return "Host: 127.0.0.1:" + std::to_string(peer.Port());
}

TEST(HttpRequestTest, FreshClientSendsTheCatalogueRequestHead)
{
    TScriptedPeer peer(SmallAnswer);
    THTTPSend http;
    ASSERT_TRUE(http.PerformRequest("GET", peer.Url("/api/firmware/"))) << http.Sock.ErrorText;
    ASSERT_EQ(peer.Requests().size(), 1u);
    const std::vector<std::string> expected{"GET /api/firmware/ HTTP/1.0",
                                            HostLine(peer),
                                            "Keep-Alive: 300",
                                            "Connection: keep-alive",
                                            "User-Agent: Mozilla/4.0 (compatible; Quorlane)",
                                            ""};
    EXPECT_EQ(HeadLines(peer.Requests()[0]), expected);
}

TEST(HttpRequestTest, HostLeavesOutThePortWhenAskedTo)
{
    TScriptedPeer peer(SmallAnswer);
    THTTPSend http;
    http.AddPortNumberToHost = false;
    ASSERT_TRUE(http.PerformRequest("GET", peer.Url()));
    EXPECT_EQ(HeadLines(peer.Requests()[0])[1], "Host: 127.0.0.1");
}

TEST(HttpRequestTest, UrlCredentialsBecomeOneDecodedBasicAuthorization)
{
    TScriptedPeer peer(SmallAnswer);
    THTTPSend http;
    const std::string url = "http://us%40er:p%3Ass@127.0.0.1:" + std::to_string(peer.Port()) + "/x?y=1";
    ASSERT_TRUE(http.PerformRequest("GET", url));
    const std::vector<std::string> lines = HeadLines(peer.Requests()[0]);
    EXPECT_EQ(lines[0], "GET /x?y=1 HTTP/1.0");
    EXPECT_EQ(std::ranges::count(lines, "Authorization: Basic " + Base64Encode("us@er:p:ss")), 1);
    EXPECT_EQ(lines[2], "Authorization: Basic " + Base64Encode("us@er:p:ss"));
}

TEST(HttpRequestTest, ClientCredentialsUsedOnlyWhenUrlHasNone)
{
    TScriptedPeer peer(SmallAnswer);
    THTTPSend http;
    http.UserName = "admin";
    http.Password = "secret";
    ASSERT_TRUE(http.PerformRequest("GET", peer.Url()));
    http.ResetResponse();
    const std::string url = "http://board:pw@127.0.0.1:" + std::to_string(peer.Port()) + "/";
    ASSERT_TRUE(http.PerformRequest("GET", url));
    const std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(HeadLines(requests[0])[2], "Authorization: Basic " + Base64Encode("admin:secret"));
    EXPECT_EQ(HeadLines(requests[1])[2], "Authorization: Basic " + Base64Encode("board:pw"));
}

TEST(HttpRequestTest, HeadLinesFollowTheirFixedOrderBeforeTheCallersLines)
{
    TScriptedPeer peer(SmallAnswer);
    THTTPSend http;
    http.Protocol = "1.1";
    http.Cookies = {"a=1", "b=2"};
    http.Headers = {"X-Extra: 1"};
    http.MimeType = "text/plain";
    WriteStreamText(http.Document, "abc");
    http.RangeStart = 10;
    http.RangeEnd = 20;
    ASSERT_TRUE(http.PerformRequest("post", peer.Url("/upload")));
    const std::vector<std::string> expected{"POST /upload HTTP/1.1",
                                            HostLine(peer),
                                            "Keep-Alive: 300",
                                            "Connection: keep-alive",
                                            "Cookie: a=1; b=2",
                                            "Range: bytes=10-20",
                                            "User-Agent: Mozilla/4.0 (compatible; Quorlane)",
                                            "Content-Type: text/plain",
                                            "Content-Length: 3",
                                            "X-Extra: 1",
                                            ""};
    const std::string request = peer.Requests()[0];
    EXPECT_EQ(HeadLines(request), expected);
    EXPECT_TRUE(request.ends_with("\r\n\r\nabc"));
    EXPECT_EQ(http.UploadSize(), static_cast<std::int32_t>(request.size()));
}

TEST(HttpRequestTest, RangeWithEndBeforeStartIsOpenEnded)
{
    TScriptedPeer peer(SmallAnswer);
    THTTPSend http;
    http.RangeStart = 100;
    ASSERT_TRUE(http.PerformRequest("GET", peer.Url()));
    const std::vector<std::string> lines = HeadLines(peer.Requests()[0]);
    EXPECT_NE(std::ranges::find(lines, "Range: bytes=100-"), lines.end());
}

TEST(HttpRequestTest, NoKeepAliveAsksTheServerToClose)
{
    TScriptedPeer peer(SmallAnswer);
    THTTPSend http;
    http.KeepAlive = false;
    http.UserAgent.clear();
    ASSERT_TRUE(http.PerformRequest("GET", peer.Url()));
    const std::vector<std::string> expected{"GET / HTTP/1.0", HostLine(peer), "Connection: close", ""};
    EXPECT_EQ(HeadLines(peer.Requests()[0]), expected);
}

TEST(HttpRequestTest, LargeBodyArrivesWholeAfterTheHead)
{
    TScriptedPeer peer(SmallAnswer);
    THTTPSend http;
    std::string body(70000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    WriteStreamText(http.Document, body);
    ASSERT_TRUE(http.PerformRequest("PUT", peer.Url("/image")));
    const std::string request = peer.Requests()[0];
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + body));
    EXPECT_EQ(http.UploadSize(), 70000);
    EXPECT_EQ(http.Document.View(), "ok");
}

TEST(HttpRequestTest, PlainProxyGetsTheAbsoluteTargetAndProxyLines)
{
    TScriptedPeer proxy(SmallAnswer);
    THTTPSend http;
    http.ProxyHost = "127.0.0.1";
    http.ProxyPort = std::to_string(proxy.Port());
    http.ProxyUser = "pu";
    http.ProxyPass = "pp";
    ASSERT_TRUE(http.PerformRequest("GET", "http://catalogue.invalid/api/firmware/"));
    const std::vector<std::string> expected{"GET http://catalogue.invalid:80/api/firmware/ HTTP/1.0",
                                            "Host: catalogue.invalid",
                                            "Proxy-Authorization: Basic " + Base64Encode("pu:pp"),
                                            "Keep-Alive: 300",
                                            "Proxy-Connection: keep-alive",
                                            "User-Agent: Mozilla/4.0 (compatible; Quorlane)",
                                            ""};
    EXPECT_EQ(HeadLines(proxy.Requests()[0]), expected);
}

} // namespace
