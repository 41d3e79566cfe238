// The exported game functions under arbitrary calls: event code texts (continuing or not),
// position texts, buffer sizes, times and a few interleaved board ids.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/rumo.h"

namespace {

class input {
public:
    input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    // Past the end this returns 0 instead of failing, so an operation begun on the last byte still
    // runs, with zero lengths and indices.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Stops at the end of the data, so the text may be shorter than asked.
    std::string text(std::size_t length) {
        std::string t;
        while (length-- > 0 && !empty()) t += static_cast<char>(byte());
        return t;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Mostly valid codes, so that the games get somewhere; now and then anything at all.
char code_char(std::uint8_t b) {
    static const std::string squares = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    static const std::string pieces = "PBpb_";
    // A byte with the high bit set passes through as its low seven bits (0x85 gives the character
    // 5); otherwise an odd byte picks a piece letter and an even one a square character, so 7
    // gives pieces[3] = 'b' and 6 gives squares[3] = '3'.
    if (b & 0x80) return static_cast<char>(b & 0x7f);
    return (b & 1) ? pieces[(b >> 1) % pieces.size()] : squares[(b >> 1) % squares.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input in(data, size);
    void* map = create_rumo_game_map();
    const char* ids[] = {"1", "2", "3"};
    // Each board keeps its codes from the last reset, and every update sends the whole text so
    // far, so the library sees one growing code string per board.
    std::string codes[3];
    double time = 0;
    std::vector<char> buffer(4096);

    while (!in.empty()) {
        const std::uint8_t op = in.byte();
        const int board = op % 3;
        // Time never goes back: it grows by 0 to 31.875 per operation.
        time += in.byte() / 8.0;
        // The board is op % 3 and the operation (op >> 2) % 5; op 134 picks board 2 and 33 % 5 =
        // 3, a reconstruction.
        switch ((op >> 2) % 5) {
        case 0: {
            std::string position = in.text(in.byte() % 64);
            // Bit 7 of the operation byte becomes the last flag.
            reset_game(map, ids[board], position.c_str(), time, "1:30:00", "1:29:00", "", "", "", (op & 0x80) != 0);
            codes[board].clear();
            break;
        }
        case 1:
        case 2: {
            const std::size_t n = in.byte() % 8;
            for (std::size_t i = 0; i < n && !in.empty(); ++i) codes[board] += code_char(in.byte());
            update_game_events(map, ids[board], codes[board].c_str(), time, "1:00:00", "0:59:59");
            break;
        }
        case 3: {
            // Besides the real buffer size, negative, zero and tiny sizes are passed, while the
            // buffer stays 4096 bytes.
            const int sizes[] = {-1, 0, 1, 60, static_cast<int>(buffer.size())};
            int complete = 0;
            reconstruct_game(map, ids[board], time, sizes[in.byte() % 5], buffer.data(), &complete);
            break;
        }
        case 4: {
            std::string text = in.text(in.byte() % 24);
            const int length = static_cast<int>(text.size());
            // Eight zero bytes follow the text, so the length given to set_black, one more when
            // bit 7 of op is set, still lies inside the string.
            text.resize(text.size() + 8);
            set_white(text.data(), length);
            set_black(text.data(), length + (op >> 7));
            break;
        }
        }
    }
    destroy_rumo_game_map(map);
    return 0;
}
