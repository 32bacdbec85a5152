#include "ServeCommand.h"
#include "ServeCommandRun.h"
#include "ServeFixture.h"
#include "TestFhirServer.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

const std::string kWarfarinAndAspirin
    = R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"}, {"drugcode1": 102, "drugname": "阿司匹林"}]})";

// A plain TCP connection, for requests no HTTP client would send.
class RawConnection
{
public:
    explicit RawConnection(int port)
        : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        timeval timeout { 60, 0 };
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_socket); }

    bool connected() const { return m_connected; }

    void send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    void finishSending() { ::shutdown(m_socket, SHUT_WR); }

    // Everything until the server closes the connection.
    std::string receiveAll()
    {
        std::string received;
        char buffer[4096];
        for (;;) {
            const auto n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return received;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int m_socket;
    bool m_connected = false;
};

std::string bodyOf(const std::string& response)
{
    const auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

std::string copyOfDemo(const pylo::test::TempDirectory& directory, const std::string& name)
{
    const std::string path = directory.file(name);
    std::filesystem::copy_file(kDemoDatabase, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

int drugDrugCount(const std::string& body)
{
    return json::parse(body)["iDDCount"].get<int>();
}

TEST(ServeReloadTest, ReloadSwapsTheDataUnderTrafficAndABadFileKeepsTheOld)
{
    const pylo::test::TempDirectory directory;
    const std::string served = copyOfDemo(directory, "pylo.sqlite");
    // The new data no longer has the interactions of warfarin.
    const std::string changed = copyOfDemo(directory, "changed.sqlite");
    {
        SQLite::Database db(changed, SQLite::OPEN_READWRITE);
        ASSERT_GT(db.exec("DELETE FROM interactions WHERE drugclass1 = 1 AND drugclass2 = 20"), 0);
    }
    RunningServer server(served);

    std::atomic<bool> stop = false;
    std::atomic<int> failures = 0;
    std::atomic<int> answered = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
        clients.emplace_back([&] {
            auto client = server.client();
            while (!stop) {
                const auto answer = postJson(*client, "/v1/reviews/group", kWarfarinAndAspirin);
                if (!answer || answer->status != 200) {
                    ++failures;
                } else {
                    ++answered;
                }
            }
        });
    }
    // True once `more` answers came under traffic, false at the deadline or a failure.
    const auto waitForAnswers = [&](int more) {
        const int target = answered + more;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (answered < target && failures == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return answered >= target;
    };
    const auto stopClients = [&] {
        stop = true;
        for (auto& thread : clients) {
            thread.join();
        }
        clients.clear();
    };
    // The clients stop however the test ends.
    const std::unique_ptr<void, std::function<void(void*)>> stopAtTheEnd(&stop, [&](void*) { stopClients(); });
    auto client = server.client();
    ASSERT_TRUE(waitForAnswers(20)) << "no traffic before the reload";
    const auto before = postJson(*client, "/v1/reviews/group", kWarfarinAndAspirin);
    ASSERT_TRUE(before);
    EXPECT_EQ(drugDrugCount(before->body), 1);

    std::filesystem::rename(changed, served);
    const auto reloaded = client->Post("/v1/admin/reload", "", "application/json");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->status, 200) << reloaded->body;
    EXPECT_TRUE(waitForAnswers(20)) << "no traffic after the reload";
    const auto after = postJson(*client, "/v1/reviews/group", kWarfarinAndAspirin);
    ASSERT_TRUE(after);
    EXPECT_EQ(drugDrugCount(after->body), 0);

    // A file that is not a database: the data loaded before goes on serving.
    {
        std::ofstream(directory.file("bad.sqlite"), std::ios::binary) << std::string(4096, 'x');
    }
    std::filesystem::rename(directory.file("bad.sqlite"), served);
    const auto refused = client->Post("/v1/admin/reload", "", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_THAT(json::parse(refused->body)["error"].get<std::string>(), HasSubstr("not a database"));
    EXPECT_TRUE(waitForAnswers(20)) << "no traffic after the refused reload";
    stopClients();
    EXPECT_EQ(failures, 0);

    const auto still = postJson(*client, "/v1/reviews/group", kWarfarinAndAspirin);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
    EXPECT_EQ(drugDrugCount(still->body), 0);
    const json info = json::parse(client->Get("/v1/info")->body);
    EXPECT_EQ(info["lastReload"]["loaded"], false);
    EXPECT_THAT(info["lastReload"]["error"].get<std::string>(), HasSubstr("not a database"));
}

// The requests sent so far, each with its headers and half its body.
std::vector<std::unique_ptr<RawConnection>> halfSentReviews(int port, int count)
{
    std::vector<std::unique_ptr<RawConnection>> connections;
    const std::string half = kWarfarinAndAspirin.substr(0, kWarfarinAndAspirin.size() / 2);
    for (int i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<RawConnection>(port));
        connections.back()->send("POST /v1/reviews/group HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                 "Content-Type: application/json\r\nContent-Length: "
                                 + std::to_string(kWarfarinAndAspirin.size()) + "\r\n\r\n" + half);
    }
    return connections;
}

// Sends the rest of the review and returns the response.
std::string finishReview(RawConnection& connection)
{
    connection.send(kWarfarinAndAspirin.substr(kWarfarinAndAspirin.size() / 2));
    return connection.receiveAll();
}

TEST(ServeSignalTest, SigtermAndSigintAnswerTheRequestsInFlightThenEnd)
{
    // Every thread of this test, the service's included, leaves the signal to the service.
    blockServeSignals();
    for (const int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(strsignal(signal));
        ServeCommandRun run({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                              "127.0.0.1:0", "--threads", "2" });
        const int port = run.port();
        ASSERT_GT(port, 0);

        // Each request has sent its headers and half its body when the signal comes.
        constexpr int kInFlight = 4;
        auto connections = halfSentReviews(port, kInFlight);
        for (const auto& connection : connections) {
            ASSERT_TRUE(connection->connected());
        }
        ASSERT_TRUE(run.waitForStarted(kInFlight));
        ASSERT_TRUE(run.signal(signal));

        // Once it has stopped accepting, the requests in flight are finished.
        bool refused = false;
        for (int attempt = 0; attempt < 1200 && !refused; ++attempt) {
            refused = !RawConnection(port).connected();
            if (!refused) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        EXPECT_TRUE(refused);
        for (auto& connection : connections) {
            const std::string response = finishReview(*connection);
            EXPECT_TRUE(response.starts_with("HTTP/1.1 200")) << response;
            EXPECT_EQ(drugDrugCount(bodyOf(response)), 1);
        }
        EXPECT_EQ(run.exitCode(), kServeOk);
        EXPECT_THAT(run.err(), HasSubstr("stopped"));
    }
}

TEST(ServeSignalTest, SighupReloadsWhileConnectionsAreOpenAndAnswersThemAll)
{
    blockServeSignals();
    const pylo::test::TempDirectory directory;
    const std::string served = copyOfDemo(directory, "pylo.sqlite");
    const std::string changed = copyOfDemo(directory, "changed.sqlite");
    {
        SQLite::Database db(changed, SQLite::OPEN_READWRITE);
        ASSERT_GT(db.exec("DELETE FROM interactions WHERE drugclass1 = 1 AND drugclass2 = 20"), 0);
    }
    ServeCommandRun run({ "--data", directory.path().string(), "--listen", "127.0.0.1:0", "--threads", "2" });
    const int port = run.port();
    ASSERT_GT(port, 0);

    constexpr int kInFlight = 2;
    auto connections = halfSentReviews(port, kInFlight);
    ASSERT_TRUE(run.waitForStarted(kInFlight));
    std::filesystem::rename(changed, served);
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);

    // The reload is done once the service says so.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    bool reloaded = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!reloaded && std::chrono::steady_clock::now() < deadline) {
        const auto info = client.Get("/v1/info");
        const json last = info && info->status == 200 ? json::parse(info->body)["lastReload"] : json();
        reloaded = last.is_object() && last.value("loaded", false);
        if (!reloaded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(reloaded) << "the service never reported the reload";

    // The connections open at the reload are answered. A request is answered on
    // the data in force when its review starts, once its whole body is in; half
    // of each body was still to come at the reload, so these find the new data.
    for (auto& connection : connections) {
        const std::string response = finishReview(*connection);
        EXPECT_TRUE(response.starts_with("HTTP/1.1 200")) << response;
        EXPECT_EQ(drugDrugCount(bodyOf(response)), 0);
    }
    const auto after = postJson(client, "/v1/reviews/group", kWarfarinAndAspirin);
    ASSERT_TRUE(after);
    EXPECT_EQ(drugDrugCount(after->body), 0);
}

// A review takes its data when it starts: one that runs while SIGHUP reloads the database finishes on the old data.
// The review is held where it fetches the patient's medications from a FHIR server of the test.
TEST(ServeSignalTest, AReviewRunningAtTheReloadFinishesOnTheDataItStartedWith)
{
    blockServeSignals();
    const pylo::test::TempDirectory directory;
    const std::string served = copyOfDemo(directory, "pylo.sqlite");
    const std::string changed = copyOfDemo(directory, "changed.sqlite");
    {
        SQLite::Database db(changed, SQLite::OPEN_READWRITE);
        ASSERT_GT(db.exec("DELETE FROM interactions WHERE drugclass1 = 1 AND drugclass2 = 20"), 0);
    }
    TestFhirServer fhir;
    fhir.hold();
    ServeCommandRun run({ "--data", directory.path().string(), "--listen", "127.0.0.1:0", "--threads", "2",
                          "--fhir-allow-http", "--fhir-server", fhir.base("http"), "--records", "none" });
    const int port = run.port();
    ASSERT_GT(port, 0);

    const auto orderOf = [](const std::string& id, const std::string& name) {
        return json { { "resource",
                        { { "resourceType", "MedicationRequest" },
                          { "id", id },
                          { "status", "draft" },
                          { "intent", "order" },
                          { "medicationCodeableConcept", { { "text", name } } } } } };
    };
    json call = { { "hook", "order-sign" },
                  { "hookInstance", "h1" },
                  { "context",
                    { { "userId", "Practitioner/1" },
                      { "patientId", "p1" },
                      { "draftOrders",
                        { { "resourceType", "Bundle" },
                          { "entry", { orderOf("mr1", "华法林"), orderOf("mr2", "阿司匹林") } } } } } },
                  { "fhirServer", fhir.base("http") } };
    const auto warnsOfThePair = [](const httplib::Result& answer) {
        return answer && answer->status == 200 && answer->body.find("华法林 和 阿司匹林") != std::string::npos;
    };
    auto running = std::async(std::launch::async, [&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(120));
        return client.Post("/cds-services/pylo-order-sign", call.dump(), "application/json");
    });
    // The held fetch goes on however the test ends, so that the review above can end.
    const std::unique_ptr<void, std::function<void(void*)>> releaseAtTheEnd(&fhir, [&](void*) { fhir.release(); });
    ASSERT_TRUE(fhir.waitForRequests(1)) << "the review never asked for the patient's data";

    std::filesystem::rename(changed, served);
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    bool reloaded = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!reloaded && std::chrono::steady_clock::now() < deadline) {
        const auto info = client.Get("/v1/info");
        const json last = info && info->status == 200 ? json::parse(info->body)["lastReload"] : json();
        reloaded = last.is_object() && last.value("loaded", false);
        if (!reloaded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(reloaded) << "the service never reported the reload";
    fhir.release();

    ASSERT_EQ(running.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const auto during = running.get();
    EXPECT_TRUE(warnsOfThePair(during)) << (during ? during->body : "no answer");
    const auto after = client.Post("/cds-services/pylo-order-sign", call.dump(), "application/json");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200) << after->body;
    EXPECT_FALSE(warnsOfThePair(after)) << after->body;
}

TEST(ServeCommandTest, AnAddressThatCannotBeListenedOnEndsWithStatusFourAndItsReason)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string listen = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const std::string data = std::filesystem::path(kDemoDatabase).parent_path().string();
    const struct
    {
        std::string listen;
        std::string message;
    } cases[] = {
        { listen, "cannot listen on " + listen + ": the address is in use" },
        { "localhost:0",
          "cannot listen on localhost:0: \"localhost\" is not an IP address (for this machine only: "
          "127.0.0.1 or ::1)" },
    };
    for (const auto& example : cases) {
        const char* argv[] = { "pylo-serve", "--data", data.c_str(), "--listen", example.listen.c_str() };
        std::ostringstream err;
        EXPECT_EQ(runServeCommand(5, argv, err), kServeCannotListen) << example.listen;
        EXPECT_THAT(err.str(), HasSubstr(example.message));
    }
    ::close(taken);
}

TEST(ServeCommandTest, TheTokenIsTheFirstLineOfItsFile)
{
    blockServeSignals();
    const pylo::test::TempDirectory directory;
    const std::string token = "first-line-token-0123";
    std::ofstream(directory.file("token")) << "  " << token << " \r\nsecond-line-token-4567\n";
    ServeCommandRun run({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                          "127.0.0.1:0", "--token-file", directory.file("token") });
    const int port = run.port();
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    const struct
    {
        std::string authorization;
        int status;
    } cases[] = {
        { "Bearer " + token, 200 },
        { "Bearer second-line-token-4567", 401 },
        { "Bearer " + token + "second-line-token-4567", 401 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authorization);
        const auto answer = client.Get("/v1/info", { { "Authorization", c.authorization } });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
    }
    ASSERT_TRUE(run.signal(SIGTERM));
    EXPECT_EQ(run.exitCode(), kServeOk);
}

// A service that keeps no records has no records routes and no workbench, and its cards carry
// none of the fields feedback needs.
TEST(ServeCommandTest, WithoutRecordsTheirRoutesAnswer404AndCardsCarryNoUuid)
{
    blockServeSignals();
    const pylo::test::TempDirectory directory;
    std::ofstream(directory.file("token")) << "review-token-of-the-test\n";
    std::ofstream(directory.file("audit-token")) << "audit-token-of-the-test\n";
    ServeCommandRun run({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                          "127.0.0.1:0", "--records", "none", "--token-file", directory.file("token"),
                          "--audit-token-file", directory.file("audit-token") });
    const int port = run.port();
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));

    const auto reviewed = client.Post("/v1/reviews/group", { { "Authorization", "Bearer review-token-of-the-test" } },
                                      kWarfarinAndAspirin, "application/json");
    ASSERT_TRUE(reviewed);
    EXPECT_EQ(reviewed->status, 200);
    EXPECT_FALSE(reviewed->has_header("Pylo-Record-Id"));
    const struct
    {
        std::string method;
        std::string path;
        std::string token;
    } routes[] = {
        { "GET", "/v1/records", "audit-token-of-the-test" },
        { "GET", "/v1/records/0190a6c4-0000-7000-8000-000000000000", "review-token-of-the-test" },
        { "POST", "/v1/records/0190a6c4-0000-7000-8000-000000000000/decision", "audit-token-of-the-test" },
        { "GET", "/v1/stats", "audit-token-of-the-test" },
        { "POST", "/cds-services/pylo-order-sign/feedback", "review-token-of-the-test" },
        { "GET", "/workbench/", "" },
        { "POST", "/v1/workbench/session", "" },
    };
    for (const auto& route : routes) {
        httplib::Headers headers;
        if (!route.token.empty()) {
            headers.emplace("Authorization", "Bearer " + route.token);
        }
        const auto answer = route.method == "GET" ? client.Get(route.path, headers)
                                                  : client.Post(route.path, headers, "{}", "application/json");
        ASSERT_TRUE(answer) << route.path;
        EXPECT_EQ(answer->status, 404) << route.method << " " << route.path << ": " << answer->body;
    }

    const json empty = { { "resourceType", "Bundle" }, { "type", "searchset" }, { "entry", json::array() } };
    const auto orderOf = [](const std::string& id, const std::string& name) {
        return json { { "resource",
                        { { "resourceType", "MedicationRequest" },
                          { "id", id },
                          { "status", "draft" },
                          { "intent", "order" },
                          { "medicationCodeableConcept", { { "text", name } } } } } };
    };
    const json call = { { "hook", "order-sign" },
                        { "hookInstance", "h1" },
                        { "context",
                          { { "userId", "Practitioner/1" },
                            { "patientId", "p1" },
                            { "draftOrders",
                              { { "resourceType", "Bundle" },
                                { "entry", { orderOf("mr1", "华法林"), orderOf("mr2", "阿司匹林") } } } } } },
                        { "prefetch", { { "medications", empty }, { "statements", empty }, { "allergies", empty } } } };
    const auto cds
        = client.Post("/cds-services/pylo-order-sign", { { "Authorization", "Bearer review-token-of-the-test" } },
                      call.dump(), "application/json");
    ASSERT_TRUE(cds);
    ASSERT_EQ(cds->status, 200) << cds->body;
    const json cards = json::parse(cds->body)["cards"];
    ASSERT_FALSE(cards.empty());
    for (const auto& card : cards) {
        EXPECT_FALSE(card.contains("uuid")) << card.dump();
        EXPECT_FALSE(card.contains("overrideReasons")) << card.dump();
    }
}

TEST(ServeCommandTest, BadUsageAndAMissingDatabaseAreNamed)
{
    const pylo::test::TempDirectory directory;
    const struct
    {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        { { "--listen", "localhost" }, kServeBadUsage, "HOST:PORT" },
        { { "--listen", "127.0.0.1:70000" }, kServeBadUsage, "HOST:PORT" },
        { { "--threads", "0" }, kServeBadUsage, "--threads" },
        { { "--token-file", directory.file("none") }, kServeBadUsage, "cannot read the token file" },
        { { "--fhir-server", "fhir.example.org/r4" }, kServeBadUsage, "--fhir-server must be [ISSUER=]BASE_URL" },
        { { "--fhir-server", "https://fhir.example.org/r4?tenant=1" },
          kServeBadUsage,
          "--fhir-server must be [ISSUER=]BASE_URL" },
        { { "--fhir-server", "http://fhir.example.org/r4" }, kServeBadUsage, "add --fhir-allow-http" },
        { { "--fhir-server", "https://ehr.example.org=https://fhir.example.org/r4" },
          kServeBadUsage,
          "names the issuer https://ehr.example.org, which no --trusted-client" },
        { { "--data", directory.file("nowhere"), "--listen", "127.0.0.1:0" },
          kServeDatabaseUnavailable,
          "does not exist" },
    };
    for (const auto& example : cases) {
        std::vector<std::string> args = example.args;
        args.insert(args.begin(), "pylo-serve");
        std::vector<const char*> argv;
        for (const auto& arg : args) {
            argv.push_back(arg.c_str());
        }
        std::ostringstream err;
        EXPECT_EQ(runServeCommand(static_cast<int>(argv.size()), argv.data(), err), example.exitCode)
            << example.message;
        EXPECT_THAT(err.str(), HasSubstr(example.message));
    }
    std::ofstream(directory.file("short-token")) << "abc\n";
    std::ostringstream err;
    const std::string tokenFile = directory.file("short-token");
    const char* argv[] = { "pylo-serve", "--token-file", tokenFile.c_str() };
    EXPECT_EQ(runServeCommand(3, argv, err), kServeBadUsage);
    EXPECT_THAT(err.str(), HasSubstr("at least 16 characters"));
}

// A thousand malformed requests of many kinds: none crashes the service or
// gets a server error, and it answers properly afterwards.
TEST(ServeRobustnessTest, MalformedRequestsNeverBreakTheService)
{
    RunningServer server(kDemoDatabase, {}, {});
    auto client = server.client();
    const auto reference = postJson(*client, "/v1/reviews/group", kWarfarinAndAspirin);
    ASSERT_TRUE(reference);

    std::mt19937 random(20261215);
    const auto randomBytes = [&](std::size_t size) {
        std::string bytes(size, '\0');
        for (auto& byte : bytes) {
            byte = static_cast<char>(random() & 0xFF);
        }
        return bytes;
    };
    const std::string sample = R"({"prescription": [{"drugcode1": 101, "drugname": "华法林", "iroute": 1},
        {"drugcode1": 109}], "history": [{"drugcode1": 178, "sParID": "100000", "sotherpar": "皮疹"}], "docLevel": 2})";
    const std::string cds = R"({"hook": "order-sign", "hookInstance": "h1", "context": {"userId": "Practitioner/1",
        "patientId": "p1", "draftOrders": {"resourceType": "Bundle", "entry":
        [{"resource": {"resourceType": "MedicationRequest", "id": "1", "medicationCodeableConcept": {"text": "华法林"}}}]}},
        "prefetch": {"medications": null, "statements": null, "allergies": {"resourceType": "AllergyIntolerance",
        "code": {"text": "青霉素"}, "reaction": [{"manifestation": [{"text": "rash"}]}]}}})";
    const std::vector<std::string> paths { "/v1/reviews/group", "/v1/reviews/single", "/cds-services/pylo-order-sign",
                                           "/cds-services/pylo-order-select" };
    const std::vector<std::string> fixed {
        std::string(200000, '[') + std::string(200000, ']'),
        std::string(300000, '['),
        "{\"prescription\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
        R"({"prescription": [{"drugcode1": 1e400}]})",
        R"({"prescription": [{"drugcode1": 123456789012345678901234567890}]})",
        R"({"prescription": [{"drugcode1": -2147483649}]})",
        R"({"drugcode1": 18446744073709551616})",
        R"({"prescription": [{"drugcode1": 101, "drugname": "\ud800"}]})",
        "{\"prescription\": [{\"drugcode1\": 101, \"drugname\": \"\xff\xfe\"}]}",
        R"({"hook": "order-sign", "context": {"draftOrders": {"resourceType": "Bundle", "entry": 7}}})",
        R"({"hook": "order-sign", "context": {"draftOrders": {"resourceType": "Bundle", "entry": [{"resource": []}]}}})",
        R"({"hook": "order-sign", "context": {"draftOrders": {"resourceType": "Bundle", "entry": [{"resource":
            {"resourceType": "MedicationRequest", "medicationCodeableConcept": {"coding": [{"system": "urn:pylo:drugcode1",
            "code": "99999999999999999999"}]}}}]}}})",
        "",
    };

    // Random bytes, truncated JSON and the fixed cases are never a sound request:
    // each is refused with 400. A sound request with bytes changed may still be
    // one, or be refused for its content.
    for (int i = 0; i < 1000; ++i) {
        const std::string& path = paths[static_cast<std::size_t>(i) % paths.size()];
        if (i % 50 == 7) { // sound requests among the malformed ones are answered in full
            const auto answer = postJson(*client, "/v1/reviews/group", sample);
            ASSERT_TRUE(answer) << i;
            EXPECT_EQ(answer->status, 200) << answer->body;
            continue;
        }
        std::string body;
        bool changedBytes = false;
        switch (i % 5) {
        case 0: // random bytes, straight onto the socket for some, as a body for others
            if (i % 10 == 0) {
                RawConnection raw(server.port());
                ASSERT_TRUE(raw.connected());
                raw.send(randomBytes(1 + random() % 2048));
                raw.finishSending();
                raw.receiveAll();
                continue;
            }
            body = randomBytes(random() % 4096);
            break;
        case 1: { // truncated JSON
            const std::string& whole = path.starts_with("/cds") ? cds : sample;
            body = whole.substr(0, random() % whole.size());
            break;
        }
        case 2: { // bytes of a valid request changed
            body = path.starts_with("/cds") ? cds : sample;
            for (int flips = 0; flips < 3; ++flips) {
                body[random() % body.size()] = static_cast<char>(random() & 0xFF);
            }
            changedBytes = true;
            break;
        }
        default:
            body = fixed[static_cast<std::size_t>(i) % fixed.size()];
            break;
        }
        const auto answer = postJson(*client, path, body);
        ASSERT_TRUE(answer) << i;
        if (changedBytes) {
            EXPECT_TRUE(answer->status == 200 || answer->status == 400 || answer->status == 412
                        || answer->status == 422)
                << i << " " << answer->status << " " << answer->body;
        } else {
            EXPECT_EQ(answer->status, 400) << i << " " << path << " " << answer->body;
        }
        EXPECT_TRUE(json::accept(answer->body)) << i;
    }
    const auto after = postJson(*client, "/v1/reviews/group", kWarfarinAndAspirin);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, reference->body);
    EXPECT_EQ(server.errorLog(), "");
}

} // namespace
} // namespace pylo::serve::test
