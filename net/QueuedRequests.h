#pragma once
// Requests of the queued connection besides the directory, file list and trees: the member information of
// the trade login window, the public notice and the announcement list of the update flow, and the two
// telegram functions of the main-force common-use list (ids 1024 and 1025). They block the calling thread
// for up to about ten seconds.

#include "app/Stream.h"
#include "platform/base/String.h"

#include <string>
#include <vector>

// True when the transport worked (the reply fills members 27 to 31 when it parses); otherwise false with
// the transport result's text.
bool TCPGetMemberInfo(const CString& mbid, CString& error);
// 1 when the list was stored; 0 with the transport result in decimal on transport failure.
int TCPGetAnnouncementList(CString& error);
bool TCPGetPublicNotice(CString& code, CString& error);

// Telegram 1024: the first request value is the list (std::vector<CString>); 1 when the server took it.
int TCPSetMainForceCommonUse(utility::CStream& request, utility::CStream& response);
// Telegram 1025: pushes the list as one value on success and answers 1.
int TCPGetMainForceCommonUse(utility::CStream& request, utility::CStream& response);

bool ParseMemberInfoReply(const std::string& reply);
bool ParsePublicNoticeReply(const std::string& reply, CString& code);
// Filters, records and appends the announcements to member 26, then orders the whole member newest first.
bool ParseAnnouncementList(const std::string& reply);
bool ParseMainForceListReply(const std::string& reply, std::vector<CString>& list);

CString BuildMemberInfoBody(const CString& mbid, const CString& timeStamp);
CString BuildAnnouncementBody(const CString& timeStamp);

// Member 26 keeps at most this many announcements; a longer list from the server is cut there.
inline constexpr std::size_t kMaxAnnouncements = 1000;
