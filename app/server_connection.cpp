/*
 * Drives the link to the hall server from the window state. Connect checks the Settings fields,
 * makes the client on first use and logs in. The client's status lines then set the connection
 * label and, after a login, send the local objects whole. OnTreeEvent decides which tree changes
 * travel to the server as statements, and ExecuteBoardCommand turns a board object's command value
 * into a request on its board.
 */
#include "app/server_connection.h"

#include <charconv>
#include <optional>
#include <utility>

#include "boards/event_lock.h"
#include "componentclasses/hall_key.h"
#include "objects/client.h"
#include "objects/statements.h"
#include "platform/dispatcher.h"

namespace app {

namespace {

constexpr const char* kDebugTabToggle = "_vorpa";
// Log levels at which client status lines are copied to the log.
constexpr int kLogClientServer = 3;
constexpr int kLogAll = 5;

// The port typed on the Settings page; none when it names no port.
std::optional<int> ParsePort(const std::string& text) {
    // The exact word "default" gives the default port. Otherwise spaces around the number are
    // skipped, so " 8080 " gives 8080, while "80a", "0" and "70000" give none.
    if (text == "default") return ServerConnection::kDefaultPort;
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(' ');
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    int port = 0;
    const auto [stop, error] = std::from_chars(begin, end, port);
    if (error != std::errc() || stop != end || port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Code of a status text from its first three characters, digits or not.
int StatusCode(const std::string& line) { return 100 * (line[0] - '0') + 10 * (line[1] - '0') + (line[2] - '0'); }

// The first tag of a board object is taken as its local board; a null one, as tested in
// OnTreeEvent, means the object has no local board here.
QVRProjects::CQVRBoard* LocalBoard(const TAE_Object* object) {
    return static_cast<QVRProjects::CQVRBoard*>(object->ptrTags[0]);
}

}  // namespace

ServerConnection::ServerConnection(WindowState& state, WindowServices& services, UserInterface& ui,
                                   platform::MainThreadDispatcher& dispatcher, std::string clientLogPath)
    : state_(state), services_(services), ui_(ui), dispatcher_(dispatcher), clientLogPath_(std::move(clientLogPath)) {}

ServerConnection::~ServerConnection() { state_.client.reset(); }

void ServerConnection::Connect() {
    // This one address value toggles the Debug tab and is cleared instead of being used to
    // connect.
    if (state_.serverAddress == kDebugTabToggle) {
        state_.debugTabVisible = !state_.debugTabVisible;
        state_.serverAddress.clear();
        return;
    }
    const std::string labelBefore = state_.connectLabel;
    state_.connectLabel = "Connecting";
    state_.connectEnabled = false;

    const std::optional<int> port = ParsePort(state_.serverPort);
    if (!port) {
        // Back to where the user was, so a corrected port can be tried.
        ui_.ShowMessage("'" + state_.serverPort + "' is not a valid port number");
        state_.connectLabel = labelBefore;
        state_.connectEnabled = true;
        return;
    }

    std::optional<std::string> hallKey;
    if (!state_.hallKeyFile.empty()) {
        std::string problem;
        // A key file is set but this build cannot use it, so the check stops before the file is
        // read.
        if (!hallkey::Available()) problem = "This build of sornrumo has no cryptography (libsodium) for a hall key";
        if (problem.empty()) hallKey = hallkey::ReadKeyFile(state_.hallKeyFile, problem);
        if (!hallKey) {
            ui_.ShowMessage(problem);
            state_.connectLabel = labelBefore;
            state_.connectEnabled = true;
            return;
        }
    }

    if (!state_.client) {
        // The client is made once and reused by later calls. It reports status through
        // OnClientStatus and uses the event lock as its model lock.
        state_.client = std::make_unique<TAEOS_Client>(
            *port, [this](const std::string& line) { OnClientStatus(line); }, nullptr, nullptr, &dispatcher_,
            clientLogPath_);
        state_.client->SetModelLock(&QVRProjects::EventLock());
        state_.client->AttachRoot(state_.root.get());
    }
    // Port, server and key are set again on each call, so edits made after the first Connect take
    // effect.
    state_.client->port = *port;
    state_.client->SetServer(state_.serverAddress);
    state_.client->SetHallKey(std::move(hallKey));
    state_.client->Login(kLoginUser, kLoginPassword, "");
    state_.disconnectEnabled = true;

    TAE_Object* merk = state_.root->FindObject(kLoginUser, true);
    merk->SetValue("client_ip", state_.serverAddress);
    merk->SetValue("client_port", state_.serverPort);
}

void ServerConnection::Disconnect() {
    if (!state_.client) return;
    state_.disconnectEnabled = false;
    state_.client->Disconnect();
    state_.connectLabel = "Disconnected (user request)";
    state_.connectEnabled = true;
}

void ServerConnection::OnClientStatus(const std::string& line) {
    if (state_.logLevel == kLogClientServer || state_.logLevel == kLogAll) services_.Log(false, "[CLIENT] " + line);
    // A line needs more than three characters, and its first three give the code. So "165 ok" sets
    // Connected and sends the login objects, any code from 400 to 499 sets Disconnected, and codes
    // not handled here leave the label as it is.
    if (line.size() <= 3) return;
    const int code = StatusCode(line);
    if (code == 165) {
        state_.connectLabel = "Connected";
        SendLoginObjects();
    } else if (code == 700) {
        state_.connectLabel = "Connecting";
    } else if (code >= 400 && code <= 499) {
        state_.connectLabel = "Disconnected";
    }
}

// After every accepted login the server gets the computer object and every
// local board object whole, since changes made while disconnected were lost.
void ServerConnection::SendLoginObjects() {
    TAEOS_Client* client = state_.client.get();
    if (!client) return;
    if (state_.root) client->SendObject(state_.root->FindObject("g" + state_.uid, false));
    if (!state_.boardInterface) return;
    for (QVRProjects::CQVRBoardProtocol* protocol : state_.boardInterface->protocols) {
        for (QVRProjects::CQVRBoard* board : *protocol) {
            TAE_Object* object = board->treeObject;
            if (!object || object->values.Count() == 0) continue;
            object->SetValue("clientid", client->clientId);
            client->SendObject(object);
        }
    }
}

void ServerConnection::OnTreeEvent(TAE_Event& event) {
    // Nested changes below rewrite the shared event record: keep what is needed.
    const TAE_Event original = event;
    const std::string statement = DescribeEvent(event, true);
    TAE_Object* object = event.object;
    TAE_KeyCollection* collection = object ? object->owner : nullptr;
    const bool isBoard = collection && collection == state_.boardsCollection;
    // A deletion with neither a value nor a key is the deletion of the whole object.
    const bool objectDeleted = event.deleted && !event.value && !event.key;
    const bool valueIsBusAddress = event.value && event.value->name == "busadres";

    if (isBoard && objectDeleted) services_.ForgetBoardObject(object);
    if (!state_.loggingStopped && !statement.empty()) services_.Log(false, "[DB] " + statement);
    if (!object) return;

    TAEOS_Client* client = state_.client.get();
    // A deletion never writes "clientid": the object may be on its way out.
    const auto refreshClientId = [&] {
        if (!original.deleted) object->SetValue("clientid", client->clientId);
    };

    // For board objects that have a bus address, a value change goes to the server and then
    // updates the overview row. It is announced first when the board is not local and the bus
    // address itself changed. Other board value changes stay local. Other board changes go out for
    // local boards, and key changes also fall through to the send at the end.
    if (isBoard) {
        if (original.value && object->FindValue("busadres", false)) {
            if (client && !LocalBoard(object) && valueIsBusAddress) {
                // A board object the server has not heard of yet: announce it first.
                client->SendStatements(std::string("MERK.[boards].") + object->name + ";\r\n");
                client->SendStatements(statement);
            } else if (client && LocalBoard(object)) {
                refreshClientId();
                client->SendStatements(statement);
            }
            TAE_Event forOverview = original;
            services_.UpdateOverviewRow(forOverview);
            return;
        }
        if (original.value) return;
        if (client && LocalBoard(object)) {
            refreshClientId();
            client->SendStatements(statement);
        }
        if (!original.key) return;
    } else if (!collection || (collection != state_.connectionsCollection && collection != state_.gucsCollection)) {
        return;
    }
    if (client) client->SendStatements(statement);
}

void ServerConnection::ExecuteBoardCommand(TAE_Object* object, QVRProjects::CQVRBoard* board, std::string_view word) {
    if (!object || !board) return;
    if (word == "history") {
        object->SetValue("history", board->HistoryText());
    } else if (word == "fromstart") {
        board->fromStartRequested = 1;
    } else if (word == "writetag") {
        board->writeTagRequested = 1;
    } else if (word == "rotateclock") {
        // Flips between 0 and 1: 1 - 0 = 1 and 1 - 1 = 0.
        board->clocksSwapped = static_cast<std::uint8_t>(1 - board->clocksSwapped);
    } else {
        // An unknown word leaves the command value in place; a known one clears it to an empty
        // text.
        return;
    }
    object->SetValue("command", "");
}

}  // namespace app
