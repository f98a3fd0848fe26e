// The whole Firmware page in an offscreen window against the project's nginx catalogue over HTTPS: the list and
// its selection, Upload's HEAD and GET, the progress bar, the stored image, the stand-in flashing tool, failures.

#include "catalogueserver.h"
#include "firmwarecatalogue.h"
#include "freeport.h"
#include "httpsend.h"
#include "programdirectory.h"
#include "progressbar.h"
#include "proxyservers.h"
#include "scriptedpeer.h"
#include "sessionlog.h"
#include "tempdir.h"
#include "testcertificates.h"
#include "urltext.h"
#include "windowfixture.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace quorlane::net;
using namespace quorlane::testsupport;

namespace {

const std::string Catalogue = R"([{"name": "blink", "version": "1.2"}, {"name": "relay", "version": "0.9-beta"},
                                  {"name": "spaced", "version": "1 2"}, {"name": "gone", "version": "9.9"},
                                  {"name": "a=b", "version": "2"},
                                  {"name": "tampered", "version": "3", "size": 3000, "sha256":
                                   "0000000000000000000000000000000000000000000000000000000000000000"}])";

std::string Image(std::size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 977 + static_cast<std::size_t>(seed)) % 256);
    }
    return bytes;
}

const std::string BlinkImage = Image(700000, 1);

struct TBarSample
{
    bool Visible;
    int Position;
    int Maximum;
};

class FirmwarePageTest : public WindowTest
{
protected:
    FirmwarePageTest()
        : Server(Catalogue,
                 {{"1.2", BlinkImage}, {"0.9-beta", Image(5000, 2)}, {"2", Image(3000, 3)}, {"3", Image(3000, 4)}})
    {
    }

    void SetUp() override
    {
        ::setenv("QUORLANE_CATALOGUE_URL", Server.Address().c_str(), 1);
        ::setenv("SSL_CERT_FILE", Server.CAFile().c_str(), 1);
        ::setenv("ESPTOOL_STANDIN_LOG", ToolLog.c_str(), 1);
        ::setenv("ESPTOOL_STANDIN_STEPS", "2", 1);
        ::setenv("ESPTOOL_STANDIN_DELAY", "0.01", 1);
        ::setenv("XDG_CACHE_HOME", Scratch.File("cache").c_str(), 1);
        WindowTest::SetUp();
        Window->PCMain->SetTabShown(Window->TSFirmware, true);
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        for (const char* name : {"QUORLANE_CATALOGUE_URL", "SSL_CERT_FILE", "ESPTOOL_STANDIN_LOG",
                                 "ESPTOOL_STANDIN_STEPS", "ESPTOOL_STANDIN_DELAY", "XDG_CACHE_HOME"}) {
            ::unsetenv(name);
        }
    }

    // No image file is left in the program's cache directory.
    bool NoImageStored() const
    {
        std::error_code error;
        return !fs::exists(Scratch.File("cache/quorlane")) || fs::is_empty(Scratch.File("cache/quorlane"));
    }

    QStringList Entries() const
    {
        QStringList entries;
        for (int index = 0; index < Window->CBProject->count(); ++index) {
            entries.append(Window->CBProject->itemText(index));
        }
        return entries;
    }

    QStringList FirmwareLines() const { return MemoLines(Window->MFirmware); }

    void OpenFirmwarePage()
    {
        SelectTabByUser(Window->TSConnect);
        SelectTabByUser(Window->TSFirmware);
    }

    // Selects the entry and clicks Upload, sampling the bar whenever the flow lets the window process events.
    std::vector<TBarSample> Upload(int entry)
    {
        Window->CBProject->setCurrentIndex(entry);
        std::vector<TBarSample> samples;
        QTimer sampler;
        sampler.setInterval(0);
        QObject::connect(&sampler, &QTimer::timeout, [this, &samples] {
            samples.push_back({Window->PB->isVisible(), Window->PB->Position(), Window->PB->Maximum()});
        });
        sampler.start();
        Click(Window->BUpload);
        return samples;
    }

    // What the bar's maximum must be: the image's HEAD answer head as text (each line with CR LF) and its length.
    std::int64_t BarMaximum(const std::string& version)
    {
        THTTPSend http;
        EXPECT_TRUE(http.PerformRequest("HEAD", Server.Address() + ImagePath + version));
        std::int64_t text = 0;
        for (const std::string& line : http.Headers) {
            text += static_cast<std::int64_t>(line.size()) + 2;
        }
        return text + static_cast<std::int64_t>(BlinkImage.size());
    }

    nlohmann::json ToolRecord() const
    {
        std::ifstream in(ToolLog);
        return nlohmann::json::parse(in);
    }

    TCatalogueServer Server;
    TTempDir Scratch;
    std::string ToolLog = Scratch.File("esptool.json");
};

TEST_F(FirmwarePageTest, SelectingThePageListsTheCatalogueAndSelectsTheFirstEntry)
{
    OpenFirmwarePage();
    EXPECT_EQ(Entries(), QStringList({"blink = [1.2]", "relay = [0.9-beta]", "spaced = [1 2]", "gone = [9.9]",
                                      "a=b = [2]", "tampered = [3]"}));
    EXPECT_EQ(Window->CBProject->currentIndex(), 0);
    EXPECT_TRUE(FirmwareLines().isEmpty());
}

TEST_F(FirmwarePageTest, NextFetchKeepsTheSelectedPosition)
{
    OpenFirmwarePage();
    Window->CBProject->setCurrentIndex(1);
    OpenFirmwarePage();
    EXPECT_EQ(Entries().size(), 6);
    EXPECT_EQ(Window->CBProject->currentIndex(), 1);
    const std::string log = Server.AccessLog();
    const auto first = log.find("\"GET /api/firmware/ HTTP/1.0\" 200");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /api/firmware/ HTTP/1.0\" 200", first + 1), std::string::npos) << log;
}

TEST_F(FirmwarePageTest, UploadDownloadsStoresAndFlashesTheImage)
{
    OpenFirmwarePage();
    const std::int64_t maximum = BarMaximum("1.2");
    const std::vector<TBarSample> samples = Upload(0);

    const QStringList lines = FirmwareLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), "Start download firmware: 1.2");
    EXPECT_EQ(lines.mid(1, 2), QStringList({"Download successful!", "Prepare uploader..."}));
    EXPECT_EQ(lines.back(), "Upload firmware done!");

    // The tool was given a file of this flash's own in the user's cache, holding exactly the downloaded bytes; it is
    // gone afterwards.
    const nlohmann::json record = ToolRecord();
    const std::string port = Window->CBComPort->currentData().toString().toStdString();
    ASSERT_EQ(record["args"].size(), 15u);
    const std::string image = record["args"][13];
    EXPECT_TRUE(image.starts_with(Scratch.File("cache/quorlane/image-"))) << image;
    EXPECT_EQ(record["args"], nlohmann::json({"-cp", port, "-cb", "460800", "-bm", "dio", "-bf", "40", "-cd", "nodemcu",
                                              "-bz", "4M", "-cf", image, "-v"}));
    EXPECT_EQ(record["cwd"], Scratch.File("cache/quorlane"));
    EXPECT_EQ(record["image"]["sha256"], Sha256Hex(BlinkImage));
    EXPECT_TRUE(NoImageStored());
    // Afterwards the board is connected again, so its console shows it start below what was written.
    EXPECT_EQ(Window->PCMain->currentWidget(), Window->TSConnect);
    EXPECT_TRUE(Window->SerialPort.Connected());
    EXPECT_EQ(EchoLines().value(0), "Firmware blink 1.2 was written by esptool vstand-in.");

    const std::string log = Server.AccessLog();
    const auto head = log.find("\"HEAD /api/firmware_download/?file=1.2 HTTP/1.0\" 200");
    const auto get = log.find("\"GET /api/firmware_download/?file=1.2 HTTP/1.0\" 200");
    ASSERT_NE(head, std::string::npos) << log;
    ASSERT_NE(get, std::string::npos) << log;
    EXPECT_LT(head, get);

    // The bar shows from the size query's answer on, with the head's text added to the length, and moves up; then
    // it follows the tool's percentages.
    ASSERT_FALSE(samples.empty());
    int downloadShown = 0;
    int last = 0;
    std::vector<int> flashed;
    for (const TBarSample& sample : samples) {
        if (sample.Visible && sample.Maximum == maximum) {
            ++downloadShown;
            EXPECT_TRUE(flashed.empty());
            EXPECT_GE(sample.Position, last);
            last = sample.Position;
        } else if (sample.Visible) {
            EXPECT_EQ(sample.Maximum, 100);
            flashed.push_back(sample.Position);
        }
    }
    EXPECT_GE(downloadShown, 2);
    EXPECT_GE(last, static_cast<int>(BlinkImage.size()));
    ASSERT_FALSE(flashed.empty());
    EXPECT_TRUE(std::ranges::is_sorted(flashed));
    EXPECT_EQ(flashed.back(), 100);
    EXPECT_GE(Window->DownloadedBytes, static_cast<std::int64_t>(BlinkImage.size()));
    EXPECT_FALSE(Window->PB->isVisible());
    EXPECT_TRUE(Window->BUpload->isEnabled());
}

// While the download or the tool runs, Upload reads Cancel; the port controls stay disabled from the press on.
struct TUploadControls
{
    QString Caption;
    bool PortsEnabled;
};

TEST_F(FirmwarePageTest, CancelDuringTheDownloadStoresNothingAndRunsNoTool)
{
    const TCatalogueServer slow(Catalogue, {{"1.2", BlinkImage}}, "127.0.0.1", 50000);
    ::setenv("QUORLANE_CATALOGUE_URL", slow.Address().c_str(), 1);
    ::setenv("SSL_CERT_FILE", slow.CAFile().c_str(), 1);
    OpenFirmwarePage();
    std::optional<TUploadControls> during;
    QElapsedTimer sinceCancel;
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (Window->PB->isVisible() && Window->PB->Position() > 0 && !during) {
            during = TUploadControls{Window->BUpload->text(), Window->CBComPort->isEnabled()};
            sinceCancel.start();
            Click(Window->BUpload);
        }
    });
    canceller.start(20);
    Upload(0);
    const qint64 stoppedAfter = sinceCancel.elapsed();

    ASSERT_TRUE(during);
    EXPECT_EQ(during->Caption, "Cancel");
    EXPECT_FALSE(during->PortsEnabled);
    std::cout << "the download stopped " << stoppedAfter << " ms after Cancel\n";
    EXPECT_LT(stoppedAfter, 2000);
    EXPECT_EQ(FirmwareLines().back(), "Download cancelled: nothing was stored or flashed.");
    EXPECT_TRUE(NoImageStored());
    EXPECT_FALSE(fs::exists(ToolLog));
    EXPECT_EQ(Window->BUpload->text(), "Upload");
    EXPECT_TRUE(Window->CBComPort->isEnabled());
}

// The board chosen for the upload is unplugged during the download and another board comes in under its device's
// name (the kernel gives a freed pseudo-terminal's number to the next one, as it gives ttyUSB0 to the next adapter):
// neither that board nor the other one in the list is flashed in its place, or connected.
TEST_F(FirmwarePageTest, ChosenPortThatGoesAwayDuringTheDownloadIsNotReplaced)
{
    const TCatalogueServer slow(Catalogue, {{"1.2", BlinkImage}}, "127.0.0.1", 200000);
    ::setenv("QUORLANE_CATALOGUE_URL", slow.Address().c_str(), 1);
    ::setenv("SSL_CERT_FILE", slow.CAFile().c_str(), 1);
    TPtyBoard& chosen = AddBoard();
    const std::string chosenPath = chosen.Path();
    Click(Window->BComRefresh);
    SelectPort(chosenPath);
    Click(Window->BComConn);
    Window->PCMain->SetTabShown(Window->TSFirmware, true);
    OpenFirmwarePage();
    QTimer unplugger;
    QObject::connect(&unplugger, &QTimer::timeout, [&] {
        if (Window->PB->isVisible() && Window->PB->Position() > 0) {
            unplugger.stop();
            chosen.Vanish();
            WaitFor([&] { return !Window->SerialPort.Connected(); });
            AddBoard();
        }
    });
    unplugger.start(20);
    Upload(0);

    const QString gone = QString::fromStdString("Upload firmware failed: the board's port " + chosenPath +
                                                " went away; nothing was flashed.");
    ASSERT_FALSE(FirmwareLines().isEmpty());
    EXPECT_EQ(FirmwareLines().back(), gone);
    EXPECT_EQ(EchoLines().value(0), gone);
    EXPECT_FALSE(fs::exists(ToolLog));
    EXPECT_FALSE(Window->SerialPort.Connected());
}

TEST_F(FirmwarePageTest, NameHoldingAnEqualsSignDownloadsItsOwnVersion)
{
    OpenFirmwarePage();
    Upload(4);
    EXPECT_EQ(FirmwareLines().value(0), "Start download firmware: 2");
    EXPECT_EQ(FirmwareLines().back(), "Upload firmware done!");
    EXPECT_EQ(ToolRecord()["image"]["size"], 3000);
}

TEST_F(FirmwarePageTest, SecondUploadStartsWithAnEmptyBar)
{
    OpenFirmwarePage();
    Upload(1);
    const std::int64_t first = Window->DownloadedBytes;
    const std::vector<TBarSample> samples = Upload(1);
    EXPECT_EQ(Window->DownloadedBytes, first);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().Position, 0);
}

TEST_F(FirmwarePageTest, VersionIsPercentEncodedAndAnErrorAnswerIsNeitherStoredNorFlashed)
{
    OpenFirmwarePage();
    Upload(2);
    EXPECT_EQ(FirmwareLines(), QStringList({"Start download firmware: 1 2", "Download error!", "400 Bad Request"}));
    EXPECT_NE(Server.AccessLog().find("\"GET /api/firmware_download/?file=1%202 HTTP/1.0\" 400"), std::string::npos);
    EXPECT_TRUE(NoImageStored());
    EXPECT_FALSE(fs::exists(ToolLog));
    EXPECT_TRUE(Window->BUpload->isEnabled());
    EXPECT_FALSE(Window->PB->isVisible());
}

TEST_F(FirmwarePageTest, ImageThatIsNotTheCataloguesIsNeitherStoredNorFlashed)
{
    OpenFirmwarePage();
    Upload(5);
    const QStringList lines = FirmwareLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 2), QStringList({"Start download firmware: 3", "Download error!"}));
    EXPECT_TRUE(lines[2].startsWith("The image is not the catalogue's: the image's SHA-256 is "))
        << lines[2].toStdString();
    EXPECT_TRUE(NoImageStored());
    EXPECT_FALSE(fs::exists(ToolLog));
    EXPECT_TRUE(Window->BUpload->isEnabled());
}

TEST_F(FirmwarePageTest, MissingImageIsReportedWithItsStatus)
{
    OpenFirmwarePage();
    Upload(3);
    EXPECT_EQ(FirmwareLines(), QStringList({"Start download firmware: 9.9", "Download error!", "404 Not Found"}));
    EXPECT_TRUE(NoImageStored());
    EXPECT_FALSE(fs::exists(ToolLog));
}

TEST_F(FirmwarePageTest, SizeQueryWithoutAnswerShowsInternetErrorAndUploadCanBePressedAgain)
{
    OpenFirmwarePage();
    Server.Stop();
    Upload(0);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, "Internet error!");
    EXPECT_EQ(FirmwareLines(), QStringList({"Start download firmware: 1.2"}));
    EXPECT_TRUE(Window->BUpload->isEnabled());
    EXPECT_FALSE(Window->PB->isVisible());
    EXPECT_TRUE(NoImageStored());

    Upload(0);
    EXPECT_EQ(Boxes.size(), 2u);
}

TEST_F(FirmwarePageTest, DownloadCutShortIsReportedAndNothingIsStored)
{
    TTempDir dir;
    TTestCertificates certificates(dir);
    const TKeyPair pair = certificates.Issue("127.0.0.1");
    TScriptedPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part",
                       {.CertificateFile = pair.CertificateFile, .KeyFile = pair.KeyFile});
    ::setenv("SSL_CERT_FILE", certificates.CAFile().c_str(), 1);
    ::setenv("QUORLANE_CATALOGUE_URL", peer.Url("").c_str(), 1);
    Window->CatalogueEntries = {{"cut", "1", std::nullopt, ""}};
    Window->CBProject->addItem("cut = [1]");
    Upload(0);
    EXPECT_EQ(FirmwareLines(),
              QStringList({"Start download firmware: 1", "Download error!", "Connection reset by peer"}));
    EXPECT_TRUE(NoImageStored());
    EXPECT_FALSE(fs::exists(ToolLog));
    EXPECT_TRUE(Window->BUpload->isEnabled());
    EXPECT_FALSE(Window->PB->isVisible());
    const std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].starts_with("HEAD /api/firmware_download/?file=1 HTTP/1.0\r\n"));
    EXPECT_TRUE(requests[1].starts_with("GET /api/firmware_download/?file=1 HTTP/1.0\r\n"));
}

// A catalogue server that never answers holds neither the window nor the list: Upload reads Cancel while the fetch
// waits, and Cancel stops it.
TEST_F(FirmwarePageTest, SilentCatalogueCanBeCancelledWhileTheWindowStaysResponsive)
{
    TTempDir dir;
    TTestCertificates certificates(dir);
    const TKeyPair pair = certificates.Issue("127.0.0.1");
    TScriptedPeer peer("", {.Silent = true, .CertificateFile = pair.CertificateFile, .KeyFile = pair.KeyFile});
    ::setenv("SSL_CERT_FILE", certificates.CAFile().c_str(), 1);
    ::setenv("QUORLANE_CATALOGUE_URL", peer.Url("").c_str(), 1);
    int ticks = 0;
    QString caption;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 20) {
            caption = Window->BUpload->text();
            Click(Window->BUpload);
        }
    });
    ticker.start(10);
    OpenFirmwarePage();
    EXPECT_GE(ticks, 20);
    EXPECT_EQ(caption, "Cancel");
    EXPECT_EQ(FirmwareLines(), QStringList({"Firmware list error: cancelled"}));
    EXPECT_EQ(Window->BUpload->text(), "Upload");
}

// An image larger than the catalogue says fails as its bytes pass the size, and an address that is not https:// is
// refused as soon as the window opens.
TEST_F(FirmwarePageTest, ImageBeyondItsSizeAndAPlainHttpCatalogueAreRefused)
{
    OpenFirmwarePage();
    Window->CatalogueEntries = {{"blink", "1.2", 3000, ""}};
    Upload(0);
    EXPECT_EQ(FirmwareLines().mid(1), QStringList({"Download error!", "the answer exceeds the 3000-byte limit"}));
    EXPECT_TRUE(NoImageStored());
    EXPECT_FALSE(fs::exists(ToolLog));

    ::setenv("QUORLANE_CATALOGUE_URL", "http://127.0.0.1:1", 1);
    TFMain plain;
    plain.show();
    ASSERT_TRUE(WaitFor([&] { return !Boxes.empty(); }));
    EXPECT_EQ(
        Boxes.back().Text,
        "QUORLANE_CATALOGUE_URL is \"http://127.0.0.1:1\": the firmware catalogue is fetched only over https://.");
}

// The proxy the environment names carries the catalogue and the image, TLS end to end through its tunnel, and the
// memo says so.
TEST_F(FirmwarePageTest, CatalogueAndImageGoThroughTheProxyTheEnvironmentNames)
{
    const TTinyproxyServer proxy;
    ::setenv("https_proxy", ("http://127.0.0.1:" + proxy.PortText()).c_str(), 1);
    OpenFirmwarePage();
    const QString via = "via proxy 127.0.0.1:" + QString::fromStdString(proxy.PortText());
    EXPECT_EQ(FirmwareLines(), QStringList({"Catalogue " + via}));
    Upload(1);
    ::unsetenv("https_proxy");
    EXPECT_EQ(FirmwareLines().mid(0, 2), QStringList({"Start download firmware: 0.9-beta", "Download " + via}));
    EXPECT_EQ(FirmwareLines().back(), "Upload firmware done!");
    EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();
}

TEST_F(FirmwarePageTest, UnreachableCatalogueIsReportedAndLeavesTheListEmpty)
{
    OpenFirmwarePage();
    ::setenv("QUORLANE_CATALOGUE_URL", ("https://127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str(), 1);
    OpenFirmwarePage();
    EXPECT_EQ(Window->CBProject->count(), 0);
    EXPECT_EQ(Window->CBProject->currentIndex(), -1);
    OpenFirmwarePage();
    EXPECT_EQ(FirmwareLines(), QStringList({"Firmware list error: Connection refused"}));

    // Once the catalogue answers again, the page shows the list and no failure of the past.
    ::setenv("QUORLANE_CATALOGUE_URL", Server.Address().c_str(), 1);
    OpenFirmwarePage();
    EXPECT_EQ(Window->CBProject->count(), 6);
    EXPECT_TRUE(FirmwareLines().isEmpty());
}

// A session with its log: the program's own log in the user's state directory from before the window opens.
class SessionLogTest : public FirmwarePageTest
{
protected:
    void SetUp() override
    {
        ::setenv("XDG_STATE_HOME", Scratch.File("state").c_str(), 1);
        Log = StartSessionLog();
        ASSERT_NE(Log, nullptr);
        FirmwarePageTest::SetUp();
    }

    void TearDown() override
    {
        FirmwarePageTest::TearDown();
        Log.reset();
        ::unsetenv("XDG_STATE_HOME");
    }

    // Presses Save log... from the keyboard and saves to path in its dialog; returns the file name it suggested.
    QString SaveLogAs(const std::string& path)
    {
        QString suggested;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = Window->findChild<QFileDialog*>("SaveLogDialog");
            if (dialog != nullptr && dialog->isVisible()) {
                driver.stop();
                suggested = dialog->selectedFiles().value(0);
                // The user types the file's name over the suggestion, as the name field has the focus.
                QWidget* name = QApplication::focusWidget();
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(name, QString::fromStdString(path));
                QTest::keyClick(name, Qt::Key_Return);
            }
        });
        driver.start(20);
        Window->BSaveLog->setFocus();
        QTest::keyClick(Window->BSaveLog, Qt::Key_Space);
        return suggested;
    }

    std::unique_ptr<TSessionLog> Log;
};

// The board's console with its passwords, the settings sent to it, a catalogue fetch and an upload through a proxy
// that wants credentials, the tool's run: the log holds them as the screen showed them, and no password.
TEST_F(SessionLogTest, HoldsTheConsoleTheToolAndTheDownloadWithEveryPasswordMasked)
{
    const TTinyproxyServer proxy("quorl", "proxy-secret-4");
    ::setenv("https_proxy", ("http://quorl:proxy-secret-4@127.0.0.1:" + proxy.PortText()).c_str(), 1);
    Connect();
    Board().Write("QUORLANE_START\r\nboard: firmware 1.0\r\nQUORLANE_JSON {\"operate\":\"INIT\",\"ssid\":\"home\","
                  "\"pass\":\"wifi-secret-1\",\"board_name\":\"quorl\",\"board_pass\":\"board-secret-2\","
                  "\"init_ssid\":\"QUORL_AP\",\"init_pass\":\"hotspot-secret-3\",\"net_ip\":\"\",\"net_gate\":\"\","
                  "\"net_mask\":\"\",\"scan\":[]}\r\n");
    ASSERT_TRUE(WaitFor([&] { return Window->EBoardPass->isEnabled(); }));
    // The board echoes the settings it is sent, as a board may.
    Window->EBoardPass->setText("board-secret-5");
    Click(Window->BAccessSave);
    Board().Write(Board().ReadUntil('\n', 5000));
    ASSERT_TRUE(WaitFor([&] { return EchoLines().size() >= 6; }));
    const QStringList console = EchoLines();
    Window->PCMain->SetTabShown(Window->TSFirmware, true);
    OpenFirmwarePage();
    Upload(0);
    ::unsetenv("https_proxy");
    ASSERT_EQ(FirmwareLines().back(), "Upload firmware done!");

    const std::string saved = Scratch.File("saved.log");
    const QString suggested = SaveLogAs(saved);
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(QDir::homePath()) +
                                   R"(/quorlane-\d{4}-\d\d-\d\d-\d{6}\.log$)")
                    .match(suggested)
                    .hasMatch())
        << suggested.toStdString();
    const std::string log = ReadWholeFile(saved);
    // A file that cannot be written is refused with the reason.
    SaveLogAs("/proc/self/quorlane.log");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].Text.startsWith("The log could not be saved to /proc/self/quorlane.log: "))
        << Boxes[0].Text.toStdString();
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (\S+) +(.*))");
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, stamped)) << line;
        entries.emplace_back(parts[1], parts[2]);
    }
    const auto has = [&](const std::string& kind, const std::string& text) {
        return std::ranges::count(entries, std::pair(kind, text)) > 0;
    };
    // The texts of the entries of a kind that start so, without that start.
    const auto starting = [&](const std::string& kind, const std::string& start) {
        std::vector<std::string> found;
        for (const auto& [entryKind, text] : entries) {
            if (entryKind == kind && text.starts_with(start)) {
                found.push_back(text.substr(start.size()));
            }
        }
        return found;
    };
    const auto count = [&](const std::string& kind, const std::regex& pattern) {
        return std::ranges::count_if(
            entries, [&](const auto& entry) { return entry.first == kind && std::regex_match(entry.second, pattern); });
    };

    EXPECT_TRUE(has("port", "appeared " + Board().Path())) << log;
    // The console as the memo showed it, its passwords masked there.
    ASSERT_EQ(console.size(), 6) << console.join('\n').toStdString();
    for (const QString& line : console) {
        EXPECT_TRUE(has("console", line.toStdString())) << line.toStdString() << "\n" << log;
    }
    // The catalogue and the image through the proxy, named without its password.
    const std::string via = " via proxy 127.0.0.1:" + proxy.PortText();
    const std::string image = Server.Address() + ImagePath + "1.2";
    const std::regex outcome(R"(: 200 OK, (\d+) bytes in \d+ ms)");
    EXPECT_TRUE(has("firmware", "Catalogue" + via)) << log;
    const std::vector<std::string> catalogue = starting("http", "GET " + Server.Address() + CataloguePath + via);
    ASSERT_FALSE(catalogue.empty()) << log;
    for (const std::string& fetch : catalogue) {
        EXPECT_TRUE(std::regex_match(fetch, outcome)) << fetch;
    }
    const std::vector<std::string> head = starting("http", "HEAD " + image + via);
    ASSERT_EQ(head.size(), 1u) << log;
    EXPECT_TRUE(std::regex_match(head[0], outcome)) << head[0];
    const std::vector<std::string> get = starting("http", "GET " + image + via);
    ASSERT_EQ(get.size(), 1u) << log;
    std::smatch bytes;
    ASSERT_TRUE(std::regex_match(get[0], bytes, outcome)) << get[0];
    EXPECT_GE(std::stoul(bytes[1]), BlinkImage.size());
    // The tool: its command line, its output with the progress once, as it read last, and its end.
    EXPECT_EQ(count("tool", std::regex(R"(\$ .*esptool.* -cp )" + Board().Path() + " .*")), 1) << log;
    EXPECT_TRUE(has("tool", "Connecting to " + Board().Path())) << log;
    EXPECT_EQ(count("tool", std::regex(R"(Writing at .*)")), 1) << log;
    EXPECT_EQ(count("tool", std::regex(R"(Writing at .*\(100 %\))")), 1) << log;
    EXPECT_TRUE(has("tool", "Leaving...")) << log;
    EXPECT_TRUE(has("tool", "ended with exit status 0")) << log;
    EXPECT_TRUE(has("firmware", "Upload firmware done!")) << log;

    for (const std::string& secret : std::vector<std::string>{
             "wifi-secret-1", "board-secret-2", "hotspot-secret-3", "proxy-secret-4", "board-secret-5",
             Base64Encode("quorl:board-secret-5"), Base64Encode("quorl:proxy-secret-4")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    }
}

TEST_F(FirmwarePageTest, CatalogueWithAnUntrustedCertificateIsRefused)
{
    TTempDir otherDir;
    TTestCertificates other(otherDir);
    ::setenv("SSL_CERT_FILE", other.CAFile().c_str(), 1);
    OpenFirmwarePage();
    EXPECT_EQ(Window->CBProject->count(), 0);
    const QStringList lines = FirmwareLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Firmware list error: ")) << lines[0].toStdString();
    EXPECT_EQ(Server.AccessLog().find("GET /api/firmware/"), std::string::npos);
}

} // namespace
