#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pylo::test {

// A mount made over an existing file or directory: the path bound read-only
// onto itself, or a tmpfs of a given size over a directory.
struct PrivateMount
{
    std::string path;
    std::size_t tmpfsBytes = 0; // 0: the path read-only
};

PrivateMount readOnlyMount(const std::string& path);
PrivateMount tmpfsMount(const std::string& directory, std::size_t bytes);

// Runs `body` in a child process with a mount namespace of its own in which
// the mounts are made first, and returns what it returns. File permissions do
// not bind root; a read-only mount or a full tmpfs does, and vanishes with the
// child. Throws std::runtime_error when a mount cannot be made, when the body
// throws, or when the child does not end normally.
std::string inPrivateMounts(const std::vector<PrivateMount>& mounts, const std::function<std::string()>& body);

// Whether this process can make a mount namespace of its own (root, or a user
// namespace where it is allowed). The one rule for every test that needs
// one: without it the test is skipped, with it a mount that fails is a failure:
//   if (!test::privateMountsAvailable()) GTEST_SKIP() << test::kNeedsPrivateMounts;
bool privateMountsAvailable();
inline constexpr const char* kNeedsPrivateMounts = "needs a mount namespace of its own (root or user namespaces)";

} // namespace pylo::test
