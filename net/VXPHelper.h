#pragma once
// Member and trade logins against the application server: the request functions of the login windows and
// of the trade login task, their bodies and their reply parsers. They run on the caller's thread (a
// multimedia-timer task), use the Fenwa connection one exchange at a time and block for at most one
// exchange. A successful reply stores the member's values in the server-information record.

#include "net/RequestBody.h"
#include "platform/base/String.h"

#include <string>

namespace VXPHelper {

// Password login; the password goes out only as its SHA-512 digest in Base64.
bool TCPLogin(const CString& account, const CString& password, CString& error);
bool TCPSendOtp(const CString& mobile, CString& error);
bool TCPOtpLogin(const CString& uid, const CString& otp, CString& error);
// Device confirmation: `deviceId` receives the Fenwa hardware id before sending; a refusal hands back the
// server's kid and ktime when it sent them.
bool TCPConfirmLogin(CString& error, CString& kid, CString& ktime, CString& deviceId);
bool TCPTryLogin(CString& error, const CString& kid, const CString& ktime);
bool TCPTPLogin(const CString& uid, const CString& account, CString& error);

} // namespace VXPHelper

// The login repeated with the server's key values after a "90085" reply (called by ParseLoginReply only).
bool TCPLoginRetry(CString& error, const CString& ktime, const CString& kid, const CString& uid,
                   const CString& account);
// The trade-side login over HTTPS; false without a selected base URL (nothing sent).
bool HttpLogin(const CString& uid, const CString& account, CString& error);

bool ParseLoginReply(const std::string& reply, CString& error);
bool ParseSendOtpReply(const std::string& reply, CString& error);
bool ParseOtpLoginReply(const std::string& reply, CString& error);
bool ParseConfirmLoginReply(const std::string& reply, CString& ktime, CString& kid, CString& message);

// The key answer "ak": MD5 of kid followed by the last four characters of ktime (ANSI bytes), 32 lowercase
// hexadecimal characters.
CString MakeKeyAnswer(const CString& kid, const CString& ktime);

// The bodies, in the member order the server reads.
CRequestBody BuildLoginBody(const CString& account, const CString& password);
CRequestBody BuildSendOtpBody(const CString& mobile);
CRequestBody BuildOtpLoginBody(const CString& uid, const CString& otp);
CRequestBody BuildConfirmLoginBody();
CRequestBody BuildTryLoginBody(const CString& kid, const CString& ktime);
CRequestBody BuildTPLoginBody(const CString& uid, const CString& account);
CRequestBody BuildLoginRetryBody(const CString& uid, const CString& account, const CString& kid, const CString& ktime);
std::string BuildHttpLoginBody(const CString& uid, const CString& account);

// How many "90085" replies in a row one login follows with a retry; the next one fails the login.
inline constexpr int kMaxLoginRetries = 3;
