/*
 * Runs a function under mounts that the calling process does not see. The work happens in a forked
 * child, which enters its own namespace, makes the mounts, calls the function and sends the
 * resulting text through a pipe. The parent reads the pipe to its end and then collects the exit
 * status, which tells a result from an error message. Only that text comes back: whatever the
 * function changes in memory is lost with the child. privateMountsAvailable() tries the first
 * steps in a child of its own, because unshare() changes the process that calls it.
 */
#include "PrivateMounts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace pylo::test {
namespace {

// For calls that return 0 on success and set errno otherwise.
void check(int result, const std::string& what)
{
    if (result != 0) {
        throw std::runtime_error(what + ": " + std::strerror(errno));
    }
}

void writeProcFile(const char* path, const std::string& text)
{
    std::FILE* file = std::fopen(path, "w");
    const bool written = file != nullptr && std::fputs(text.c_str(), file) >= 0;
    // The text is buffered, so a refusal by the kernel shows only when fclose() writes it out. The
    // order of the tests closes the file even when fputs() failed, and never closes a null one.
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        throw std::runtime_error(std::string("cannot write ") + path);
    }
}

// A mount namespace of this process's own. Root makes it directly; another
// user makes it within a user namespace of its own, where it is root.
void ownMountNamespace()
{
    if (unshare(CLONE_NEWNS) == 0) {
        return;
    }
    // Read before unshare(): in the new user namespace the ids have no mapping yet and would read
    // as the overflow id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    check(unshare(CLONE_NEWUSER | CLONE_NEWNS), "cannot make a private mount namespace");
    // The kernel lets an unprivileged process write gid_map only after setgroups has been denied.
    writeProcFile("/proc/self/setgroups", "deny");
    // The fields are the id inside, the id outside and the count: for user 1000 this is "0 1000
    // 1", which makes that user root inside.
    writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// The flags a read-only remount must keep: in a user namespace the kernel
// refuses to drop those the mount came with.
unsigned long keptFlags(const std::string& path)
{
    struct statvfs status = {};
    check(statvfs(path.c_str(), &status), "cannot read the mount flags of " + path);
    unsigned long flags = 0;
    // statvfs() reports ST_ flags while mount() takes MS_ flags, and their bits are not all the
    // same, so each is translated.
    for (const auto& [mounted, kept] :
         { std::pair { ST_NOSUID, MS_NOSUID }, std::pair { ST_NODEV, MS_NODEV }, std::pair { ST_NOEXEC, MS_NOEXEC },
           std::pair { ST_NOATIME, MS_NOATIME }, std::pair { ST_NODIRATIME, MS_NODIRATIME },
           std::pair { ST_RELATIME, MS_RELATIME } }) {
        if ((status.f_flag & static_cast<unsigned long>(mounted)) != 0) {
            flags |= kept;
        }
    }
    return flags;
}

// In the child: a namespace whose mounts do not reach the parent's.
void makeMounts(const std::vector<PrivateMount>& mounts)
{
    ownMountNamespace();
    // The copied mounts may still share events with the parent's, so this must come before the
    // first new mount.
    check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "cannot make the mounts private");
    for (const auto& made : mounts) {
        const char* path = made.path.c_str();
        if (made.tmpfsBytes > 0) {
            const std::string options = "size=" + std::to_string(made.tmpfsBytes);
            check(mount("tmpfs", path, "tmpfs", 0, options.c_str()), "cannot mount a tmpfs on " + made.path);
        } else {
            check(mount(path, path, nullptr, MS_BIND, nullptr), "cannot bind " + made.path);
            // A bind mount ignores MS_RDONLY when it is made, so a second call remounts it. The
            // kept flags are read from the new mount.
            check(mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | keptFlags(made.path), nullptr),
                  "cannot make " + made.path + " read-only");
        }
    }
}

void writePipe(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

// Returns when all write ends of the pipe are closed, which is how the end of the answer is known.
std::string readPipe(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

PrivateMount readOnlyMount(const std::string& path)
{
    return { path, 0 };
}

// A size of 0 would make this a read-only mount, since makeMounts() tells the two apart by the
// size alone.
PrivateMount tmpfsMount(const std::string& directory, std::size_t bytes)
{
    return { directory, bytes };
}

std::string inPrivateMounts(const std::vector<PrivateMount>& mounts, const std::function<std::string()>& body)
{
    int channel[2];
    check(pipe(channel), "cannot make a pipe");
    std::fflush(nullptr); // nothing buffered is written twice
    // The child has only the calling thread, which unshare() requires for a new user namespace.
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(channel[0]);
        close(channel[1]);
        throw std::runtime_error(std::string("cannot start a child process: ") + std::strerror(error));
    }
    if (child == 0) {
        close(channel[0]);
        int status = 0;
        std::string answer;
        try {
            makeMounts(mounts);
            answer = body();
        } catch (const std::exception& e) {
            answer = e.what();
            status = 1;
        } catch (...) {
            answer = "an unknown exception";
            status = 1;
        }
        writePipe(channel[1], answer);
        _exit(status); // the parent's test framework must not run on here
    }
    // With its own write end open, the parent would never see the end of the pipe.
    close(channel[1]);
    // Read before waiting: an answer larger than the pipe's buffer would block the child in
    // write() while the parent waited for it to end.
    const std::string answer = readPipe(channel[0]);
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // True when a signal ended the child, for example after a crash in the body.
    if (!WIFEXITED(status)) {
        throw std::runtime_error("the child process in a private mount namespace did not end normally");
    }
    if (WEXITSTATUS(status) != 0) {
        throw std::runtime_error("in a private mount namespace: " + answer);
    }
    return answer;
}

bool privateMountsAvailable()
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        try {
            ownMountNamespace();
            // The exit code is the whole answer here, so no pipe is needed.
            _exit(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace pylo::test
