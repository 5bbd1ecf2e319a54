// testserver: the application server for the tests and for scripts/run. See --help.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include "tools/testserver/AnswerBook.h"
#include "tools/testserver/Certificates.h"
#include "tools/testserver/CrlService.h"
#include "tools/testserver/FaultBook.h"
#include "tools/testserver/HttpsService.h"
#include "tools/testserver/Revocation.h"
#include "tools/testserver/TcpService.h"

namespace asio = boost::asio;
using namespace testserver;

namespace {

// A raw string, so the ${...} names and quotes in it are printed as they stand. ParseOptions sends
// it to standard output for --help and to standard error after some bad options, so a program
// reading the listener lines doesn't meet it there. It is written by hand: a new option in
// ParseOptions or a new order in ControlLoop needs its line here too.
constexpr const char* kUsage = R"(usage: testserver [options]

Serves the application server's TCP message connections on loopback, for tests and scripts/run.

  --tcp MODE:PORT[:tls]  listen on 127.0.0.1:PORT; MODE is "queued" or "fenwa"; PORT 0 picks a
                         free port; ":tls" serves TLS. May be given several times.
  --https PORT           serve the HTTPS API and the downloads on 127.0.0.1:PORT (0 picks a free
                         port)
  --data DIR             data folder with the answers, "tcp/<api>-<version>.json" or
                         "tcp/<api>.json", "https/<route>.json" ("https/getInfo.json"), and the
                         downloads under "files/" (default: the source tree's data folder).
                         Answers may name ${now}, ${https} (the HTTPS base URL), ${queued},
                         ${fenwa} (host:port, the TLS listener when there is one) and
                         ${queued_plain}, ${queued_tls}, ${fenwa_plain}, ${fenwa_tls}.
  --protocol-update FILE answer as the protocol has it where the data folder has no answer file:
                         the server directories announce an enforced update ("enforce":"Y") to
                         "/FILE", joined by the client to the CDN base ${https}/files, and the file
                         lists name each file under "files/patch/" with its version only (no size,
                         no digest)
  --cert-dir DIR         folder of the test certificate authority, "ca.pem" and "ca.key"; made
                         when missing (default: ./testserver-ca). Clients trust it with
                         SSL_CERT_FILE=DIR/ca.pem.
  --cert-name NAME       a host name or address of the server certificate; may be given several
                         times (default: localhost and 127.0.0.1)
  --crl PORT|none        serve the authority's CRL over plain HTTP on 127.0.0.1:PORT (0, the
                         default, picks a free port) and name it in the server certificate as its
                         CRL distribution point; "none": no distribution point
  --revoked              list the server certificate as revoked from the start (CRL and staples)
  --present-authority    present the authority's certificate after the server's in each handshake, as
                         a server presents the issuers of its chain
  --revocation-validity SECONDS
                         each CRL and staple holds SECONDS from when it is made (its next
                         update; default 3600)
  --https-close          answer each HTTPS request with "Connection: close" and close the
                         connection (with a TLS close_notify), so that every request connects anew
                         and resumes its TLS session (TLS 1.3 tickets, TLS 1.2 tickets or ids)
  --tls-version V        the one TLS version to offer: 1.1, 1.2 or 1.3 (default: 1.2 and 1.3)
  --key-separator C      the character joining the session key's identity values (default "|")
  --fault ORDER          a fault order, as on the control input (may be given several times)
  --sms-inbox FILE       check SMS codes: each code sent (8 random digits) is appended to FILE as
                         "MOBILE CODE", and the code sign-in accepts only the last code sent to
                         that number, once
  --device-trial         refuse the device confirmation with code 90085 and the trial key
                         (kid "KID7F3A", ktime "20261201093417"); the trial sign-in must answer it
  --member ACCOUNT:PASSWORD
                         check the password sign-in: only ACCOUNT signs in, and only with PASSWORD
                         (sent as the base64 of its SHA-512 digest)
  --control-stdin        take orders from standard input, one a line; exit when it ends
  --help                 this text

Standard output names each listener ("tcp MODE plain|tls 127.0.0.1:PORT", "https 127.0.0.1:PORT",
"crl 127.0.0.1:PORT"), the CA file ("ca PATH") and then "ready". TLS handshakes that ask for a
stapled OCSP response get one, signed by the authority. Orders, each answered with one line ("ok", "error ...", or
the stats):
  fault KIND [VALUE] [api=N] [path=PREFIX] [times=N]   misbehave on the next matching requests:
      close-after N   answer N more requests, then close instead of answering
      stall MS        wait MS milliseconds before answering
      bad-magic       answer with a header starting 88 02 52 53
      oversized [N]   announce a body of N bytes (default 2147483632) and send none
      bad-body        answer with a body that does not decrypt
      truncate        send half the body and close
      error CODE      answer {"code":CODE,"message":"fault order"}
      encoding N      answer with encoding byte N and the body in the clear
      http-status CODE     answer an HTTPS request with that status and a JSON body
      http-stall MS        wait MS milliseconds before answering an HTTPS request
      http-truncate        announce the whole HTTPS body, send half of it and close
      http-stall-body MS   announce the whole HTTPS body, send half of it, wait MS milliseconds, close
      http-redirect [URL]  answer 302 to URL (default: the same target plus "redirected=1")
      http-close           close the HTTPS connection without answering
      http-hold            keep the HTTPS answer back until the order "release"
      tls-no-staple        staple nothing into a handshake that asks for a staple
      tls-bad-staple       staple a response whose signature does not verify
      tls-stale-staple     staple a response whose next update has passed
      tls-server-staple    staple a response signed with the server certificate's own key
      tls-responder-staple staple a response signed by a responder the authority delegated to
      tls-other-staple     staple a good response about another certificate of the authority
      hello-stall MS       hold the whole server MS milliseconds before it answers a TLS client
                           hello (resumed or not)
      crl-close            close a CRL connection without answering
      crl-other-scope      answer a CRL whose issuing distribution point is another address
  revoke                                 list the server certificate as revoked from now on
  held                                   how many HTTPS answers "http-hold" keeps back ("held N")
  release                                let every answer kept back by "http-hold" go
  clear                                  drop every fault order
  stats                                  connections, open, keyed, requests, refused (TCP),
                                         https (requests) and resumed (TLS handshakes
                                         that resumed a session) when serving HTTPS, and crl
                                         (requests) when serving the CRL
  quit                                   stop the server
)";

// One parsed --tcp value. The mode, port and tls flag are checked in ParseListener, so main can
// use them without further tests.
struct Listener {
    ConnectionMode mode;
    // The port asked for, not necessarily the one served: with 0 the real one is known only from
    // what TcpService::Listen returns.
    std::uint16_t port;
    bool tls;
};

// The command line after parsing, with the defaults as initial values. ParseOptions fills it once
// and main reads it while setting up, before io.run().
struct Options {
    // Kept in command-line order, which matters when two listeners are of the same kind: the first
    // one gives the answer variable its address.
    std::vector<Listener> listeners;
    // Unset means no HTTPS at all, while 0 means HTTPS on a free port, so the two must not be
    // merged into one value.
    std::optional<std::uint16_t> httpsPort;
    std::filesystem::path data{QX_TESTSERVER_DATA_DIR};
    std::filesystem::path certDir{"testserver-ca"};
    std::vector<std::string> certNames;
    // Empty stands for the default range, TLS 1.2 to 1.3; otherwise exactly "1.1", "1.2" or "1.3",
    // as ParseOptions lets nothing else through.
    std::string tlsVersion;
    char keySeparator{'|'};
    std::vector<std::string> faults;
    bool controlStdin{false};
    // Takes effect only when something is served over TLS; with plain TCP listeners alone main
    // makes no CRL service, whatever this says.
    bool crl{true};
    std::uint16_t crlPort{0};
    bool revoked{false};
    bool presentAuthority{false};
    long revocationValidity{3600};
    bool httpsClose{false};
    std::optional<std::filesystem::path> smsInbox;
    bool deviceTrial{false};
    // Holds a colon that is not the first character, as ParseOptions checks, so main can split it
    // without testing again.
    std::optional<std::string> member; // "ACCOUNT:PASSWORD"
    // Empty means the option was not given; ParseOptions refuses an empty value, so the two cases
    // cannot be confused.
    std::string protocolProgram;        // --protocol-update
};

// Held by Say for one whole line, so that lines from different threads cannot mix.
std::mutex g_outputLock;

// std::endl flushes after each line. Without that, a program reading through a pipe could wait for
// "ready" or for an answer still sitting in the buffer.
void Say(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_outputLock);
    std::cout << line << std::endl;
}

// Splits at the colons and checks each part; any bad part gives nothing. "fenwa:8443:tls" becomes
// the parts "fenwa", "8443" and "tls", so Fenwa mode on port 8443 with TLS; "queued:0" has two
// parts, so a plain listener on a free port.
std::optional<Listener> ParseListener(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');)
        parts.push_back(part);
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    Listener listener{};
    if (parts[0] == "queued")
        listener.mode = ConnectionMode::Queued;
    else if (parts[0] == "fenwa")
        listener.mode = ConnectionMode::Fenwa;
    else
        return std::nullopt;
    try {
        const unsigned long port = std::stoul(parts[1]);
        // Checked before the cast, which would otherwise cut 70000 down to 4464. A negative text
        // such as "-1" wraps to a huge value in stoul and is caught here as well.
        if (port > 65535)
            return std::nullopt;
        listener.port = static_cast<std::uint16_t>(port);
    } catch (const std::exception&) {
        // stoul throws for a text without a leading number and for one too large for unsigned
        // long; both count as a bad listener.
        return std::nullopt;
    }
    if (parts.size() == 3 && parts[2] != "tls")
        return std::nullopt;
    // The check above leaves "tls" as the only possible third part, so the count alone decides.
    listener.tls = parts.size() == 3;
    return listener;
}

// A whole number of seconds, 1 to a year.
bool ParseRevocationValidity(const std::string& text, long& seconds) {
    try {
        std::size_t used = 0;
        const long value = std::stol(text, &used);
        // `used` is how many characters stol read, so trailing text is refused: "60s" reads 2 of
        // 3. The upper limit is 366 days, 31622400 seconds. `seconds` is written only after these
        // checks, so a refused text leaves the caller's value as it was.
        if (used != text.size() || value < 1 || value > 366L * 24 * 3600)
            return false;
        seconds = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Nothing when the program should end (help shown or a bad option, with `exitCode` set).
std::optional<Options> ParseOptions(int argc, char** argv, int& exitCode) {
    // Options without a value are handled first and go on to the next argument; all others then
    // take the following argument as their value. Where a single-value option is repeated, the
    // last one counts, while --tcp, --cert-name and --fault add up.
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves the loop's own `i` forward, so the value is not read again as an option. It takes
        // whatever follows, even a text starting with "--": "--data --revoked" names a folder
        // called "--revoked".
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> value;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            exitCode = 0;
            return std::nullopt;
        } else if (arg == "--control-stdin") {
            options.controlStdin = true;
            continue;
        } else if (arg == "--revoked") {
            options.revoked = true;
            continue;
        } else if (arg == "--present-authority") {
            options.presentAuthority = true;
            continue;
        } else if (arg == "--device-trial") {
            options.deviceTrial = true;
            continue;
        } else if (arg == "--https-close") {
            options.httpsClose = true;
            continue;
        }
        value = next();
        if (!value) {
            std::cerr << "testserver: " << arg << " needs a value\n" << kUsage;
            exitCode = 2;
            return std::nullopt;
        }
        if (arg == "--tcp") {
            std::optional<Listener> listener = ParseListener(*value);
            if (!listener) {
                std::cerr << "testserver: bad --tcp " << *value << "\n";
                exitCode = 2;
                return std::nullopt;
            }
            options.listeners.push_back(*listener);
        } else if (arg == "--https") {
            try {
                const unsigned long port = std::stoul(*value);
                // Thrown to share the catch below with stoul's own failures, so a port out of
                // range and a text that is no number give the same message and exit code 2.
                if (port > 65535)
                    throw std::out_of_range("port");
                options.httpsPort = static_cast<std::uint16_t>(port);
            } catch (const std::exception&) {
                std::cerr << "testserver: bad --https " << *value << "\n";
                exitCode = 2;
                return std::nullopt;
            }
        } else if (arg == "--data") {
            options.data = *value;
        } else if (arg == "--protocol-update" && !value->empty() && value->front() != '/') {
            options.protocolProgram = *value;
        } else if (arg == "--cert-dir") {
            options.certDir = *value;
        } else if (arg == "--crl") {
            if (*value == "none") {
                options.crl = false;
                // "none" must not reach the number parsing below, which would refuse it.
                continue;
            }
            try {
                const unsigned long port = std::stoul(*value);
                if (port > 65535)
                    throw std::out_of_range("port");
                options.crlPort = static_cast<std::uint16_t>(port);
            } catch (const std::exception&) {
                std::cerr << "testserver: bad --crl " << *value << "\n";
                exitCode = 2;
                return std::nullopt;
            }
        } else if (arg == "--revocation-validity") {
            if (!ParseRevocationValidity(*value, options.revocationValidity)) {
                std::cerr << "testserver: bad --revocation-validity " << *value << "\n";
                exitCode = 2;
                return std::nullopt;
            }
        } else if (arg == "--cert-name") {
            options.certNames.push_back(*value);
        } else if (arg == "--tls-version" && (*value == "1.1" || *value == "1.2" || *value == "1.3")) {
            options.tlsVersion = *value;
        } else if (arg == "--key-separator" && value->size() == 1) {
            options.keySeparator = (*value)[0];
        } else if (arg == "--fault") {
            options.faults.push_back(*value);
        } else if (arg == "--sms-inbox") {
            options.smsInbox = *value;
        } else if (arg == "--member" && value->find(':') != std::string::npos && value->front() != ':') {
            // The colon test comes first in the condition, so front() is not called on an empty
            // value. The account cannot be empty, but the password can: "anna:" is accepted.
            options.member = *value;
        } else if (arg == "--member") {
            // The value holds a password: not echoed.
            std::cerr << "testserver: bad option --member (ACCOUNT:PASSWORD expected)\n" << kUsage;
            exitCode = 2;
            return std::nullopt;
        } else {
            // Known options land here too when their value fails the condition beside their name,
            // such as --tls-version 1.4, a --key-separator of two characters or a
            // --protocol-update starting with "/".
            std::cerr << "testserver: bad option " << arg << " " << *value << "\n" << kUsage;
            exitCode = 2;
            return std::nullopt;
        }
    }
    if (options.certNames.empty())
        options.certNames = {"localhost", "127.0.0.1"};
    return options;
}

// Builds the one context shared by the TLS message listeners and the HTTPS service. The
// certificates must be loaded already. OpenSSL takes its own references to them, so the caller's
// copies stay its own to free.
std::unique_ptr<asio::ssl::context> MakeTlsContext(const Options& options, const KeyAndCertificate& server,
                                                   const KeyAndCertificate& authority) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX* native = context->native_handle();
    // The range offered when no version was named. Naming one sets both ends to it, so a client
    // that cannot speak it fails the handshake instead of settling on another.
    int low = TLS1_2_VERSION;
    int high = TLS1_3_VERSION;
    if (options.tlsVersion == "1.1") {
        low = high = TLS1_1_VERSION;
        // Old versions are allowed at security level 0 only.
        SSL_CTX_set_security_level(native, 0);
        // The cipher list carries its own security level, so level 0 is named here as well as on
        // the context.
        SSL_CTX_set_cipher_list(native, "DEFAULT@SECLEVEL=0");
    } else if (options.tlsVersion == "1.2") {
        low = high = TLS1_2_VERSION;
    } else if (options.tlsVersion == "1.3") {
        low = high = TLS1_3_VERSION;
    }
    SSL_CTX_set_min_proto_version(native, low);
    SSL_CTX_set_max_proto_version(native, high);
    // The certificate goes in before the key, because OpenSSL then checks that the key belongs to
    // it. The authority's certificate is added to the chain only for --present-authority;
    // otherwise the condition stops before that call. A failure ends the program through main's
    // catch with exit code 1.
    if (SSL_CTX_use_certificate(native, server.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(native, server.key.get()) != 1 ||
        (options.presentAuthority && SSL_CTX_add1_chain_cert(native, authority.cert.get()) != 1))
        throw std::runtime_error("cannot use the server certificate");
    return context;
}

// Shared by --fault and the "fault" order, so both take the same words. When the text does not
// parse, the book is left as it was and `error` is for the caller to report.
bool AddFault(FaultBook& faults, const std::string& words, std::string& error) {
    std::optional<FaultOrder> order = FaultBook::Parse(words, error);
    if (!order)
        return false;
    faults.Add(std::move(*order));
    return true;
}

// "release" lets every answer held by "http-hold" go; "held" says how many wait ("held N").
void HoldOrder(const std::string& command, HttpsService* https) {
    // `https` is null when --https was not given; the order still gets its one answer line, so the
    // sender does not wait in vain.
    if (!https) {
        Say("error no HTTPS served");
    } else if (command == "release") {
        https->ReleaseHeld();
        Say("ok");
    } else {
        // ControlLoop passes on just "release" and "held", so this branch is "held".
        Say("held " + std::to_string(https->Held()));
    }
}

// Runs on its own thread beside io.run() and acts directly on the objects that the connections
// use. The pointers are null for services not started, and each order that needs one checks it.
// Leaving the loop, by "quit" or by the end of the input, stops the server.
void ControlLoop(asio::io_context& io, FaultBook& faults, const TcpService& tcp, HttpsService* https,
                 Revocation* revocation, const CrlService* crl) {
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string rest;
        // Keeps the rest of the line unsplit, with its leading space: "fault stall 200 times=2"
        // gives the command "fault" and the rest " stall 200 times=2" for FaultBook::Parse.
        std::getline(words, rest);
        // Blank lines are passed over without an answer, so a sender must not count on one for
        // them.
        if (command.empty())
            continue;
        if (command == "fault") {
            std::string error;
            // The condition is evaluated in full before either text is chosen, so `error` is
            // already filled in when the error answer is put together.
            Say(AddFault(faults, rest, error) ? "ok" : "error " + error);
        } else if (command == "revoke") {
            if (revocation)
                revocation->Revoke();
            Say(revocation ? "ok" : "error no TLS served");
        } else if (command == "release" || command == "held") {
            HoldOrder(command, https);
        } else if (command == "clear") {
            faults.Clear();
            Say("ok");
        } else if (command == "stats") {
            // The TCP counters are atomic, so they can be read here while connections change them.
            // Each is read on its own, so the numbers on one line need not belong to the same
            // instant.
            const TcpStats& s = tcp.Stats();
            Say("stats connections=" + std::to_string(s.connections) + " open=" + std::to_string(s.open) +
                " keyed=" + std::to_string(s.keyed) + " requests=" + std::to_string(s.requests) +
                " refused=" + std::to_string(s.refused) +
                (https ? " https=" + std::to_string(https->Requests()) + " resumed=" + std::to_string(https->Resumed()) +
                                 " proxy-authorized=" + std::to_string(https->ProxyAuthorized())
                       : std::string()) +
                (crl ? " crl=" + std::to_string(crl->Requests()) : std::string()));
        } else if (command == "quit") {
            // Answered before the loop ends: once io.stop() lets run() return, main ends the
            // process at once and a later line could be lost.
            Say("ok");
            break;
        } else {
            Say("error unknown order " + command);
        }
    }
    // io_context::stop may be called from another thread; it makes io.run() in main return without
    // waiting for open connections to finish.
    io.stop();
}

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    std::optional<Options> options = ParseOptions(argc, argv, exitCode);
    if (!options)
        return exitCode;
    // A CRL alone does not count as something to serve, since it exists for the certificate of a
    // TLS listener.
    if (options->listeners.empty() && !options->httpsPort) {
        std::cerr << "testserver: nothing to serve (give --tcp or --https)\n" << kUsage;
        return 2;
    }
    if (options->controlStdin)
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the test that started it
    // Writing to a pipe or socket whose other end has closed then fails with an error the code can
    // handle, instead of ending the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        asio::io_context io;
        // The start-up orders are parsed before any port is bound, so a bad one ends the program
        // with code 2 before a listener line is printed.
        FaultBook faults;
        for (const std::string& order : options->faults) {
            std::string error;
            if (!AddFault(faults, order, error)) {
                std::cerr << "testserver: bad --fault " << order << ": " << error << "\n";
                return 2;
            }
        }
        AnswerBook answers(options->data);
        if (!options->protocolProgram.empty())
            answers.SetProtocolUpdate(options->protocolProgram);
        // Keeps references to `io`, `answers` and `faults`, which must therefore be declared
        // earlier and outlive it. Variables set in `answers` further down are still seen through
        // the reference.
        TcpService tcp(io, answers, faults, options->keySeparator);
        MemberDesk members;
        if (options->smsInbox)
            members.CheckSmsCodes(*options->smsInbox);
        if (options->deviceTrial)
            members.AskForTrialKey();
        if (options->member) {
            // Splits at the first colon, so a password may hold more of them: "anna:a:b" is the
            // account "anna" with the password "a:b".
            const std::size_t colon = options->member->find(':');
            members.KnowMember(options->member->substr(0, colon), options->member->substr(colon + 1));
        }
        tcp.SetMemberDesk(&members);

        std::unique_ptr<asio::ssl::context> tls;
        // HTTPS needs TLS in any case; otherwise one TLS listener is enough. With plain listeners
        // alone this stays false, and no authority, certificate or CRL is made.
        bool needsTls = options->httpsPort.has_value();
        for (const Listener& listener : options->listeners)
            needsTls = needsTls || listener.tls;
        // The lines are collected and printed together once all ports are bound, so a failure
        // halfway through does not leave a reader with half a list.
        std::vector<std::string> lines;
        // The authority and the served certificate live as long as the server: the staples and the CRL
        // are made from them while it runs.
        KeyAndCertificate authority;
        KeyAndCertificate server;
        std::unique_ptr<Revocation> revocation;
        std::unique_ptr<CrlService> crl;
        if (needsTls) {
            authority = LoadOrMakeAuthority(options->certDir);
            revocation = std::make_unique<Revocation>(authority, faults);
            std::string crlUrl;
            if (options->crl) {
                // The CRL service must listen before the server certificate is issued, because the
                // certificate carries its address and port 0 becomes a real number only on
                // binding.
                crl = std::make_unique<CrlService>(io, *revocation, faults);
                const std::string address = "127.0.0.1:" + std::to_string(crl->Listen(options->crlPort));
                crlUrl = "http://" + address + CrlService::kPath;
                lines.push_back("crl " + address);
            }
            // `crlUrl` is still empty here after "--crl none", and the certificate then gets no
            // distribution point.
            server = IssueServerCertificate(authority, options->certNames, crlUrl);
            // Revoke() takes no certificate, so the one it is to list must be handed over first.
            revocation->Serve(server, crlUrl);
            if (options->revoked)
                revocation->Revoke();
            revocation->SetValiditySeconds(options->revocationValidity);
            tls = MakeTlsContext(*options, server, authority);
            // Done before the context is given to a listener, so that the first handshake can
            // already get a staple.
            revocation->InstallStapling(tls->native_handle());
        }
        for (const Listener& listener : options->listeners) {
            // `tls` is set whenever a listener asks for it, since such a listener made needsTls
            // true above; a null pointer here means plain.
            const std::uint16_t port = tcp.Listen(listener.mode, listener.port, listener.tls ? tls.get() : nullptr);
            const std::string mode = ModeName(listener.mode);
            const std::string address = "127.0.0.1:" + std::to_string(port);
            lines.push_back("tcp " + mode + (listener.tls ? " tls " : " plain ") + address);
            const std::string kind = mode + (listener.tls ? "_tls" : "_plain");
            if (!answers.HasVariable(kind))
                answers.SetVariable(kind, address);
        }
        // A mode's plain name stands for its TLS listener when there is one. Names of listeners that do
        // not exist read as empty texts.
        for (const std::string& mode : {std::string("queued"), std::string("fenwa")}) {
            for (const std::string& kind : {mode + "_tls", mode + "_plain"}) {
                if (answers.HasVariable(kind) && !answers.HasVariable(mode))
                    answers.SetVariable(mode, answers.Fill("${" + kind + "}"));
            }
            // Must come after the loop above: an empty value set earlier would count as present
            // and keep ${queued} or ${fenwa} from getting its address.
            for (const std::string& name : {mode, mode + "_tls", mode + "_plain"}) {
                if (!answers.HasVariable(name))
                    answers.SetVariable(name, "");
            }
        }
        std::unique_ptr<HttpsService> https;
        if (options->httpsPort) {
            https = std::make_unique<HttpsService>(io, answers, faults);
            if (options->httpsClose)
                https->CloseAfterEachAnswer();
            // `tls` cannot be null here, because an HTTPS port makes needsTls true.
            const std::uint16_t port = https->Listen(*options->httpsPort, *tls);
            lines.push_back("https 127.0.0.1:" + std::to_string(port));
            // Set after listening, as the port may have been picked only then; answers that name
            // ${https} need the real one.
            answers.SetVariable("https", "https://127.0.0.1:" + std::to_string(port));
        }
        if (needsTls)
            lines.push_back("ca " + std::filesystem::absolute(options->certDir / "ca.pem").string());
        lines.push_back("ready");
        for (const std::string& line : lines)
            Say(line);

        // The wait runs as an ordinary handler inside io.run(), not in signal context, so calling
        // stop() there is allowed. While pending, it also counts as work and keeps run() from
        // returning when nothing else is waiting.
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
        std::thread control;
        // Started last, when every service it may be given exists and the start-up lines are out,
        // so no order's answer can come before "ready". It uses main's local objects by reference.
        if (options->controlStdin)
            control = std::thread([&] { ControlLoop(io, faults, tcp, https.get(), revocation.get(), crl.get()); });
        io.run();
        // _Exit flushes no streams and runs no destructors. The latter matters for `control`:
        // destroying a std::thread that is still joinable would call std::terminate.
        std::cout.flush();
        // The control thread may still be blocked reading its input; nothing more needs to run.
        std::_Exit(0);
    } catch (const std::exception& e) {
        // Failures while setting up, and exceptions that handlers let out of io.run(), end with
        // code 1, apart from the 2 used for bad options.
        std::cerr << "testserver: " << e.what() << "\n";
        return 1;
    }
}
