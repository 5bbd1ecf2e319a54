#include "screens/WebCertificateJudge.h"

#include "net/ServerCertificateJudge.h"
#include "platform/web/CertificateJudge.h"

void InstallWebCertificateJudge() {
    web::SetCertificateJudge([](const web::ServerCertificate& certificate) {
        const ServerCertificateVerdict verdict =
            JudgeServerCertificate(certificate.host, certificate.chain,
                                   certificate.engineAccepted ? EngineCheck::Passed : EngineCheck::Failed);
        return web::CertificateVerdict{verdict.accepted, verdict.reason};
    });
}
