// The JSON reply parsers of the HTTPS and TCP requests. The first byte picks the parser, the rest is the
// reply. Parsers that would answer a reply with another request (a login retry, a jump-point re-request)
// are left out: they need a server.

#include "net/AATreeList.h"
#include "net/AlertCondition.h"
#include "net/GetInfoReply.h"
#include "net/PatchFileList.h"
#include "net/QueuedRequests.h"
#include "net/UsageTimeRequests.h"
#include "net/VXP.h"
#include "net/VXPHelper.h"
#include "tests/fuzz/FuzzSupport.h"

#include <functional>
#include <vector>

namespace {

using Parser = std::function<void(const std::string&)>;

const std::vector<Parser>& Parsers() {
    static const std::vector<Parser> parsers = {
        [](const std::string& r) { CString code; ParseGetInfoReply(r, code); },
        [](const std::string& r) { CString code; ParseTCPGetInfoReply(r, code); },
        [](const std::string& r) { CString code; ParseFileListReply(r, code); },
        [](const std::string& r) { CString code; ParseTreeReply(r, code); },
        [](const std::string& r) { ParseMemberInfoReply(r); },
        [](const std::string& r) { CString code; ParsePublicNoticeReply(r, code); },
        [](const std::string& r) { ParseAnnouncementList(r); },
        [](const std::string& r) { std::vector<CString> list; ParseMainForceListReply(r, list); },
        [](const std::string& r) { ParseUseTimeReply(r); },
        [](const std::string& r) { CString code; ParseHeartbeatReply(r, code); },
        [](const std::string& r) { CString error; ParseSendOtpReply(r, error); },
        [](const std::string& r) { CString error; ParseOtpLoginReply(r, error); },
        [](const std::string& r) { CString ktime, kid, message; ParseConfirmLoginReply(r, ktime, kid, message); },
        [](const std::string& r) { UrlDecodeDisclaimer(r); },
        [](const std::string& r) {
            rapidjson::Document document;
            document.Parse(r.c_str(), r.size());
            if (document.HasParseError())
                return;
            VXP::AlertCondition record;
            CString code;
            ParseAlertCondition(record, document, code);
        },
    };
    return parsers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t which = input.Byte() % Parsers().size();
    Parsers()[which](std::string(input.Rest()));
    // The parsers fill the process's records; each input starts from empty ones.
    VXP::GetVXPInfo() = VXP::_VXP{};
    VXP::GetPatchFileList() = VXP::PatchFileList{};
    VXP::GetAATreeList() = VXP::AATreeList{};
    return 0;
}
