#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace pylo::serve {

// A certificate or key the service cannot serve TLS with; the message names the file and why.
class TlsSetupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The TLS side of the service for sites without a proxy in front: the
// certificate chain and private key of PEM files, TLS 1.2 and later only.
// Throws TlsSetupError.
std::shared_ptr<boost::asio::ssl::context> serverTlsContext(const std::string& certificateFile,
                                                            const std::string& keyFile);

} // namespace pylo::serve
