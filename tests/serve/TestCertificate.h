#pragma once

#include "TempDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace pylo::serve::test {

// A self-signed certificate for 127.0.0.1 and localhost, made by the openssl
// program in a directory of its own.
class TestCertificate
{
public:
    TestCertificate()
    {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                    " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '"
            + keyFile() + "' -out '" + certificateFile() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl could not make a test certificate");
        }
    }

    std::string certificateFile() const { return m_directory.file("cert.pem"); }
    std::string keyFile() const { return m_directory.file("key.pem"); }

private:
    pylo::test::TempDirectory m_directory;
};

} // namespace pylo::serve::test
