#pragma once
// The Fenwa connection: the second TCP message connection, to one of the Fenwa servers of the server
// directory. It has no thread of its own: each request sends and blocks for its reply on the caller's
// thread (bounded by the client's 10-second socket time-outs). The watchdog and reconnect tasks keep it
// up. One lock serialises every exchange and every replacement of the client, so callers on different
// threads never share the socket.

#include <mutex>
#include <string>

#include "net/TcpProtocol.h"
#include "platform/base/String.h"

class tcpClient;

// Makes a new client (plain or TLS by the VXP.ini rule of the queued connection), replacing any old one.
// True when the client and its socket exist.
bool CreateFenwaClient();
// Connects the client to the next Fenwa server of the server directory (round robin).
bool ConnectFenwa();
// The key exchange on a connected client: `code` receives the reply's "code" when it has one, `error` the
// result code in decimal when the transport or the key building failed.
bool FenwaExchangeKey(CString& code, CString& error);
// One heartbeat; on failure the client is closed and destroyed.
bool FenwaHeartbeat();

// One exchange for the request functions: the wide body goes out through the ANSI code page and BIG5 as
// UTF-8, encrypted, with the operation's fixed request id; `reply` receives the UTF-8 reply body. False
// at once when there is no connected client, and on any transport failure.
bool FenwaExchange(const TCPOperation& operation, const CString& body, std::string& reply);
// The same with a body that is already the UTF-8 bytes to send.
bool FenwaExchangeUtf8(const TCPOperation& operation, const std::string& utf8Body, std::string& reply);
// A body as the Fenwa connection sends it: through the ANSI code page, read as BIG5, into UTF-8.
std::string FenwaBodyBytes(const CString& body);

// The "hid" of the Fenwa requests: the hardware id and the machine UUID without dashes.
CString FormFenwaHardwareId();

bool IsFenwaConnected();
// The local address of the connected Fenwa socket; empty without a connection.
CString FenwaLocalAddress();
// Clears the connected flag, closes the socket and releases the client (the shutdown task).
void CloseFenwaClient();

// The index of the next Fenwa server to try.
int FenwaNextIndex();
void ResetFenwaNextIndex();
