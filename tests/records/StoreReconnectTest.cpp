// The record store on a PostgreSQL server restarted under it: connections the restart closed are opened
// again without failing a call, work cut off inside a transaction is never reported done, and health says
// what the store can do now.
#include "PostgresConnection.h"
#include "RecordBackends.h"
#include "RecordingServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <thread>

namespace pylo::serve::test {
namespace {

using nlohmann::json;

ReviewRecord recordAt(const std::string& at)
{
    ReviewRecord record;
    record.id = newUuid();
    record.at = at;
    record.route = "/v1/reviews/group";
    record.caller = "token";
    record.patientId = "P-1";
    record.input = R"({"prescription":[{"drugcode1":101,"drugname":"华法林"}],"history":[]})";
    record.databaseFile = "/srv/pylo/pylo.sqlite";
    record.databaseSha256 = std::string(64, 'a');
    record.programVersion = "test";
    return record;
}

void restart(pylo::test::PostgresServer& server)
{
    server.stop();
    server.start();
}

// Each call is the first on a store whose connection was opened before the server restarted.
TEST(StoreReconnectTest, theFirstCallAfterARestartSucceeds)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer server;
    const std::string url = server.createDatabase("records");
    const ReviewRecord kept = recordAt("2026-03-01T09:00:00.000Z");
    openRecordStore(url)->write(std::vector<ReviewRecord> { kept });
    const struct
    {
        const char* name;
        std::function<void(RecordStore&)> call;
    } calls[] = {
        { "find",
          [&](RecordStore& store) {
              EXPECT_TRUE(store.find(kept.id));
          } },
        { "list",
          [&](RecordStore& store) {
              EXPECT_FALSE(store.list(RecordFilter {}).records.empty());
          } },
        { "write (a transaction)",
          [&](RecordStore& store) {
              const ReviewRecord added = recordAt("2026-03-02T09:00:00.000Z");
              store.write(std::vector<ReviewRecord> { added });
              EXPECT_TRUE(store.find(added.id));
          } },
        { "a single statement",
          [&](RecordStore& store) {
              EXPECT_EQ(store.connection().run("SELECT 1", {}), 1);
          } },
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        const auto store = openRecordStore(url);
        restart(server);
        EXPECT_NO_THROW(call.call(*store));
    }
}

// A transaction the restart cut off is gone on the server: its commit must fail, never succeed on a new
// connection that has nothing to commit; the next transaction works.
TEST(StoreReconnectTest, aTransactionCutOffByARestartFailsAndTheNextOneWorks)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer server;
    PostgresConnection connection(server.createDatabase("cut"));
    connection.script("CREATE TABLE kept (x integer)");

    connection.begin();
    connection.run("INSERT INTO kept VALUES (1)", {});
    restart(server);
    EXPECT_THROW(connection.commit(), StoreError);

    connection.begin();
    restart(server);
    EXPECT_THROW(connection.run("INSERT INTO kept VALUES (2)", {}), StoreError);
    EXPECT_THROW(connection.run("INSERT INTO kept VALUES (4)", {}), StoreError); // not on a new connection
    EXPECT_THROW(connection.commit(), StoreError);

    {
        SqlTransaction transaction(connection);
        connection.run("INSERT INTO kept VALUES (3)", {});
        transaction.commit();
    }
    const auto rows = connection.query("SELECT x FROM kept ORDER BY x", {});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "3");
}

TEST(StoreReconnectTest, onlyASessionTheServerEndedIsSentAgain)
{
    for (const char* state : { "57P01", "57P02", "57P03" }) {
        EXPECT_TRUE(isSessionEndedByServer(state)) << state;
    }
    // A query cancelled, a deadlock, a unique violation, a failure without any SQLSTATE (the outcome unknown).
    for (const char* state : { "57014", "40P01", "23505", "" }) {
        EXPECT_FALSE(isSessionEndedByServer(state)) << state;
    }
}

// With no review coming in, health follows the server down and up, and a record is read on the first try
// after the restart.
TEST(StoreReconnectTest, healthAndRecordReadsFollowTheServer)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer postgres;
    RecordingServer server(postgres.createDatabase("service"));
    const auto health = [&] {
        const auto answer = server.client("")->Get("/v1/health");
        return answer ? json::parse(answer->body).value("status", "") : "(no answer)";
    };
    const auto reviewed = server.client()->Post(
        "/v1/reviews/group", R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"}], "history": []})",
        "application/json");
    ASSERT_TRUE(reviewed);
    ASSERT_EQ(reviewed->status, 200) << reviewed->body;
    const std::string id = reviewed->get_header_value(kRecordIdHeader);
    ASSERT_TRUE(server.writer().waitDrained(std::chrono::seconds(30)));
    const auto read = [&] {
        return server.client(kAuditToken)->Get(("/v1/records/" + id).c_str());
    };
    ASSERT_EQ(read()->status, 200);
    EXPECT_EQ(health(), "ready");

    postgres.stop();
    EXPECT_EQ(health(), "degraded");
    EXPECT_EQ(read()->status, 503);
    postgres.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a failed check is not repeated within 1 s
    EXPECT_EQ(health(), "ready");
    restart(postgres);
    const auto again = read();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
    EXPECT_EQ(health(), "ready");
}

} // namespace
} // namespace pylo::serve::test
