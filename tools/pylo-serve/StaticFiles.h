#pragma once

#include <optional>
#include <string>

namespace pylo::serve {

// A file of the web root, ready to send.
struct StaticFile
{
    std::string body;
    std::string contentType;
};

// The files of one directory, served by name: only plain names inside it, never a path that
// leaves it (no "..", no absolute path, no symbolic link pointing out), and only files of the
// kinds a web page is made of.
class StaticFiles
{
public:
    explicit StaticFiles(std::string root);

    const std::string& root() const { return m_root; }
    // `relative` is the decoded path under the root ("" names index.html); nullopt when it names
    // no file that may be served.
    std::optional<StaticFile> read(const std::string& relative) const;

private:
    std::string m_root;
};

// The content type of a file name by its extension; nullopt for a kind that is not served.
std::optional<std::string> contentTypeOf(const std::string& name);

} // namespace pylo::serve
