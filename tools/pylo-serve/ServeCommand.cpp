/*
 * Turns the command line into a running review service and its end into an exit code. Options are
 * parsed into one struct, helper functions check and convert them, telling the reason on the error
 * stream when they refuse, and the results fill the settings of the server, the review service and
 * the workbench. The record store is started first, then the database is opened, the workbench
 * built and the port bound, so a failure at one of these steps returns its own code before
 * anything is served. After that the calling thread serves while a second thread waits for
 * signals, and an atomic flag settles which of the two ended the service. Signals must already be
 * blocked when the run begins, and queued records are written after the last request.
 */
#include "ServeCommand.h"

#include "CdsRequest.h"
#include "DemoData.h"
#include "FileDigest.h"
#include "JwtVerifier.h"
#include "KeySetCache.h"
#include "RecordsSetup.h"
#include "ReviewServer.h"
#include "ReviewService.h"
#include "TlsContext.h"
#include "UrlFetch.h"
#include "WorkbenchService.h"
#include "WorkbenchSetup.h"
#include "data/DataError.h"
#include "data/ErrorLog.h"
#include "data/ExePath.h"
#include "data/FileLocations.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace pylo::serve {

namespace {

constexpr const char* kProgram = "pylo-serve: ";

// The parser writes straight into these members, so an initial value here is what holds when an
// option is not given. The help texts repeat several of the numbers as text: a default changed
// here must be changed there too.
struct Options
{
    std::string dataDirectory;
    std::string demoDirectory;
    std::string listen = "127.0.0.1:8765";
    // 0 stands for "not given" and becomes the number of cores later. The command line cannot set
    // it, since the option's range begins at 1 and applies only to values that are given.
    unsigned threads = 0;
    unsigned connections = 2000;
    // Optional rather than an empty string, so that an option given with an empty name can be told
    // from one left out: the first is refused, the second serves without a token.
    std::optional<std::string> tokenFile;
    bool discoveryNeedsToken = false;
    std::vector<std::string> trustedClients; // ISSUER=JWKS_FILE
    std::vector<std::string> trustedClientKeySets; // ISSUER=URL
    std::string keySetCaFile;
    std::string publicUrl;
    int clockSkewSeconds = 30;
    int maxTokenLifetimeSeconds = static_cast<int>(kDefaultMaxTokenLifetime.count());
    int fhirTimeoutSeconds = 10;
    std::string fhirCaFile;
    bool fhirAllowHttp = false;
    std::vector<std::string> fhirServers; // [ISSUER=]BASE_URL
    std::string tlsCertificate;
    std::string tlsKey;
    std::string codeSystem = kDefaultCodeSystem;
    std::int32_t docLevel = 3;
    int timeoutSeconds = 10;
    int idleSeconds = 75;
    int graceSeconds = 10;
    RequestLimits limits;
    RecordOptions records;
    WorkbenchOptions workbench;
};

// One set for both blocking and waiting. A signal that sigwait waits for but that is not blocked
// could take its default action instead and end the process, so the two must not drift apart.
sigset_t serveSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The path is put together without checking that a file is there. An empty directory means the
// option was not given, and the usual places are searched instead; the same holds for an empty
// demo directory.
std::string databasePath(const std::string& dataDirectory)
{
    std::string directory = dataDirectory;
    if (directory.empty()) {
        // "data", then "Data" beside the program, then the installed data directory.
        directory = data::currentFileLocations(data::GetExePath(), {}).dataDirectory;
    }
    return (std::filesystem::path(directory) / "pylo.sqlite").string();
}

// "HOST:PORT", the host possibly in brackets.
bool splitListen(const std::string& listen, std::string& host, int& port)
{
    // The last colon is the one before the port, as an IPv6 host holds colons of its own. A
    // missing host, a missing port and a text without a colon are refused here.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size()) {
        return false;
    }
    host = listen.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string digits = listen.substr(colon + 1);
    // Five digits at most keep std::stoi from overflowing, and digits alone rule out signs and
    // blanks. "65536" passes this test and fails the comparison at the end, while "0" passes both
    // and asks for any free port. On that last failure the outputs have already been written, so
    // callers must not use them after false.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(digits);
    return port <= 65535;
}

// The token is the file's first line, without surrounding blanks.
std::optional<std::string> readToken(const std::string& path, std::ostream& err)
{
    std::ifstream file(path, std::ios::binary);
    std::string token;
    // An empty file fails here, as there is no line to read. A file whose first line is blank gets
    // further and is refused by the length check below.
    if (!file || !std::getline(file, token)) {
        err << kProgram << "cannot read the token file " << path << '\n';
        return std::nullopt;
    }
    const auto first = token.find_first_not_of(" \t\r");
    const auto last = token.find_last_not_of(" \t\r");
    // '\r' counts as a blank so that a file with CRLF line ends yields the same token as one with
    // LF. A line of blanks alone has no first character to start from and becomes the empty
    // string.
    token = first == std::string::npos ? std::string() : token.substr(first, last - first + 1);
    if (token.size() < 16) {
        err << kProgram << "the token in " << path << " must be at least 16 characters long\n";
        return std::nullopt;
    }
    return token;
}

// Each connection holds a descriptor: the soft limit is raised as far as
// the hard one allows, and a note says when that is below what was asked for.
void raiseOpenFileLimit(unsigned connections, std::ostream& err)
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    // The result of setrlimit is not looked at; the limit is read again instead, so the comparison
    // below works with what is really in force, whether or not the raise succeeded.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    constexpr rlim_t kSpare = 64; // the database connections, the log, the listening socket
    // With the default of 2000 connections, 2064 descriptors are wanted: a hard limit of 1024
    // brings the note, one of 4096 does not. The note is all that happens, and the start goes on.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < connections + kSpare) {
        err << kProgram << "note: only " << limit.rlim_cur << " files may be open, fewer than --connections "
            << connections << " needs; the oldest idle connections are closed to make room\n";
    }
}

// "ISSUER=JWKS_FILE", split at the last '=' (an issuer URL may hold one, a file name rarely does).
bool splitIssuerPair(const std::string& given, std::pair<std::string, std::string>& pair)
{
    const auto equals = given.rfind('=');
    // Neither side may be empty. "a?x=1=keys.json" gives the issuer "a?x=1" and the file
    // "keys.json"; "=keys.json" and "a=" are refused, so callers can rely on both halves holding
    // text.
    if (equals == std::string::npos || equals == 0 || equals + 1 == given.size()) {
        return false;
    }
    pair = { given.substr(0, equals), given.substr(equals + 1) };
    return true;
}

// The checker of the trusted clients' tokens; null, with the reason told, when one cannot be used.
std::shared_ptr<const JwtVerifier> jwtVerifierOf(const Options& options, std::ostream& err)
{
    // Checked here because signed tokens cannot be matched without it. runServeCommand tests the
    // URL's form once more for the case where no client is trusted and this function is not
    // called.
    if (!options.publicUrl.starts_with("https://") && !options.publicUrl.starts_with("http://")) {
        err << kProgram << "--trusted-client needs --public-url, the service's external base URL "
            << "(https://...), which each token's aud names\n";
        return nullptr;
    }
    std::vector<TrustedClient> clients;
    // Finds the issuer's entry or adds one, so an issuer named by both options ends up as a single
    // client with a key file and key set URLs. The reference points into the vector and lasts only
    // until the next call adds an entry; the loops below use it before calling again.
    const auto clientOf = [&](const std::string& issuer) -> TrustedClient& {
        const auto found = std::find_if(clients.begin(), clients.end(),
                                        [&](const TrustedClient& client) { return client.issuer == issuer; });
        return found != clients.end() ? *found : clients.emplace_back(TrustedClient { issuer, {}, {} });
    };
    for (const auto& given : options.trustedClients) {
        std::pair<std::string, std::string> pair;
        if (!splitIssuerPair(given, pair)) {
            err << kProgram << "--trusted-client must be ISSUER=JWKS_FILE, not \"" << given << "\"\n";
            return nullptr;
        }
        TrustedClient& client = clientOf(pair.first);
        // An empty path marks a client without a key file so far. That works because
        // splitIssuerPair never yields an empty second half.
        if (!client.jwksPath.empty()) {
            err << kProgram << "the issuer " << pair.first << " is trusted twice; put its keys in one set\n";
            return nullptr;
        }
        client.jwksPath = pair.second;
    }
    for (const auto& given : options.trustedClientKeySets) {
        // Split before the URL, which may hold '=' in its query.
        const auto equals = given.rfind("=https://");
        if (equals == std::string::npos || equals == 0) {
            err << kProgram << "--trusted-client-jku must be ISSUER=https://..., not \"" << given << "\"\n";
            return nullptr;
        }
        clientOf(given.substr(0, equals)).keySetUrls.push_back(given.substr(equals + 1));
    }
    KeySetFetchSettings fetching;
    fetching.caFile = options.keySetCaFile;
    // The verifier begins with a guard against reused tokens that lives in memory. runServeCommand
    // swaps it for the record store's once that is open, which happens later because options are
    // checked before any store is touched.
    try {
        return std::make_shared<const JwtVerifier>(
            clients, std::chrono::seconds(options.clockSkewSeconds), std::make_shared<MemoryTokenReplayGuard>(),
            std::make_shared<KeySetCache>(fetching), std::chrono::seconds(options.maxTokenLifetimeSeconds));
    } catch (const TrustedClientError& e) {
        err << kProgram << e.what() << '\n';
        return nullptr;
    }
}

// The FHIR servers of --fhir-server; nullopt, with the reason told, when one cannot be used.
std::optional<std::vector<FhirServerGrant>> fhirServersOf(const Options& options, std::ostream& err)
{
    std::vector<FhirServerGrant> grants;
    for (const auto& given : options.fhirServers) {
        // Split before the URL: an issuer is often a URL itself.
        auto equals = given.rfind("=https://");
        // https is looked for first and http only when that finds nothing. No match at all means
        // that no issuer was given, and the whole text is then taken as the base URL.
        if (equals == std::string::npos) {
            equals = given.rfind("=http://");
        }
        FhirServerGrant grant;
        grant.baseUrl = equals == std::string::npos ? given : given.substr(equals + 1);
        grant.issuer = equals == std::string::npos ? std::string() : given.substr(0, equals);
        const auto parts = splitUrl(grant.baseUrl);
        if (!parts || parts->target.find('?') != std::string::npos || equals == 0) {
            err << kProgram << "--fhir-server must be [ISSUER=]BASE_URL, the base URL http(s)://host/path without "
                << "query, not \"" << given << "\"\n";
            return std::nullopt;
        }
        if (!parts->secure && !options.fhirAllowHttp) {
            err << kProgram << "--fhir-server " << grant.baseUrl << " is a plain HTTP server: add --fhir-allow-http "
                << "to send access tokens and patient data to it unprotected\n";
            return std::nullopt;
        }
        // A grant for an issuer that no option trusts could not be used by a signed call, so a
        // mistyped issuer is reported at the start. The '=' added to the prefix makes the whole
        // name count: "ab=keys.json" does not vouch for the issuer "a".
        if (!grant.issuer.empty()) {
            bool trusted = false;
            for (const auto& client : options.trustedClients) {
                trusted = trusted || client.starts_with(grant.issuer + "=");
            }
            for (const auto& client : options.trustedClientKeySets) {
                trusted = trusted || client.starts_with(grant.issuer + "=");
            }
            if (!trusted) {
                err << kProgram << "--fhir-server names the issuer " << grant.issuer
                    << ", which no --trusted-client or --trusted-client-jku trusts\n";
                return std::nullopt;
            }
        }
        grants.push_back(std::move(grant));
    }
    return grants;
}

} // namespace

// A thread inherits the signal mask of the one that starts it, so this belongs before the first
// thread is created. A thread left with the signals unblocked could be handed one and take the
// default action, bypassing the orderly stop.
void blockServeSignals()
{
    const sigset_t signals = serveSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// The order of the locals matters. Later objects get references and pointers to earlier ones: the
// server to the service and workbench, the workbench to the service, and all of them to the
// logging functions. Locals are destroyed in reverse order, so whatever is used must be declared
// before its user.
int runServeCommand(int argc, const char* const* argv, std::ostream& err, const ServeHooks& hooks)
{
    Options options;
    CLI::App app("Serves prescription reviews over HTTP: JSON reviews and CDS Hooks.", "pylo-serve");
    app.add_option(
        "--data", options.dataDirectory,
        "Directory holding pylo.sqlite (default: data/ or Data/ beside the program, else ../share/pylo/data/)");
    app.add_option("--demo-data", options.demoDirectory,
                   "Directory of the demo reference data, served while --data holds no pylo.sqlite yet (default: "
                   "the one installed with the program, only to tell when it is served)");
    app.add_option("--listen", options.listen, "HOST:PORT to listen on (default 127.0.0.1:8765; port 0: any)");
    // The check sees only values from the command line, which is why the default of 0 can lie
    // outside it.
    app.add_option("--threads", options.threads, "Reviews run at once (default: one per core)")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--connections", options.connections,
                   "Client connections open at once; the oldest idle one is closed to make room (default 2000)")
        ->check(CLI::Range(1u, 100000u));
    app.add_option("--token-file", options.tokenFile,
                   "File holding the bearer token every route but /v1/health and GET /cds-services then needs");
    app.add_flag("--discovery-needs-token", options.discoveryNeedsToken,
                 "GET /cds-services needs the token too (by default CDS clients read it without credentials)");
    app.add_option("--trusted-client", options.trustedClients,
                   "ISSUER=JWKS_FILE: a CDS client whose signed tokens (JWT) are accepted, with the file of its "
                   "public keys; repeatable");
    app.add_option("--trusted-client-jku", options.trustedClientKeySets,
                   "ISSUER=URL: an HTTPS URL of a key set the issuer's tokens may name in their jku header; "
                   "the issuer is trusted with the keys there; repeatable");
    app.add_option("--jku-ca-file", options.keySetCaFile,
                   "PEM file of the certificates that vouch for the servers of --trusted-client-jku URLs "
                   "(default: the system's)")
        ->check(CLI::ExistingFile);
    app.add_option("--public-url", options.publicUrl,
                   "The service's external base URL, e.g. https://cds.example.org/pylo; a token's aud must be it "
                   "followed by the path called");
    app.add_option("--clock-skew", options.clockSkewSeconds,
                   "Seconds a token's exp and iat may be off the service's clock (default 30)")
        ->check(CLI::Range(0, 600));
    app.add_option("--max-token-lifetime", options.maxTokenLifetimeSeconds,
                   "Seconds a trusted client's token may be valid, from its iat to its exp (default 3600); "
                   "longer-lived tokens are refused")
        ->check(CLI::Range(1, 86400));
    app.add_option(
           "--fhir-timeout", options.fhirTimeoutSeconds,
           "Seconds for all that one CDS call fetches from its fhirServer, every query and page together (default 10)")
        ->check(CLI::Range(1, 300));
    app.add_option("--fhir-ca-file", options.fhirCaFile,
                   "PEM file of the certificates that vouch for FHIR servers (default: the system's)")
        ->check(CLI::ExistingFile);
    app.add_flag("--fhir-allow-http", options.fhirAllowHttp,
                 "Fetch from http:// FHIR servers too (the access token and patient data then travel unprotected)");
    app.add_option("--fhir-server", options.fhirServers,
                   "[ISSUER=]BASE_URL: a FHIR server CDS calls may name as their fhirServer, for the calls signed by "
                   "ISSUER's tokens, or without ISSUER= for the calls without a signed token; no other is fetched "
                   "from; repeatable");
    app.add_option("--tls-cert", options.tlsCertificate,
                   "PEM file of the service's certificate chain: serve HTTPS (TLS 1.2 and later); needs --tls-key");
    app.add_option("--tls-key", options.tlsKey, "PEM file of the private key of --tls-cert");
    app.add_option("--code-system", options.codeSystem,
                   std::string("Coding system of Pylo drug codes in FHIR resources (default ") + kDefaultCodeSystem
                       + ")");
    app.add_option("--doc-level", options.docLevel, "Documentation level of CDS Hooks reviews, 1 ... 5 (default 3)")
        ->check(CLI::Range(1, 5));
    app.add_option("--timeout", options.timeoutSeconds,
                   "Seconds a client may take to send a whole request, or to read a whole answer (default 10)")
        ->check(CLI::Range(1, 3600));
    app.add_option("--idle-timeout", options.idleSeconds,
                   "Seconds a keep-alive connection may wait for its next request (default 75)")
        ->check(CLI::Range(1, 86400));
    app.add_option("--grace-period", options.graceSeconds,
                   "Seconds the requests in flight get after SIGTERM before the service exits (default 10)")
        ->check(CLI::Range(0, 3600));
    app.add_option("--max-drugs", options.limits.maxDrugs,
                   "Most prescription and history drugs of one review, together (default 200)")
        ->check(CLI::Range(1u, 4499u));
    app.add_option("--max-name-bytes", options.limits.maxNameBytes,
                   "Longest drug name or text of a request, in bytes (default 256)")
        ->check(CLI::Range(1u, 1048576u));
    // Both bounds need the same type for CLI::Range to deduce it, hence the std::size_t around
    // each of them. The range is 1 KiB to 1 GiB.
    app.add_option("--max-answer-bytes", options.limits.maxAnswerBytes,
                   "Largest answer of one review, in bytes (default 4 MiB)")
        ->check(CLI::Range(std::size_t { 1024 }, std::size_t { 1024 } * 1024 * 1024));
    app.add_option("--review-time-limit", options.limits.reviewMilliseconds,
                   "Milliseconds one review may take before it answers 503 (default 5000)")
        ->check(CLI::Range(1u, 3600000u));
    addRecordOptions(app, options.records);
    addWorkbenchOptions(app, options.workbench);
    app.set_version_flag("--version", std::string("pylo-serve ") + PYLO_VERSION, "Print the version and exit");
    // --help and --version leave the parser as exceptions too. CLI::Success derives from
    // CLI::ParseError, so it has to be caught first, or asking for help would be reported as bad
    // usage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e, std::cout, err);
    } catch (const CLI::ParseError& e) {
        err << kProgram << e.what() << " (see pylo-serve --help)\n";
        return kServeBadUsage;
    }

    ServerSettings server;
    if (!splitListen(options.listen, server.host, server.port)) {
        err << kProgram << "--listen must be HOST:PORT, not \"" << options.listen << "\"\n";
        return kServeBadUsage;
    }
    if (options.tokenFile) {
        // A start script that passes an unset variable gives an empty name. Stopping here keeps
        // that from turning into a service that asks for no token.
        if (options.tokenFile->empty()) {
            err << kProgram << "--token-file needs a file name; leave the option out to serve without a token\n";
            return kServeBadUsage;
        }
        server.token = readToken(*options.tokenFile, err);
        if (!server.token) {
            return kServeBadUsage;
        }
    }
    if (options.discoveryNeedsToken && !server.token) {
        err << kProgram << "--discovery-needs-token needs --token-file\n";
        return kServeBadUsage;
    }
    if (options.records.auditTokenFile) {
        server.auditToken = readToken(*options.records.auditTokenFile, err);
        if (!server.auditToken) {
            return kServeBadUsage;
        }
        // Only compared when both are set: an audit token without a review token is accepted. Were
        // they equal, whoever holds the review token would hold the audit token as well.
        if (server.token && sameSecret(*server.token, *server.auditToken)) {
            err << kProgram << "the audit token must differ from the review token\n";
            return kServeBadUsage;
        }
    }
    server.discoveryNeedsToken = options.discoveryNeedsToken;
    if (!options.trustedClients.empty() || !options.trustedClientKeySets.empty()) {
        server.jwtVerifier = jwtVerifierOf(options, err);
        if (!server.jwtVerifier) {
            return kServeBadUsage;
        }
        // Drops every slash at the end, so ".../pylo//" becomes ".../pylo". A token's aud is this
        // URL followed by the path called, and that path brings its own slash.
        server.publicUrl = options.publicUrl.substr(0, options.publicUrl.find_last_not_of('/') + 1);
    }
    // True when exactly one of the two is given; both or neither pass.
    if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
        err << kProgram << "--tls-cert and --tls-key go together\n";
        return kServeBadUsage;
    }
    if (!options.tlsCertificate.empty()) {
        try {
            server.tls = serverTlsContext(options.tlsCertificate, options.tlsKey);
        } catch (const TlsSetupError& e) {
            err << kProgram << e.what() << '\n';
            return kServeBadUsage;
        }
    }
    // hardware_concurrency may return 0 when the number of cores is unknown, so at least one
    // thread is asked for. The result is used again below for the review service's connections and
    // for the workbench.
    server.reviewThreads = options.threads > 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    server.maxConnections = options.connections;
    server.requestDeadline = std::chrono::seconds(options.timeoutSeconds);
    server.writeDeadline = std::chrono::seconds(options.timeoutSeconds);
    server.idleTimeout = std::chrono::seconds(options.idleSeconds);
    server.gracePeriod = std::chrono::seconds(options.graceSeconds);
    raiseOpenFileLimit(options.connections, err);
    server.requestStarted = hooks.requestStarted;

    // The access log and the notes share standard error; one lock keeps their lines whole.
    // A failed write (a full disk) leaves the stream failed: it is cleared, so the next line is tried again.
    std::mutex errMutex;
    // Holds err and the mutex by reference and is handed to the objects created below, which may
    // call it from their own threads. It flushes at every line, so a line is out before the lock
    // is given up.
    const std::function<void(const std::string&)> writeLine = [&](const std::string& line) {
        const std::lock_guard lock(errMutex);
        err.clear();
        err << line << '\n' << std::flush;
    };
    const auto warn = [&](const std::string& message) {
        writeLine(kProgram + message);
    };
    ServiceSettings settings;
    // The demo set comes into question only when both directories are named. With either one left
    // out the path is that of --data, or of the usual places when --data is missing, and the
    // comparison below then finds no difference and stays silent.
    settings.databasePath = options.demoDirectory.empty() || options.dataDirectory.empty()
        ? databasePath(options.dataDirectory)
        : chooseDatabase(options.dataDirectory, options.demoDirectory);
    // Worked out even when the demo set is not chosen: without --demo-data the path falls back to
    // the installed data, so that the service can still recognise the demo data when that is what
    // it serves.
    settings.demoSha256 = fileSha256(databasePath(options.demoDirectory));
    if (settings.databasePath != databasePath(options.dataDirectory)) {
        warn("no pylo.sqlite in " + options.dataDirectory + " yet: serving the demo set of " + options.demoDirectory
             + " until the hospital's is installed there");
    }
    // These follow the review threads, not --connections, which counts the clients.
    settings.connections = server.reviewThreads;
    settings.errorLogPath = data::kErrorLogFileName;
    settings.cdsDocLevel = options.docLevel;
    settings.codeSystem = options.codeSystem;
    settings.version = PYLO_VERSION;
    settings.warn = warn;
    settings.limits = options.limits;
    settings.fhir.timeout = std::chrono::seconds(options.fhirTimeoutSeconds);
    settings.fhir.caFile = options.fhirCaFile;
    settings.fhir.allowHttp = options.fhirAllowHttp;
    auto fhirServers = fhirServersOf(options, err);
    if (!fhirServers) {
        return kServeBadUsage;
    }
    settings.fhir.servers = std::move(*fhirServers);

    auto workbenchSettings = workbenchSettingsOf(options.workbench, err);
    if (!workbenchSettings) {
        return kServeBadUsage;
    }
    if (!options.publicUrl.empty() && !options.publicUrl.starts_with("https://")
        && !options.publicUrl.starts_with("http://")) {
        err << kProgram << "--public-url must be an http:// or https:// URL, not \"" << options.publicUrl << "\"\n";
        return kServeBadUsage;
    }
    workbenchSettings->publicOrigin = originOf(options.publicUrl);
    workbenchSettings->tls = server.tls != nullptr;

    // Two levels of "nothing" come back. An empty result means that the start failed, with the
    // reason already told, and ends the run; a result holding null means that the service runs
    // without records. Tests of *records below are about the second case.
    auto records = startRecords(options.records, warn, err);
    if (!records) {
        return kServeRecordsUnavailable;
    }
    // A plain pointer without ownership: the object belongs to records, which is declared before
    // the service and the server and so outlives them.
    settings.records = *records ? (*records)->service.get() : nullptr;
    if (server.jwtVerifier && *records) {
        // The tokens used are recorded in the store, so that every instance sharing it refuses a replay.
        server.jwtVerifier = server.jwtVerifier->withReplayGuard((*records)->usedTokens);
    }

    std::unique_ptr<ReviewService> service;
    try {
        service = std::make_unique<ReviewService>(settings);
    } catch (const std::exception& e) {
        err << kProgram << e.what() << '\n';
        return kServeDatabaseUnavailable;
    }

    // The workbench keeps its accounts, sessions and queue in the record store.
    std::unique_ptr<WorkbenchService> workbench;
    // Without records there is nowhere to keep accounts, so the workbench stays null and the
    // server is given a null pointer for it.
    if (*records) {
        workbenchSettings->reviewThreshold = (*records)->service->settings().reviewThreshold;
        if (!std::filesystem::is_directory(workbenchSettings->webRoot)) {
            warn("note: the workbench's page is not at " + workbenchSettings->webRoot
                 + " (give --web-root); /workbench/ answers 404 until it is");
        }
        // The callback captures the service by reference. That holds because the service is
        // declared before the workbench and is destroyed after it.
        workbench = std::make_unique<WorkbenchService>((*records)->open, server.reviewThreads, *workbenchSettings,
                                                       [&service](const StoredRecord& record, std::size_t first) {
                                                           return service->findingDetails(record, first);
                                                       },
                                                       warn);
    }

    ReviewServer reviewServer(*service, server, writeLine, settings.records, workbench.get());
    std::string listenProblem;
    // Binding comes before the signal thread is started, so this failure can simply return;
    // leaving the function with an unjoined std::thread would terminate the process. The port that
    // comes back is the one in use, which matters when port 0 was asked for.
    const auto port = reviewServer.bind(listenProblem);
    if (!port) {
        err << kProgram << "cannot listen on " << options.listen << ": " << listenProblem << '\n';
        return kServeCannotListen;
    }
    warn("serving " + settings.databasePath + (server.tls ? " over HTTPS" : "") + " on " + server.host + ":"
         + std::to_string(*port) + " with " + std::to_string(server.reviewThreads)
         + " review threads; records: " + (*records ? (*records)->where : std::string("none"))
         + (service->servesDemoData() ? "; this is the demo reference data, not for clinical use" : ""));
    for (const auto& line : reviewServer.accessSummary()) {
        warn(line);
    }

    const sigset_t signals = serveSignals();
    // Settles who ends the service. The first side to exchange it gets false and acts, the second
    // gets true and knows the stop is already under way.
    std::atomic<bool> stopping = false;
    std::thread signalWatcher([&] {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0) {
                continue;
            }
            // SIGHUP is tested first so that a reload never touches the flag; otherwise a later
            // SIGTERM would be taken for the end of the service and stop() would not be called.
            if (signal != SIGHUP && stopping.exchange(true)) {
                return; // the service ended of itself
            }
            if (signal == SIGHUP) {
                // The reload runs on this thread while requests go on being answered on others. A
                // SIGTERM that arrives meanwhile stays pending, as it is blocked, and is taken at
                // the next sigwait.
                const Answer outcome = service->reload();
                warn(outcome.status == 200 ? "reloaded " + settings.databasePath
                             + (service->servesDemoData() ? "; this is the demo reference data, not for clinical use"
                                                          : "")
                                           : "reload failed, still serving the data loaded before: "
                             + nlohmann::json::parse(outcome.body).value("error", std::string()));
                continue;
            }
            warn("stopping: answering the requests in flight");
            // Makes serve() return on the main thread, which then does the rest of the shutdown.
            // The flag is already true by now, so the main thread sends no signal of its own.
            reviewServer.stop();
            return;
        }
    });
    // Called on this thread before serving begins, so the hook has to return for serve() to be
    // reached.
    if (hooks.listening) {
        hooks.listening(*port);
    }
    reviewServer.serve();
    // Reached with false when serve() returned without a signal. The watcher is then still in
    // sigwait or in a reload, and the SIGTERM sent to it alone wakes it; it finds the flag true
    // and leaves without calling stop().
    if (!stopping.exchange(true)) {
        pthread_kill(signalWatcher.native_handle(), SIGTERM);
    }
    // The watcher uses locals of this function, among them the service and the server, so it must
    // have ended before they go.
    signalWatcher.join();
    if (*records) {
        // The queue is written before the exit, for as long again as the requests in flight had.
        const auto queued = (*records)->writer->counts().queued;
        if (queued > 0) {
            warn("writing the " + std::to_string(queued) + " queued records");
        }
        // At least five seconds are given, even with --grace-period 0; the default of 10 seconds
        // stays 10. The writer is stopped whether or not anything is queued, and a result above
        // zero means records were lost, which gets an exit code of its own.
        if ((*records)->writer->stop(std::max(server.gracePeriod, std::chrono::milliseconds(5000))) > 0) {
            warn("stopped with records lost");
            return kServeRecordsLost;
        }
    }
    warn("stopped");
    return kServeOk;
}

} // namespace pylo::serve
