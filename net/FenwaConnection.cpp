#include "net/FenwaConnection.h"

#include <ctime>
#include <memory>
#include <mutex>

#include <boost/locale/encoding.hpp>
#include <rapidjson/document.h>

#include "app/Log_File.h"
#include "app/StringUtil.h"
#include "net/CheckConnect.h"
#include "net/RequestIdentity.h"
#include "net/VXP.h"
#include "net/VXPCrypto.h"
#include "net/VXPSocketManager.h"
#include "net/tcpClient.h"
#include "platform/base/CodePage.h"

namespace {

// Never destroyed: requests on timer threads may still use the connection as the process exits.
struct FenwaClient {
    // Recursive: a request function may close the client from inside its own exchange.
    std::recursive_mutex lock;
    std::unique_ptr<tcpClient> client;
    // The connected socket's local address, kept apart under a short lock: requests read it while an
    // exchange holds the connection's lock for up to its receive time-out.
    std::mutex addressLock;
    CString localAddress;
    // The server being connected to, under the connection's lock.
    VXP::_ip_port currentServer;
};
FenwaClient& Fenwa() {
    static auto* held = new FenwaClient;
    return *held;
}

void PublishLocalAddress(const CString& address) {
    std::lock_guard<std::mutex> guard(Fenwa().addressLock);
    Fenwa().localAddress = address;
}
int g_nextIndex = 0;

std::string Ansi(const CString& text) {
    return platform::ToNarrow(text, CP_ACP).Str();
}

// The reply's string "code", converted from UTF-8; empty when there is none.
CString ReplyCode(const std::string& reply) {
    rapidjson::Document document;
    document.Parse(reply.c_str(), reply.size());
    if (document.HasParseError() || !document.IsObject())
        return {};
    const auto code = document.FindMember("code");
    if (code == document.MemberEnd() || !code->value.IsString())
        return {};
    return platform::FromUtf8(std::string_view(code->value.GetString(), code->value.GetStringLength()));
}

void SetFenwaState(int state) {
    std::lock_guard record(checkconnect::CheckConnectLock()); // written on the timer thread, copied on the UI thread
    checkconnect::GetCheckConnectInfo().fenwaState = state;
}

void DestroyClient() {
    if (Fenwa().client) {
        Fenwa().client->connected = 0;
        if (Fenwa().client->socket)
            Fenwa().client->socket->Close();
        Fenwa().client->Release();
        Fenwa().client.reset();
    }
    PublishLocalAddress(CString());
    SetFenwaState(0);
}

bool ClientConnected() {
    return Fenwa().client && Fenwa().client->connected;
}

TCPIdentity AnsiIdentity(const CString& hid) {
    const RequestIdentity& identity = GetRequestIdentity();
    return {Ansi(identity.productId),
            Ansi(identity.applicationKey),
            Ansi(identity.applicationVersion),
            Ansi(identity.platform),
            Ansi(hid),
            Ansi(identity.osText)};
}

// Sends a frame and reads the reply: 0 or the transport's result code. A failed exchange ends the
// connection: a late reply, or bytes left unread after a bad header, would otherwise be read as the answer
// to the next request. The next attempt makes a new client.
int Transfer(const TCPOperation& operation, std::uint8_t encoding, const std::string& body, std::string& reply) {
    const TCPRequestHeader header{operation.requestId, 0, encoding, operation.api, operation.version, 0};
    int result = Fenwa().client->Send(header, body);
    if (result == TCP_SUCCESS)
        result = Fenwa().client->Receive(reply);
    if (result != TCP_SUCCESS) {
        reply.clear();
        DestroyClient();
    }
    return result;
}

bool ExchangeUtf8Locked(const TCPOperation& operation, const std::string& utf8, std::string& reply) {
    reply.clear();
    if (!ClientConnected())
        return false;
    std::string cipher;
    if (VXPCrypto::Instance().Encrypt(cipher, Fenwa().client->sessionKey.data(), Fenwa().client->sessionKey.size(),
                                      utf8.data(), utf8.size()) != VXPCrypto::kOk)
        return false;
    return Transfer(operation, TCP_ENCODING_AES, cipher, reply) == TCP_SUCCESS;
}

bool ExchangeLocked(const TCPOperation& operation, const CString& body, std::string& reply) {
    return ExchangeUtf8Locked(operation, FenwaBodyBytes(body), reply);
}

} // namespace

CString FormFenwaHardwareId() {
    // The shared identity is read on the UI thread meanwhile: the dashless form is a copy.
    return GetRequestIdentity().FenwaHardwareId();
}

bool CreateFenwaClient() {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    DestroyClient();
    Fenwa().client = std::make_unique<tcpClient>();
    if (!Fenwa().client->Init(UsePlainManagerSockets())) {
        Fenwa().client.reset();
        return false;
    }
    Fenwa().client->socket->SetOption(reinterpret_cast<std::uintptr_t>(&VXP::GetVXPInfo().fenwaClientNames));
    return true;
}

bool ConnectFenwa() {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    if (!Fenwa().client && !CreateFenwaClient())
        return false;
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    if (vxp.fenwaServers.empty())
        return false;
    // The list may have been replaced by a newer server directory.
    if (g_nextIndex >= static_cast<int>(vxp.fenwaServers.size()))
        g_nextIndex = 0;
    Fenwa().currentServer = vxp.fenwaServers[static_cast<std::size_t>(g_nextIndex)];

    CString line;
    line.Format(L"Connecting Fenwa IP:%s Port:%d", MaskAddressForLog(Fenwa().currentServer.host).GetString(),
                Fenwa().currentServer.port);
    WriteLog(line, L'M');
    if (Fenwa().client->socket && Fenwa().client->Connect(Fenwa().currentServer.host, Fenwa().currentServer.port)) {
        vxp.connectedFenwaServer = g_nextIndex;
        g_nextIndex = 0;
        PublishLocalAddress(platform::FromUtf8(Fenwa().client->socket->LocalAddress()));
        SetFenwaState(1);
        line.Format(L"Fenwa Connected!! IP:%s Port:%d", MaskAddressForLog(Fenwa().currentServer.host).GetString(),
                    Fenwa().currentServer.port);
        WriteLog(line, L'M');
        return true;
    }
    ++g_nextIndex;
    SetFenwaState(0);
    return false;
}

bool FenwaExchangeKey(CString& code, CString& error) {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    const RequestIdentity& identity = GetRequestIdentity();
    const std::string times = KeyExchangeTimeStamp();
    std::string key;
    const int made =
        VXPCrypto::Instance().MakeSessionKey(key, Ansi(identity.productId), Ansi(identity.applicationVersion),
                                             Ansi(identity.osText), times, Ansi(identity.applicationKey));
    if (made == TCP_SUCCESS && Fenwa().client)
        Fenwa().client->sessionKey = key;
    if (!ClientConnected())
        return false;
    if (made != TCP_SUCCESS) {
        error = L"6";
        return false;
    }
    const std::string body = BuildKeyExchangeBody(AnsiIdentity(FormFenwaHardwareId()), times);
    std::string reply;
    const int result = Transfer(TCPOp::FenwaKeyExchange, TCP_ENCODING_PLAIN, body, reply);
    if (result != TCP_SUCCESS) {
        error.Format(L"%d", result);
        return false;
    }
    const CString replyCode = ReplyCode(reply);
    if (!replyCode.IsEmpty())
        code = replyCode;
    return replyCode == L"00000";
}

bool FenwaHeartbeat() {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    if (ClientConnected()) {
        const CString hid = FormFenwaHardwareId();
        SetFenwaState(1);
        const std::string body = BuildHeartbeatBody(AnsiIdentity(hid));
        std::string reply;
        if (ExchangeLocked(TCPOp::FenwaHeartbeat, platform::ToWide(body, CP_ACP), reply) &&
            ReplyCode(reply) == L"00000")
            return true;
        WriteLog(L"Fenwa Disconnected!", L'M');
    }
    DestroyClient();
    return false;
}

bool FenwaExchange(const TCPOperation& operation, const CString& body, std::string& reply) {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    return ExchangeLocked(operation, body, reply);
}

bool FenwaExchangeUtf8(const TCPOperation& operation, const std::string& utf8Body, std::string& reply) {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    return ExchangeUtf8Locked(operation, utf8Body, reply);
}

std::string FenwaBodyBytes(const CString& body) {
    // The program's users write Big5 text; it reaches the server as UTF-8.
    return boost::locale::conv::between(Ansi(body), "UTF-8", "BIG5");
}

bool IsFenwaConnected() {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    return ClientConnected();
}

CString FenwaLocalAddress() {
    std::lock_guard<std::mutex> guard(Fenwa().addressLock);
    return Fenwa().localAddress;
}

void CloseFenwaClient() {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    DestroyClient();
}

int FenwaNextIndex() {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    return g_nextIndex;
}

void ResetFenwaNextIndex() {
    std::lock_guard<std::recursive_mutex> guard(Fenwa().lock);
    g_nextIndex = 0;
}
