#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vm {

// The text of a file that a desktop client wrote, as UTF-8. The client
// writes UTF-8 (with or without a byte-order mark), UTF-16 after a
// byte-order mark, or the Windows code page of the user's system:
//   - valid UTF-8, with or without a byte-order mark: the bytes as they are;
//   - valid UTF-8 but for one character begun and not finished at the very
//     end, with at least one character beyond ASCII before it (a byte-order
//     mark counts): the text without that unfinished character;
//   - a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian): the
//     UTF-16 text without its mark, unpaired surrogates and a lone last byte
//     as U+FFFD;
//   - a UTF-8 byte-order mark with invalid bytes after it: those bytes as
//     U+FFFD;
//   - anything else: Windows-1252, its five unassigned bytes (81, 8D, 8F,
//     90, 9D) as U+FFFD. Text in another single-byte code page reads as
//     Latin letters, but every ASCII marker in it still reads.
std::string decode_text(std::string_view bytes);

// The same, but nothing when the bytes are valid UTF-8 and serve as they are.
// Every text given is valid UTF-8.
std::optional<std::string> decode_text_unless_utf8(std::string_view bytes);

}  // namespace vm
