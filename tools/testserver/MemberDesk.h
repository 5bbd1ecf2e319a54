#pragma once
// The member side's checks, each switched on by an option, so that a run can sign in as a user would:
// SMS codes that must match (each code sent goes into an inbox file, the user's phone), a device
// confirmation that first asks for the trial key answer, and one known member whose password signs in.
// Without them every sign-in is accepted.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace boost::json {
class object;
}

namespace testserver {

class MemberDesk {
public:
    // The key a refused device confirmation hands out; the trial sign-in must answer it.
    static constexpr const char* kTrialKid = "KID7F3A";
    static constexpr const char* kTrialKtime = "20261201093417";

    void CheckSmsCodes(std::filesystem::path inbox) { m_inbox = std::move(inbox); }
    void AskForTrialKey() { m_trialKey = true; }
    // Only this account signs in with a password, and only with this one (as its digest, as clients send it).
    void KnowMember(std::string account, const std::string& password);

    // The answer to a member request when this desk decides it; nothing leaves it to the answer book.
    std::optional<std::string> Decide(std::uint32_t api, const boost::json::object& body);

private:
    std::optional<std::filesystem::path> m_inbox;
    bool m_trialKey{false};
    std::optional<std::string> m_member;
    std::string m_passwordDigest;
    std::mutex m_lock;
    std::map<std::string, std::string> m_codes; // mobile number -> last code sent
    std::mt19937 m_random{std::random_device{}()};
};

} // namespace testserver
