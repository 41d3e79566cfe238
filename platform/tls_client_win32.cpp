/*
 * Runs the client end of a TLS 1.2 session over SChannel, on bytes the caller moves itself. The
 * constructor acquires outbound credentials. Handshake then feeds received bytes to
 * InitializeSecurityContextW until the context is complete, and checks the server's certificate
 * chain and host name itself. Session owns the credential and context handles, the wide host name,
 * and the stream sizes that a finished handshake fills in. Seal and Open use those sizes and the
 * context, and Seal refuses to work while the sizes are still zero. Failures leave their reason in
 * error_.
 */
#include "platform/tls_session.h"

#define SECURITY_WIN32
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <schannel.h>
#include <security.h>
#include <vector>
#include <wincrypt.h>

namespace platform {

namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call, with no output buffer, returns the
// number of wide characters needed, and the second fills a string of that size. Empty input
// returns an empty string without calling the conversion.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Formats a status code as 0x and eight upper-case hex digits, e.g. 255 gives "0x000000FF"; 16
// bytes hold those ten characters and the terminator.
std::string Hex(unsigned long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", code);
    return text;
}

// What an arbiter can act on, for the faults a relay's certificate is likely to have.
std::string CertificateFault(DWORD code) {
    // The codes arrive as DWORD but the constants are HRESULTs, so each case casts. The two chain
    // faults share one message, and any code not listed is shown as a hex number.
    switch (code) {
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
        return "issued by an authority this computer does not trust";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        return "made out for another host name";
    case static_cast<DWORD>(CERT_E_EXPIRED):
        return "expired or not yet valid";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
        return "not for a server";
    case static_cast<DWORD>(CRYPT_E_REVOKED):
        return "revoked";
    default:
        return "refused (" + Hex(code) + ")";
    }
}

// Asked of every InitializeSecurityContextW call: sequence and replay detection, encryption,
// stream mode (records carry a header and trailer whose sizes are queried after the handshake),
// extended errors, and output tokens allocated by SChannel, which is why each token is released
// with FreeContextBuffer.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

}  // namespace

// Holds the SChannel handles for one connection. The two flags record which handles were actually
// obtained, so the destructor releases only those, the context before the credentials it was made
// from. sizes stays all zero until a handshake completes.
struct TlsClient::Session {
    std::wstring host;
    CredHandle credentials{};
    CtxtHandle context{};
    bool haveCredentials = false, haveContext = false;
    SecPkgContext_StreamSizes sizes{};

    ~Session() {
        if (haveContext) DeleteSecurityContext(&context);
        if (haveCredentials) FreeCredentialsHandle(&credentials);
    }

    // The chain to a trusted authority and the host name, checked by us: the handshake alone
    // does not (the credentials ask for manual validation, so nothing is sent before this).
    bool CertificateTrusted(std::string& error) {
        // The server's certificate comes back as a context this method must release, which it does
        // right after the chain is built.
        PCCERT_CONTEXT certificate = nullptr;
        if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) != SEC_E_OK ||
            !certificate) {
            error = "the server showed no certificate";
            return false;
        }
        // The chain is requested for server authentication only, so a certificate whose usage
        // excludes that fails the check.
        LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
        CERT_CHAIN_PARA chainParameters{};
        chainParameters.cbSize = sizeof chainParameters;
        chainParameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        chainParameters.RequestedUsage.Usage.cUsageIdentifier = 1;
        chainParameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        // certificate->hCertStore holds the certificates the server sent, so the chain can be
        // completed from those intermediates as well as from the system's stores.
        const BOOL built = CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore,
                                                   &chainParameters, 0, nullptr, &chain);
        CertFreeCertificateContext(certificate);
        if (!built || !chain) {
            error = "the server's certificate cannot be checked (" + Hex(GetLastError()) + ")";
            return false;
        }
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        // The SSL policy compares the chain's end certificate with this host name; a certificate
        // made out for another name is caught here.
        ssl.pwszServerName = host.data();
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        const BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
        CertFreeCertificateChain(chain);
        // A policy call that fails outright reports nothing in status, so the thread's last error
        // is mapped instead; a call that succeeds reports its finding in dwError, where 0 means
        // accepted.
        if (!checked || status.dwError != 0) {
            error = "the server's certificate is " + CertificateFault(checked ? status.dwError : GetLastError());
            return false;
        }
        return true;
    }
};

// The credentials allow only TLS 1.2, leave certificate validation to CertificateTrusted, and pick
// no client certificate by default. If they cannot be acquired, error_ says why and
// haveCredentials stays false, so every Handshake fails at once.
TlsClient::TlsClient(const std::string& hostName) : session_(std::make_unique<Session>()) {
    session_->host = Wide(hostName);
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    const SECURITY_STATUS status =
        AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                  &settings, nullptr, nullptr, &session_->credentials, &expiry);
    if (status == SEC_E_OK)
        session_->haveCredentials = true;
    else
        error_ = "Windows' TLS is not available (" + Hex(static_cast<unsigned long>(status)) + ")";
}

TlsClient::~TlsClient() = default;

// Each pass hands the unread bytes to SChannel and collects its reply token. The loop repeats
// while bytes remain after a step, so one call may consume several handshake messages. The first
// pass has no context yet, passes no input and creates s.context; received is expected to be empty
// then.
TlsStep TlsClient::Handshake(std::string& received, std::string& toSend) {
    Session& s = *session_;
    if (!s.haveCredentials) return TlsStep::kFailed;
    for (;;) {
        // in[1] starts empty so SChannel can turn it into a SECBUFFER_EXTRA buffer that reports
        // how many trailing bytes it did not consume.
        SecBuffer in[2] = {{static_cast<unsigned long>(received.size()), SECBUFFER_TOKEN, received.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDescription{SECBUFFER_VERSION, 1, out};
        unsigned long granted = 0;
        const SECURITY_STATUS status =
            InitializeSecurityContextW(&s.credentials, s.haveContext ? &s.context : nullptr, s.host.data(),
                                       kContextFlags, 0, 0, s.haveContext ? &inDescription : nullptr, 0,
                                       s.haveContext ? nullptr : &s.context, &outDescription, &granted, nullptr);
        // The context exists once the first call succeeded or asked to continue; from then on it
        // is passed back and updated in place.
        if (!s.haveContext && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) s.haveContext = true;
        // A token can also come with a failing status; it is freed but not sent.
        if (out[0].pvBuffer) {
            if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)
                toSend.append(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
            FreeContextBuffer(out[0].pvBuffer);
        }
        // A partial record: received is left whole, so the caller appends more bytes and calls
        // again.
        if (status == SEC_E_INCOMPLETE_MESSAGE) return TlsStep::kWantMore;
        // What the call did not use is at the end of the input.
        const std::size_t extra = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
        if (status == SEC_I_CONTINUE_NEEDED) {
            // Keeps only the unused tail: with 100 bytes received and 30 extra, the first 70 are
            // dropped. With no tail the peer must send more; with one, the loop feeds it straight
            // back.
            received.erase(0, received.size() - extra);
            if (extra == 0) return TlsStep::kWantMore;
            continue;
        }
        // The loop calls again with the same input, and the credentials offer no client
        // certificate.
        if (status == SEC_I_INCOMPLETE_CREDENTIALS) continue;  // asked for a client certificate: we have none
        if (status != SEC_E_OK) {
            error_ = "the TLS handshake failed (" + Hex(static_cast<unsigned long>(status)) + ")";
            return TlsStep::kFailed;
        }
        // Bytes after the final handshake message, such as a first application record, stay in
        // received for Open.
        received.erase(0, received.size() - extra);
        // Seal and RecordSize need the stream sizes. The certificate is checked only after they
        // are read, and only a trusted certificate yields kDone.
        if (QueryContextAttributesW(&s.context, SECPKG_ATTR_STREAM_SIZES, &s.sizes) != SEC_E_OK) {
            error_ = "the TLS session has no record sizes";
            return TlsStep::kFailed;
        }
        return s.CertificateTrusted(error_) ? TlsStep::kDone : TlsStep::kFailed;
    }
}

// Zero until a handshake has completed, since sizes starts zero-initialised.
std::size_t TlsClient::RecordSize() const { return session_->sizes.cbMaximumMessage; }

// Splits plain into pieces of at most cbMaximumMessage bytes and seals each piece in its own
// buffer, laid out as header, data, trailer. With 16384 as the maximum, 40000 bytes become records
// of 16384, 16384 and 7232. Before a handshake the maximum is zero, and Seal returns false without
// setting error_. An empty plain appends nothing and returns true.
bool TlsClient::Seal(std::string_view plain, std::string& out) {
    Session& s = *session_;
    const std::size_t most = s.sizes.cbMaximumMessage;
    if (most == 0) return false;
    std::vector<char> record;
    for (std::size_t at = 0; at < plain.size(); at += most) {
        const std::size_t size = std::min(most, plain.size() - at);
        record.assign(s.sizes.cbHeader + size + s.sizes.cbTrailer, 0);
        std::memcpy(record.data() + s.sizes.cbHeader, plain.data() + at, size);
        SecBuffer parts[4] = {{s.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                              {static_cast<unsigned long>(size), SECBUFFER_DATA, record.data() + s.sizes.cbHeader},
                              {s.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + s.sizes.cbHeader + size},
                              {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, parts};
        // Encrypts in place and may write back smaller buffer sizes, so the append uses the sizes
        // in parts rather than the planned ones.
        const SECURITY_STATUS status = EncryptMessage(&s.context, 0, &description, 0);
        if (status != SEC_E_OK) {
            error_ = "TLS cannot seal a record (" + Hex(static_cast<unsigned long>(status)) + ")";
            return false;
        }
        out.append(record.data(), parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer);
    }
    return true;
}

// Decrypts records in place in received, one at a time, until nothing is left or a record is
// incomplete. Decrypted data is appended to plain, which keeps what earlier records gave even when
// a later one fails.
TlsStep TlsClient::Open(std::string& received, std::string& plain) {
    Session& s = *session_;
    while (!received.empty()) {
        // Only the first buffer holds input; DecryptMessage uses the three empty ones to report
        // header, trailer and any extra bytes.
        SecBuffer parts[4] = {{static_cast<unsigned long>(received.size()), SECBUFFER_DATA, received.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, parts};
        const SECURITY_STATUS status = DecryptMessage(&s.context, &description, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) return TlsStep::kWantMore;
        // The peer's close notification ends the session.
        if (status == SEC_I_CONTEXT_EXPIRED) return TlsStep::kDone;
        if (status != SEC_E_OK) {
            // Renegotiation among them: the relay has no reason to ask for it.
            error_ = "TLS cannot open a record (" + Hex(static_cast<unsigned long>(status)) + ")";
            return TlsStep::kFailed;
        }
        // Decrypted in place: the data and what follows it point into `received`.
        std::size_t extra = 0;
        for (const SecBuffer& part : parts) {
            // Data is copied out before the erase below, because it points into the bytes being
            // erased.
            if (part.BufferType == SECBUFFER_DATA && part.cbBuffer)
                plain.append(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
            if (part.BufferType == SECBUFFER_EXTRA) extra = part.cbBuffer;
        }
        // Drops the record just opened and keeps any following bytes for the next pass.
        received.erase(0, received.size() - extra);
    }
    // Reached once every byte has been used: the caller must read more.
    return TlsStep::kWantMore;
}

}  // namespace platform
