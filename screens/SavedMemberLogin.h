#pragma once
// The saved member login, USER/SET/QVNLogin.ini of the program folder, section [LOGIN]: "LOGIN_WAY"
// (decimal), "LOGIN_MACC" (account) and "LOGIN_MACC_MM" (password, SMS code or device id), the last two in
// the text cipher's format under a key of this user's own: 32 random characters kept in a file outside the
// program folder that only the user can read ($XDG_CONFIG_HOME/qx/login.key, else ~/.config/qx/login.key),
// made on first use. A copy of the ini file is of no use without that key, and the built-in key opens
// nothing in it.

#include "platform/base/String.h"

#include <optional>
#include <string>

struct SavedMemberLogin {
    int way{0};
    CString account;
    CString secret;
};

// Writes the login; an empty account or secret leaves its key as it was. False when no key can be had.
bool SaveMemberLogin(int way, const CString& account, const CString& secret);
std::optional<SavedMemberLogin> ReadMemberLogin();
// Only the way, which needs no key; nothing when no login was saved.
std::optional<int> ReadMemberLoginWay();

// Where the key file lives, and the key itself (made when missing; empty when it cannot be made).
std::string MemberLoginKeyPath();
std::string MemberLoginKey();
std::string SavedMemberLoginPath();
