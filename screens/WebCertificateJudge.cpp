/*
 * Connects the web layer to the program's certificate judgement and logging through four
 * callbacks. The judge callback translates the web layer's certificate into a call of
 * JudgeServerCertificate and its verdict back again; the others pass on revoked fingerprints and
 * write refusals and failed loads to the log as errors.
 */
#include "screens/WebCertificateJudge.h"

#include "app/Log_File.h"
#include "net/CertRevocation.h"
#include "net/ServerCertificateJudge.h"
#include "platform/base/CodePage.h"
#include "platform/web/CertificateJudge.h"
#include "platform/web/Wke.h"

void InstallWebCertificateJudge() {
    web::SetCertificateJudge([](const web::ServerCertificate& certificate) {
        // The web view's proxy meets the server before the engine does: the judge's own chain check stands where
        // the engine's would.
        const bool engineRule = certificate.engineAccepted || certificate.beforeConnection;
        // Failed is passed only when the engine did not accept the certificate and the connection
        // already exists.
        const ServerCertificateVerdict verdict = JudgeServerCertificate(
            certificate.host, certificate.chain, engineRule ? EngineCheck::Passed : EngineCheck::Failed);
        return web::CertificateVerdict{verdict.accepted, verdict.reason, static_cast<std::int64_t>(verdict.holdsUntil),
                                       verdict.chain};
    });
    web::SetRefusalLog(
        [](const std::string& text) { WriteLog(L"[WebCertificate] " + platform::FromUtf8(text), L'E'); });
    SetFoundRevokedListener([](const std::string& fingerprint) { web::CertificateFoundRevoked(fingerprint); });
    wkeSetFailedLoadLog(+[](const char* line) { WriteLog(L"[WebView] " + platform::FromUtf8(line), L'E'); });
}
