/*
 * Builds the server's TLS context from a certificate chain and a private key, both read from
 * files. The protocol limits are set first, then the certificate, the key and the check that they
 * match. Each failing step throws, so a caller never receives a half-configured context.
 */
#include "TlsContext.h"

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

namespace pylo::serve {

std::shared_ptr<boost::asio::ssl::context> serverTlsContext(const std::string& certificateFile,
                                                            const std::string& keyFile)
{
    namespace ssl = boost::asio::ssl;
    // This generic method negotiates the version with the client, so the lower limit has to come
    // from the settings below.
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    boost::system::error_code ec;
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3
                             | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                         ec);
    if (ec || SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION) != 1) {
        throw TlsSetupError("TLS 1.2 cannot be set as the lowest version: " + ec.message());
    }
    context->use_certificate_chain_file(certificateFile, ec);
    if (ec) {
        throw TlsSetupError("cannot use the certificate " + certificateFile + ": " + ec.message());
    }
    context->use_private_key_file(keyFile, ssl::context::pem, ec);
    if (ec) {
        throw TlsSetupError("cannot use the private key " + keyFile + ": " + ec.message());
    }
    // Compares what the two steps above loaded, so it has to follow both.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        throw TlsSetupError("the private key " + keyFile + " is not the key of the certificate " + certificateFile);
    }
    return context;
}

} // namespace pylo::serve
