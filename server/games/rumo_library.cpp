#include "server/games/rumo_library.h"

#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "library/rumo.h"

namespace rumoserver {

namespace {

#ifdef _WIN32
void* OpenLibrary(const std::string& path, std::string& reason) {
    HMODULE module = ::LoadLibraryA(path.c_str());
    if (!module) reason = "Windows error " + std::to_string(::GetLastError());
    return reinterpret_cast<void*>(module);
}
void* FindFunction(void* handle, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* OpenLibrary(const std::string& path, std::string& reason) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = handle ? nullptr : ::dlerror();
    if (!handle) reason = error ? error : "unknown error";
    return handle;
}
void* FindFunction(void* handle, const char* name) { return ::dlsym(handle, name); }
void CloseLibrary(void* handle) { ::dlclose(handle); }
#endif

}  // namespace

// The exported functions of librumo, found by name; their types come from its header.
struct RumoLibrary::Functions {
    void* handle = nullptr;
    decltype(&::create_rumo_game_map) create_rumo_game_map = nullptr;
    decltype(&::destroy_rumo_game_map) destroy_rumo_game_map = nullptr;
    decltype(&::reset_game) reset_game = nullptr;
    decltype(&::update_game_events) update_game_events = nullptr;
    decltype(&::reconstruct_game) reconstruct_game = nullptr;

    template <typename F>
    bool Find(F& function, const char* name) {
        function = reinterpret_cast<F>(FindFunction(handle, name));
        return function != nullptr;
    }
};

RumoLibrary::~RumoLibrary() {
    if (!functions_) return;
    if (map_) functions_->destroy_rumo_game_map(map_);
    CloseLibrary(functions_->handle);
    delete functions_;
}

bool RumoLibrary::Load(const std::string& path, std::string& error) {
    auto functions = std::make_unique<Functions>();
    std::string reason;
    functions->handle = OpenLibrary(path, reason);
    if (!functions->handle) {
        error = "cannot load " + path + ": " + reason;
        return false;
    }
    if (!functions->Find(functions->create_rumo_game_map, "create_rumo_game_map") ||
        !functions->Find(functions->destroy_rumo_game_map, "destroy_rumo_game_map") ||
        !functions->Find(functions->reset_game, "reset_game") ||
        !functions->Find(functions->update_game_events, "update_game_events") ||
        !functions->Find(functions->reconstruct_game, "reconstruct_game")) {
        error = path + " lacks the game functions";
        CloseLibrary(functions->handle);
        return false;
    }
    functions_ = functions.release();
    map_ = functions_->create_rumo_game_map();
    return true;
}

void RumoLibrary::Reset(const std::string& id, const std::string& position, double time, const std::string& whiteClock,
                        const std::string& blackClock) {
    functions_->reset_game(map_, id.c_str(), position.c_str(), time, whiteClock.c_str(), blackClock.c_str(), "", "", "",
                           false);
}

void RumoLibrary::Update(const std::string& id, const std::string& codes, double time, const std::string& whiteClock,
                         const std::string& blackClock) {
    functions_->update_game_events(map_, id.c_str(), codes.c_str(), time, whiteClock.c_str(), blackClock.c_str());
}

std::string RumoLibrary::Reconstruct(const std::string& id, double time, bool& complete) {
    std::vector<char> buffer(16 * 1024);
    int flag = 0;
    int length =
        functions_->reconstruct_game(map_, id.c_str(), time, static_cast<int>(buffer.size()), buffer.data(), &flag);
    if (length >= static_cast<int>(buffer.size())) {
        buffer.resize(static_cast<std::size_t>(length) + 1);
        length =
            functions_->reconstruct_game(map_, id.c_str(), time, static_cast<int>(buffer.size()), buffer.data(), &flag);
    }
    if (length < 0 || length >= static_cast<int>(buffer.size())) {
        complete = false;
        return {};
    }
    complete = flag != 0;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace rumoserver
