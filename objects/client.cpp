/*
 * Runs the client thread's loop of finding the server by UDP discovery, connecting over TCP and
 * reading one line per pass. It also offers main-thread and any-thread entry points that pass
 * configuration in under configMutex and send lines under sendMutex. Each received line is opened
 * under the hall key if one is set, reported as status and handed to HandleLine. Statement text
 * and status reports reach the tree and the callback through the dispatcher. statusMutex keeps
 * that queuing from racing the destructor's cancellation. With a key, AnswerChallenge creates the
 * seal that SendLine and OpenLine require from then on.
 */
#include "objects/client.h"

#include <chrono>
#include <ctime>
#include <random>
#include <sstream>

#include "componentclasses/encryption.h"
#include "objects/hall_protocol.h"
#include "objects/udp_broadcaster.h"
#include "platform/dispatcher.h"
#include "platform/tcp_client.h"
#include "platform/tick.h"

namespace {

// Pause after a failed discovery or connect before Execute tries again.
constexpr std::uint32_t kRetryMs = 5000;
// Pause after a broken read before the loop reconnects.
constexpr std::uint32_t kAfterReadErrorMs = 100;
// Sleep per loop pass while inactive, so the thread does not spin between Disconnect and the next
// Login.
constexpr std::uint32_t kIdleMs = 500;
// Marks host, port and server spec as not yet known, which forces discovery on the first pass.
constexpr const char* kUnknown = "UNKNOWN";

// A count of digits with an optional sign; false for anything else or overflow.
bool ParseCount(const std::string& text, long long& value) {
    std::size_t i = 0;
    bool negative = false;
    // At most one leading sign is taken; for "-12" negative is set and the digits start at index
    // 1.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Empty text, or a bare sign, has no digits and fails.
    if (i == text.size()) return false;
    long long n = 0;
    for (; i < text.size(); ++i) {
        // The bound is checked before each multiply: above 2^40 no further digit is taken, so n *
        // 10 + 9 stays far below the long long limit.
        if (text[i] < '0' || text[i] > '9' || n > (1LL << 40)) return false;
        n = n * 10 + (text[i] - '0');
    }
    value = negative ? -n : n;
    return true;
}

int PortNumber(const std::string& text) {
    long long n = 0;
    // Returns 0 for anything outside 1..65535, for example "UNKNOWN" or "70000".
    return ParseCount(text, n) && n > 0 && n <= 65535 ? static_cast<int>(n) : 0;
}

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // 32 bytes hold the 19 characters of "%Y-%m-%d %H:%M:%S" and the terminating NUL.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

std::string NewClientId() {
    // Seeded with the time and the system's entropy, so two clients started in
    // the same second still differ.
    std::random_device entropy;
    std::minstd_rand random(static_cast<std::uint32_t>(std::time(nullptr)) ^ entropy());
    std::string id;
    for (int i = 0; i < 10; ++i) {
        // Picks the class of each character: 0 gives a digit (1 in 5), 1 or 2 a lower-case letter
        // (2 in 5), and 3 or 4 an upper-case letter (2 in 5).
        switch (random() % 5) {
        case 0:
            id += static_cast<char>('0' + random() % 9);
            break;
        case 1:
        case 2:
            id += static_cast<char>('a' + random() % 26);
            break;
        default:
            id += static_cast<char>('A' + random() % 26);
            break;
        }
    }
    return id;
}

// The log file is truncated on open. Without a dispatcher the platform's main dispatcher is used;
// it is held by reference.
TAEOS_Client::TAEOS_Client(int port_, StatusCallback onStatus_, TAE_Callback onChange_, void* onChangeData_,
                           platform::MainThreadDispatcher* dispatcher_, const std::string& logPath)
    : clientId(NewClientId()), port(port_), tcp(std::make_unique<platform::TcpClient>()),
      onStatus(std::move(onStatus_)), discovery(std::make_unique<TAEOS_UDPBroadcaster>(port_)), onChange(onChange_),
      onChangeData(onChangeData_), log(logPath, std::ios::out | std::ios::trunc | std::ios::binary),
      dispatcher(dispatcher_ ? *dispatcher_ : platform::MainDispatcher()) {
    Log("Opening ZUVA client log file!!");
}

TAEOS_Client::~TAEOS_Client() {
    // Marks the thread as terminating, so SetStatus and HandOver stop queuing work for the main
    // thread.
    Terminate();
    // Wakes a discovery in progress, and Abort below wakes a blocked connect or read, so the
    // thread can reach its termination check.
    discovery->Interrupt();
    tcp->Abort();
    {
        // Whoever is past the terminating check has queued by now.
        std::lock_guard lock(statusMutex);
    }
    // Drops the work queued for this client. The main thread runs this destructor, so queued
    // hand-overs could not run while it waits for the thread.
    dispatcher.Cancel(this);
    TerminateAndWait();
    // A second cancel catches anything posted between the first one and the thread's exit.
    dispatcher.Cancel(this);
    tcp->Close();
    // The tree is deleted only when Login created it; an attached tree stays the caller's.
    if (ownsRoot) delete root;
    root = nullptr;
    Log("Closing ZUVA client log file!!");
}

void TAEOS_Client::AttachRoot(TAE_Root* tree) {
    // Attaching the current tree again does nothing; without this check an owned tree would be
    // deleted and then kept as root.
    if (tree == root) return;
    if (ownsRoot) delete root;
    ownsRoot = false;
    root = tree;
}

void TAEOS_Client::SetServer(const std::string& text) {
    std::lock_guard lock(configMutex);
    serverSpec = text;
}

void TAEOS_Client::Login(const std::string& user_, const std::string& password_, const std::string& afterLoginText_) {
    {
        std::lock_guard lock(configMutex);
        user = user_;
        password = password_;
        afterLoginText = afterLoginText_;
    }
    // Setting active lets Execute leave its idle sleep and start finding the server.
    active = true;
    // Without an attached tree the client makes its own tree and owns it.
    if (!root) {
        root = new TAE_Root();
        ownsRoot = true;
    }
    if (onChange) root->AddHandler(onChange, onChangeData);
    // Starts the thread, which is suspended until the first Login.
    Resume();
    if (tcp->IsConnected()) tcp->Shutdown();  // the thread reconnects and logs in anew
}

void TAEOS_Client::SetHallKey(std::optional<std::string> key) {
    std::lock_guard lock(configMutex);
    hallKey = std::move(key);
}

void TAEOS_Client::Disconnect() {
    // active is cleared before the shutdown, so Execute neither reports 404 nor reconnects.
    active = false;
    if (tcp->IsConnected()) {
        SetStatus("405 DISCONNECTING (requested)");
        tcp->Shutdown();
    }
}

bool TAEOS_Client::IsConnected() const { return tcp->IsConnected(); }

void TAEOS_Client::SendStatements(const std::string& text) {
    if (!tcp->IsConnected()) return;
    // Each piece ending in ";\r\n" goes out as its own 320 line without the terminator:
    // "a.x=1;\r\nb;\r\n" sends "320 OBJECTUPDATE a.x=1" and then "320 OBJECTUPDATE b". A trailing
    // piece without a terminator is sent too.
    static const std::string terminator = ";\r\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(terminator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) SendLine(hallprotocol::kObjectUpdate + text.substr(start, end - start));
        start = end + terminator.size();
    }
}

void TAEOS_Client::SendObject(TAE_Object* object) {
    if (object && tcp->IsConnected()) SendStatements(object->WriteStatements(true));
}

void TAEOS_Client::SendLine(const std::string& text) {
    // The CRLF form is enciphered on an unkeyed link and also logged; the sealed form seals the
    // bare text and ends with "\n".
    const std::string line = text + "\r\n";
    std::string cipher;
    {
        // Lines leave in the order of their seals' counters.
        std::lock_guard lock(sendMutex);
        if (connectionKey) {
            if (!seal) return;  // nothing goes out in the open on a keyed link
            cipher = seal->Seal(text) + "\n";
        } else {
            cipher = encryption::EncipherText(encryption::kCycles, line, encryption::BuiltInKey());
        }
        // The connection is checked again under sendMutex, since the reading thread may have
        // closed it.
        if (!tcp->IsConnected()) return;
        // No-delay makes each line go out at once rather than waiting to be coalesced.
        tcp->SetNoDelay(true);
        if (!tcp->WriteAll(cipher.data(), cipher.size()))
            return;  // WriteAll shut the connection down; the reading thread notices
    }
    // A sent line also becomes the status line.
    SetStatus(text);
    Log(">> " + line + " --> Encrypted: " + std::string(cipher.c_str()));
}

void TAEOS_Client::SetStatus(const std::string& text) {
    std::unique_lock lock(statusMutex);
    // Repeats of the same text are not reported again. lastStatus is updated even while
    // terminating.
    if (text == lastStatus) return;
    lastStatus = text;
    if (Terminated() || !onStatus) return;
    auto report = [this, text] {
        if (modelLock) {
            std::lock_guard model(*modelLock);
            onStatus(text);
        } else {
            onStatus(text);
        }
    };
    // On the main thread the report runs directly. On the client thread it is queued while
    // statusMutex is held, so the destructor's empty lock orders it before Cancel, and then waited
    // for unlocked. From any other thread it is only posted.
    if (dispatcher.IsMainThread()) {
        lock.unlock();
        report();
    } else if (threadId.load() == std::this_thread::get_id()) {
        auto ticket = dispatcher.Queue(report, this);
        lock.unlock();
        dispatcher.Wait(ticket);
    } else {
        dispatcher.Post(report, this);  // the sender may hold the event lock
    }
}

bool TAEOS_Client::HandOver(std::function<void()> task) {
    // On the main thread the task runs at once and counts as done.
    if (dispatcher.IsMainThread()) {
        task();
        return true;
    }
    std::unique_lock lock(statusMutex);
    // Once terminating nothing is queued and the task is reported as not run.
    if (Terminated()) return false;
    auto ticket = dispatcher.Queue(std::move(task), this);
    lock.unlock();
    return dispatcher.Wait(ticket);
}

void TAEOS_Client::ApplyStatements(const std::string& text) {
    // The task reads text by reference, so it relies on HandOver waiting until the task has run.
    HandOver([this, &text] {
        if (!root) return;
        pendingText = text;
        // The model lock, when set, is held around the apply, just as around status reports.
        if (modelLock) {
            std::lock_guard model(*modelLock);
            root->Apply(pendingText);
        } else {
            root->Apply(pendingText);
        }
        pendingText.clear();
    });
}

void TAEOS_Client::Log(const std::string& message) {
    std::lock_guard lock(logMutex);
    // Logging is silently skipped when the file could not be opened.
    if (!log) return;
    log << Timestamp() << " - " << message << '\n';
    // Flushing each line keeps the file complete up to the last message even if the process ends
    // abruptly.
    log.flush();
}

bool TAEOS_Client::ReadBlock(const std::string& countText) {
    long long count = 0;
    if (!ParseCount(countText, count) || count > static_cast<long long>(kMaxReceive))
        return false;  // where the block ends is unknown, so is the next line
    // A zero or negative count means an empty block; the stream is still framed.
    if (count <= 0) return true;
    std::string block;
    // Unsealed, exactly count raw bytes follow. Sealed, the opened line's length must equal count,
    // or the link is dropped.
    if (connectionKey) {
        // Sealed, a block comes as one line of its own.
        if (!tcp->ReadLine(block, kMaxReceive) || !OpenLine(block) || block.size() != static_cast<std::size_t>(count))
            return false;
    } else if (!tcp->ReadBytes(block, static_cast<std::size_t>(count))) {
        return false;
    }
    SetStatus("313 RECEIVED STREAM (" + countText + " bytes)");
    const platform::Tick start = platform::TickCount();
    SetStatus("314 PROCESSING STREAM (" + countText + " bytes)");
    ApplyStatements(block);
    const platform::Tick elapsed = platform::TickCount() - start;  // unsigned: wraps correctly
    SetStatus("315 PROCESSING DONE (" + std::to_string(elapsed) + "ms)");
    return true;
}

bool TAEOS_Client::HandleLine(const std::string& line) {
    // Leaves parser.code at 0 for a line without a three-digit code, which falls to the default
    // case.
    ParseLine(parser, line);
    Log("<< " + line);
    switch (parser.code) {
    case hallprotocol::kCodeIdentify:
        // With a key, IDENTIFY is answered by the challenge, and a failed answer breaks the link.
        if (connectionKey) return AnswerChallenge(line);
        SendLine(hallprotocol::kId + clientId);
        break;
    case hallprotocol::kCodeLoginAsked: {
        std::string text;
        {
            std::lock_guard lock(configMutex);
            // User and password are read under configMutex, since Login may change them from the
            // main thread.
            text = hallprotocol::kLogin + user + " " + password;
        }
        SendLine(text);
        break;
    }
    case hallprotocol::kCodeWelcome: {
        std::string text;
        {
            std::lock_guard lock(configMutex);
            text = afterLoginText;
        }
        if (!text.empty()) {
            SetStatus(text);
            Log(">> " + text);
        }
        break;
    }
    case hallprotocol::kCodeBlock:
        // A false result from ReadBlock breaks the link, because the next line's start is unknown.
        return ReadBlock(GetArg(parser, 0));
    case hallprotocol::kCodeServerUpdate:
        // ParseLine keeps the whole rest of an OBJECTUPDATE line as argument 0, so statements with
        // spaces arrive whole.
        ApplyStatements(GetArg(parser, 0));
        break;
    case hallprotocol::kCodeUnknown:
        SetStatus(line);
        Log("-- Error: unknown command");
        break;
    default:
        break;
    }
    return true;
}

bool TAEOS_Client::AnswerChallenge(const std::string& line) {
    std::istringstream words(line);
    std::string code, word, nonceText;
    // The nonce is the third word: for "161 IDENTIFY <hex>" code takes "161" and word takes
    // "IDENTIFY".
    words >> code >> word >> nonceText;
    const auto serverNonce = hallkey::FromHex(nonceText, hallkey::kNonceBytes);
    // No nonce, or one not decoding to kNonceBytes bytes, means the server asks for no proof, so
    // the connection is refused.
    if (!serverNonce) {
        SetStatus("406 SERVER WITHOUT THE HALL KEY - DISCONNECTING");
        Log("-- Error: the server asks for no proof of the hall key");
        return false;
    }
    const std::string clientNonce = hallkey::NewNonce();
    const std::string reply = hallprotocol::kId + clientId + " " + hallkey::ToHex(clientNonce) + " " +
                              hallkey::ToHex(hallkey::Proof(*connectionKey, *serverNonce, clientNonce)) + "\r\n";
    // sendMutex is held from the reply until the seal exists. SendLine drops lines while a key has
    // no seal, so every line that follows the reply is sealed.
    std::lock_guard lock(sendMutex);
    if (!tcp->WriteAll(reply.data(), reply.size())) return false;
    seal =
        std::make_unique<hallkey::LineSeal>(hallkey::LineSeal::Side::Client, *connectionKey, *serverNonce, clientNonce);
    Log(">> " + reply);
    return true;
}

bool TAEOS_Client::OpenLine(std::string& line) {
    // Without a key, lines pass through unchanged.
    if (!connectionKey) return true;
    if (!seal) {
        // Before the challenge is answered, it is the one line taken in the open: anyone could send the others.
        ParseLine(parser, line);
        if (parser.code == hallprotocol::kCodeIdentify) return true;
        Log("-- Error: a line in the open before the hall key's challenge: " + line.substr(0, 80));
        return false;
    }
    auto opened = seal->Open(line);
    if (!opened) {
        // The server refuses a proof in the open, as it has no seal for a client it does not trust.
        if (line.rfind("390 ", 0) == 0) SetStatus(line);
        Log("-- Error: a line that does not open under the hall key: " + line.substr(0, 80));
        return false;
    }
    // The line is replaced by its opened text for the status and for HandleLine.
    line = std::move(*opened);
    return true;
}

void TAEOS_Client::Execute() {
    // Recorded so SetStatus can tell its own thread, which waits for its reports, from other
    // senders, which only post.
    threadId = std::this_thread::get_id();
    std::string host = kUnknown;
    std::string portText = kUnknown;
    std::string lastServerSpec = kUnknown;
    int tcpPort = 0;
    const auto currentSpec = [this] {
        std::lock_guard lock(configMutex);
        return serverSpec;
    };

    while (!Terminated()) {
        // Finding the server.
        while (active && !Terminated() &&
               (host == kUnknown || portText == kUnknown || tcpPort != port || currentSpec() != lastServerSpec)) {
            SetStatus(hallprotocol::kLost);
            discovery->serverSpec = lastServerSpec = currentSpec();
            discovery->port = port;
            const std::string reply = discovery->Discover();
            if (Terminated()) break;
            ParseLine(parser, reply);
            // A HOST reply closes any old connection, so the connect step below runs for the new
            // host.
            if (parser.code == hallprotocol::kCodeHost) {
                SetStatus(reply);
                tcp->Close();
                host = GetArg(parser, 0);
                portText = GetArg(parser, 1);
                tcpPort = PortNumber(portText);
            } else {
                SleepFor(kRetryMs);
            }
        }

        // Connecting.
        if (active && !Terminated() && (!tcp->IsConnected() || tcp->Host() != host)) {
            SetStatus("101 CONNECTING TO " + host + " " + portText);
            {
                // The old connection's seal is dropped and the new key is taken together, so no
                // send seals with one connection's state on the other. configMutex nests inside
                // sendMutex here.
                std::lock_guard lock(sendMutex);
                seal.reset();
                std::lock_guard config(configMutex);
                connectionKey = hallKey;
            }
            if (!tcp->Connect(host, tcpPort, kConnectTimeoutMs)) {
                // Forgetting the host sends the next pass back to discovery.
                host = kUnknown;
                SleepFor(kRetryMs);
            } else if (!active) {
                tcp->Close();  // Disconnect came while connecting
            }
        }

        // Reading.
        if (tcp->IsConnected() && !Terminated()) {
            std::string line;
            bool broken = !tcp->ReadLine(line, kMaxReceive);
            // Empty lines are skipped without breaking the link.
            if (!broken && !line.empty()) broken = !OpenLine(line);
            if (!broken && !line.empty()) {
                SetStatus(line);
                broken = !HandleLine(line);
            }
            if (broken && !Terminated()) {
                // After a requested Disconnect the 405 status already said it.
                if (active) SetStatus("404 ERROR - DISCONNECTING");
                tcp->Close();
                SleepFor(kAfterReadErrorMs);
            }
        }

        // Paces the loop while inactive, since the steps above then do nothing.
        if (!active) SleepFor(kIdleMs);
    }
}
