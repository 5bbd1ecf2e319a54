/*
 * Decides whether a sign-in request passes the checks that are switched on. Decide looks at the
 * api number together with the option that guards it: it returns a JSON answer when the request is
 * refused, or when a key must first be handed out, and nothing when the request may go on to its
 * normal answer. Codes made for api 102 are kept in m_codes until api 142 uses them, so those two
 * calls come in that order. Decide and KnowMember take the same lock.
 */
#include "tools/testserver/MemberDesk.h"

#include <cstdio>
#include <fstream>

#include <boost/json.hpp>
#include <openssl/evp.h>

#include <vector>

namespace testserver {

namespace {

// A missing member and one that is not a string both come back as an empty string, so callers need
// only one test.
std::string Member(const boost::json::object& body, const char* name) {
    const boost::json::value* value = body.if_contains(name);
    if (!value || !value->is_string())
        return {};
    return std::string(value->as_string().data(), value->as_string().size());
}

std::string Refusal(const char* code, const char* message) {
    boost::json::object answer;
    answer["code"] = code;
    answer["message"] = message;
    return boost::json::serialize(answer);
}

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

// SHA-512 of the password's bytes, in base64: what a client sends in place of the password.
std::string PasswordDigest(const std::string& password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(password.data(), password.size(), digest, &size, EVP_sha512(), nullptr);
    // Base64 turns 3 bytes into 4 characters, plus the terminating zero: 64 digest bytes need 4 *
    // 22 + 1 = 89, of which 88 are returned.
    std::vector<unsigned char> text(4 * ((size + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(text.data(), digest, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
}

} // namespace

void MemberDesk::KnowMember(std::string account, const std::string& password) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_member = std::move(account);
    m_passwordDigest = PasswordDigest(password);
}

std::optional<std::string> MemberDesk::Decide(std::uint32_t api, const boost::json::object& body) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_inbox && api == 102) {
        const std::string mobile = Member(body, "mobile");
        // The empty test is needed because an empty string has no character outside the digits.
        if (mobile.empty() || mobile.find_first_not_of("0123456789") != std::string::npos)
            return Refusal("80011", "手機號碼有誤");
        // The remainder is 0 to 89999999, so the code has exactly eight digits with no leading
        // zero.
        const std::string code = std::to_string(10000000 + m_random() % 90000000);
        std::ofstream inbox(*m_inbox, std::ios::app);
        if (!(inbox << mobile << ' ' << code << '\n' << std::flush))
            return Refusal("80013", "簡訊發送失敗");
        // Stored only once the inbox has taken the line; a failed write leaves an earlier code for
        // this number valid.
        m_codes[mobile] = code;
        return std::nullopt;
    }
    if (m_inbox && api == 142) {
        // A code signs in once, and only the number it was sent to.
        const auto sent = m_codes.find(Member(body, "uid"));
        if (sent == m_codes.end() || sent->second != Member(body, "otp"))
            return Refusal("80012", "驗證碼錯誤或已失效");
        m_codes.erase(sent);
        return std::nullopt;
    }
    if (m_member && api == 139) {
        if (Member(body, "acc") != *m_member || Member(body, "upw") != m_passwordDigest)
            return Refusal("80015", "帳號或密碼錯誤");
        return std::nullopt;
    }
    if (m_trialKey && api == 140) {
        boost::json::object answer;
        answer["code"] = "90085";
        answer["message"] = "此裝置尚未認證";
        answer["kid"] = kTrialKid;
        answer["ktime"] = kTrialKtime;
        return boost::json::serialize(answer);
    }
    if (m_trialKey && api == 141) {
        // The answer is checked against the key this server handed out, whatever key the request names.
        const std::string ktime = kTrialKtime;
        // With the constants above, "ak" must be the MD5 of "KID7F3A3417": the kid and the last
        // four digits of the ktime.
        if (Member(body, "kid") != kTrialKid || Member(body, "ak") != Md5Hex(kTrialKid + ktime.substr(ktime.size() - 4)))
            return Refusal("80014", "金鑰驗證失敗");
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace testserver
