/*
 * Runs the account subcommands against the record store. The arguments are parsed first, then the
 * password file is read if the subcommand needs one, and the store is opened last, so bad usage or
 * an unusable password leaves the store untouched. The helpers write their own message to the
 * error stream and return an empty result, which the command turns into an exit status. A change
 * that succeeds is followed by an event for the audit trail, under the same time as the command
 * took at its start.
 */
#include "UserCommand.h"

#include "AccountStore.h"
#include "RecordWriter.h"
#include "RecordsSetup.h"
#include "Secrets.h"
#include "ServeCommand.h"
#include "data/FileLocations.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <ostream>

namespace pylo::serve {

namespace {

constexpr const char* kProgram = "pylo-serve user: ";
constexpr std::size_t kShortestPassword = 8;
constexpr const char* kClient = "command line";

enum UserExit : int
{
    kUserOk = 0,
    kUserAccountState = 1,
};

// The password is the file's first line, without its line end; blanks inside it are kept.
std::optional<std::string> readPassword(const std::string& path, std::ostream& err)
{
    // Binary mode leaves the line ends as they are in the file, which is why a carriage return is
    // taken off below.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        err << kProgram << "cannot read the password file " << path << ": " << std::strerror(errno) << '\n';
        return std::nullopt;
    }
    std::string password;
    std::getline(file, password);
    // An empty file is no read error: getline leaves the password empty and the check for an empty
    // one reports it. bad() is for a failure of the reading itself.
    if (file.bad()) {
        err << kProgram << "cannot read the password file " << path << '\n';
        return std::nullopt;
    }
    // A file saved with Windows line ends gives its first line with a trailing '\r', which would
    // otherwise become part of the password and make the sign-in fail.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty()) {
        err << kProgram << "the password file " << path << " is empty; its first line is the password\n";
        return std::nullopt;
    }
    if (password.size() < kShortestPassword) {
        err << kProgram << "the password in " << path << " is shorter than " << kShortestPassword << " characters\n";
        return std::nullopt;
    }
    return password;
}

// Opens the store, or returns null once the reason has been written to err, so the caller has only
// the exit status left to choose.
std::unique_ptr<RecordStore> openStore(const std::string& given, std::ostream& err)
{
    if (given == "none") {
        err << kProgram << "accounts are kept in the record store; --records none has none\n";
        return nullptr;
    }
    const std::string url = given.empty() ? defaultRecordsPath() : given;
    std::string problem;
    // Only the default location gets its directory made. A location the user gave is passed on as
    // it stands, since it need not be a file path.
    if (given.empty() && !data::makeParentDirectory(url, problem)) {
        err << kProgram << "cannot make the directory of the record file " << url << ": " << problem << '\n';
        return nullptr;
    }
    try {
        return openRecordStore(url);
    } catch (const StoreError& e) {
        err << kProgram << e.what() << '\n';
        return nullptr;
    }
}

// Disabled is reported ahead of a lock. A lock whose time has passed, or whose time is empty or
// cannot be parsed, counts as active.
std::string stateOf(const Account& account)
{
    if (account.disabled) {
        return "disabled";
    }
    const auto lockedUntil = parseRecordTime(account.lockedUntil);
    if (lockedUntil && *lockedUntil > std::chrono::system_clock::now()) {
        return "locked until " + account.lockedUntil;
    }
    return "active";
}

} // namespace

int runUserCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app("Manages the accounts of the pharmacists' workbench, kept in the record store.", "pylo-serve user");
    // Exactly one subcommand must be given. The subcommands can therefore share the variables
    // below, as a run fills them for one of them.
    app.require_subcommand(1);
    std::string records;
    std::string name;
    std::string role;
    std::string passwordFile;
    const auto addRecords = [&](CLI::App* command) {
        command->add_option("--records", records,
                            "The record store, as the service's --records gives it (default: the service's default)");
    };
    CLI::App* add = app.add_subcommand("add", "Adds an account");
    add->add_option("NAME", name, "The account's name, as the pharmacist signs in with it")->required();
    add->add_option("--role", role, "pharmacist, auditor or admin")
        ->required()
        ->check(CLI::IsMember({ "pharmacist", "auditor", "admin" }));
    add->add_option("--password-file", passwordFile,
                    "File whose first line is the password (never on the command "
                    "line)")
        ->required();
    addRecords(add);
    CLI::App* password = app.add_subcommand("password", "Gives an account a new password; its sessions end");
    password->add_option("NAME", name, "The account's name")->required();
    password->add_option("--password-file", passwordFile, "File whose first line is the new password")->required();
    addRecords(password);
    CLI::App* disable = app.add_subcommand("disable", "Disables an account; its sessions end");
    disable->add_option("NAME", name, "The account's name")->required();
    addRecords(disable);
    CLI::App* enable = app.add_subcommand("enable", "Enables an account again, and lifts a lock");
    enable->add_option("NAME", name, "The account's name")->required();
    addRecords(enable);
    CLI::App* list = app.add_subcommand("list", "Lists the accounts");
    addRecords(list);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ExtrasError&) {
        // The arguments are not repeated: one of them may be a password typed on the command line.
        err << kProgram << "arguments were given that are not expected; they are not shown, as one may be a "
            << "password (a password is read from --password-file; see pylo-serve user --help)\n";
        return kServeBadUsage;
    } catch (const CLI::ParseError& e) {
        err << kProgram << e.what() << " (see pylo-serve user --help)\n";
        return kServeBadUsage;
    }

    std::optional<std::string> newPassword;
    if (add->parsed() || password->parsed()) {
        newPassword = readPassword(passwordFile, err);
        if (!newPassword) {
            return kServeBadUsage;
        }
    }
    const auto store = openStore(records, err);
    if (!store) {
        return kServeRecordsUnavailable;
    }
    try {
        // The account store works on the connection of the record store, so `store` must stay
        // alive as long as `accounts` does.
        AccountStore accounts(store->connection());
        const std::string now = recordTime();
        if (list->parsed()) {
            // std::left stays in force for the rows that follow, while setw holds for one item
            // only and is repeated for each column.
            out << std::left << std::setw(20) << "NAME" << std::setw(12) << "ROLE" << std::setw(26) << "CREATED"
                << "STATE\n";
            for (const auto& account : accounts.list()) {
                out << std::setw(20) << account.name << std::setw(12) << account.role << std::setw(26)
                    << account.createdAt << stateOf(account) << '\n';
            }
            return kUserOk;
        }
        if (add->parsed()) {
            // A name already taken ends with status 1, and no event is written for it.
            if (!accounts.add({ name, role, hashPassword(*newPassword), false, now, 0, {}, {} })) {
                err << kProgram << "there is already an account " << name << '\n';
                return kUserAccountState;
            }
            accounts.addEvent({ now, name, "account-added", kClient, {}, role });
            out << "added " << role << " " << name << '\n';
            return kUserOk;
        }
        bool found = false;
        std::string done;
        // list and add have returned above, so what is not `password` here is `disable` or
        // `enable`. Both go through one call, whose flag is true for `disable` and false for
        // `enable`.
        if (password->parsed()) {
            found = accounts.setPasswordHash(name, hashPassword(*newPassword));
            done = "password-changed";
        } else {
            found = accounts.setDisabled(name, disable->parsed());
            done = disable->parsed() ? "account-disabled" : "account-enabled";
        }
        // The event is written only after the account was found, so the trail holds no change of
        // an account that does not exist.
        if (!found) {
            err << kProgram << "there is no account " << name << '\n';
            return kUserAccountState;
        }
        accounts.addEvent({ now, name, done, kClient, {}, {} });
        out << done << ": " << name << '\n';
        return kUserOk;
    } catch (const StoreError& e) {
        // A store that fails halfway through a command ends with the same status as one that could
        // not be opened.
        err << kProgram << e.what() << '\n';
        return kServeRecordsUnavailable;
    }
}

} // namespace pylo::serve
