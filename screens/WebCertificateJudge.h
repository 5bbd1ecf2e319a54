#pragma once
// Hands the web layer the program's judge of server certificates (net/ServerCertificateJudge.h), so that the
// web view talks only to servers whose certificates the rule of the program's own TLS roads accepts; tells it
// of each certificate the process finds revoked, and where its refusals and its failed loads are logged.

void InstallWebCertificateJudge();
