#pragma once
// Hands the web layer the program's judge of server certificates (net/ServerCertificateJudge.h), so that a
// page over https is shown only when the rule of the program's own TLS roads accepts its server.

void InstallWebCertificateJudge();
