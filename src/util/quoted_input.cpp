#include "util/quoted_input.h"

namespace vm {

std::string quoted_input(std::string_view input) {
    if (input.size() <= kQuotedInputLimit) return std::string(input);
    std::size_t cut = kQuotedInputHead;
    // Back to the start of a UTF-8 sequence, so the cut text stays valid.
    while (cut > 0 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) --cut;
    return std::string(input.substr(0, cut)) + "\xE2\x80\xA6";
}

}  // namespace vm
