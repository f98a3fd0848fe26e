// The catalogue over HTTPS through real proxies chosen from the environment (tinyproxy's CONNECT tunnel, dante's
// SOCKS), TLS with the catalogue server end to end, and what a request that fails at its proxy says.

#include "catalogueserver.h"
#include "freeport.h"
#include "httpsend.h"
#include "proxyenvironment.h"
#include "proxyservers.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

using namespace quorlane::net;
using namespace quorlane::testsupport;

namespace {

const std::string Catalogue = R"([{"name": "blink", "version": "1.2"}])";

// Environment variables set for one scope, as a user's shell would set them.
class TEnvironment
{
public:
    explicit TEnvironment(std::vector<std::pair<std::string, std::string>> variables) : FVariables(std::move(variables))
    {
        for (const auto& [name, value] : FVariables) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~TEnvironment()
    {
        for (const auto& [name, value] : FVariables) {
            ::unsetenv(name.c_str());
        }
    }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> FVariables;
};

class HttpProxyTest : public ::testing::Test
{
protected:
    HttpProxyTest() : Server(Catalogue, {}) { ::setenv("SSL_CERT_FILE", Server.CAFile().c_str(), 1); }
    ~HttpProxyTest() override { ::unsetenv("SSL_CERT_FILE"); }

    // GETs the catalogue through the proxy the environment names, checking the server's certificate. Returns the
    // choice's description, or the failure's text.
    std::string FetchCatalogue(const TEnvironment&)
    {
        const std::string url = Server.Address() + "/api/firmware/";
        const TProxyChoice choice = ProxyForUrl(url);
        if (!choice.Error.empty()) {
            return choice.Error;
        }
        THTTPSend http;
        http.Sock.Tls->VerifyCert = true;
        ApplyProxy(http, choice);
        if (!http.PerformRequest("GET", url)) {
            return http.FailureText();
        }
        EXPECT_EQ(http.ResultCode(), 200);
        EXPECT_EQ(http.Document.View(), Catalogue);
        return choice.Description();
    }

    // The catalogue's address as a proxy's log shows it: "127.0.0.1:<port>" in tinyproxy's, "127.0.0.1.<port>" in
    // dante's.
    std::string Target(char separator) const { return "127.0.0.1" + (separator + std::to_string(Server.Port())); }

    TCatalogueServer Server;
};

TEST_F(HttpProxyTest, CatalogueThroughTheProxiesTheEnvironmentNames)
{
    TTinyproxyServer open;
    TTinyproxyServer guarded("quorlane", "tunnelpass");
    TDanteServer socks;
    const std::string openProxy = "http://127.0.0.1:" + open.PortText();
    EXPECT_EQ(FetchCatalogue(TEnvironment({{"https_proxy", openProxy}})), "via proxy 127.0.0.1:" + open.PortText());
    EXPECT_NE(open.Log().find("CONNECT " + Target(':')), std::string::npos) << open.Log();

    EXPECT_EQ(
        FetchCatalogue(TEnvironment({{"HTTPS_PROXY", "http://quorlane:tunnel%70ass@127.0.0.1:" + guarded.PortText()}})),
        "via proxy 127.0.0.1:" + guarded.PortText());
    EXPECT_NE(guarded.Log().find("CONNECT " + Target(':')), std::string::npos) << guarded.Log();

    EXPECT_EQ(FetchCatalogue(TEnvironment({{"ALL_PROXY", "socks5h://127.0.0.1:" + socks.PortText()}})),
              "via proxy 127.0.0.1:" + socks.PortText());
    EXPECT_NE(socks.Log().find(Target('.')), std::string::npos) << socks.Log();

    if (geteuid() == 0) {
        TDanteServer socksWithLogin("qlsocks", "socks@secret");
        EXPECT_EQ(FetchCatalogue(TEnvironment(
                      {{"all_proxy", "socks5://qlsocks:socks%40secret@127.0.0.1:" + socksWithLogin.PortText()}})),
                  "via proxy 127.0.0.1:" + socksWithLogin.PortText());
    }

    // no_proxy naming the catalogue's host: the request goes direct, and the proxy sees nothing of it.
    const std::string openLog = open.Log();
    EXPECT_EQ(FetchCatalogue(TEnvironment({{"https_proxy", openProxy}, {"no_proxy", "localhost,127.0.0.1"}})),
              "direct");
    EXPECT_EQ(open.Log(), openLog);
}

TEST_F(HttpProxyTest, FailureNamesTheProxyAndWhatItSaid)
{
    TTinyproxyServer guarded("quorlane", "tunnelpass");
    const std::string proxy = "127.0.0.1:" + guarded.PortText();
    EXPECT_EQ(FetchCatalogue(TEnvironment({{"https_proxy", "http://" + proxy}})),
              "the proxy " + proxy + " refused the connection: HTTP/1.0 407 Proxy Authentication Required");
    EXPECT_EQ(FetchCatalogue(TEnvironment({{"https_proxy", "http://quorlane:wrong@" + proxy}})),
              "the proxy " + proxy + " refused the connection: HTTP/1.0 401 Unauthorized");

    const std::string unreachable = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
    EXPECT_EQ(FetchCatalogue(TEnvironment({{"https_proxy", "socks5://" + unreachable}})),
              "the proxy " + unreachable + " cannot be reached: Connection refused");

    if (geteuid() == 0) {
        TDanteServer socksWithLogin("qlsocks", "socks@secret");
        const std::string socks = "127.0.0.1:" + socksWithLogin.PortText();
        EXPECT_EQ(FetchCatalogue(TEnvironment({{"all_proxy", "socks5h://" + socks}})),
                  "the proxy " + socks + " refused the connection: it asks for a user name and password");
    }
}

} // namespace
