#pragma once

// The JSON key-value store files (one file per name in the app-data folder,
// pretty-printed with two spaces, one shared instance per name). Declared
// by the store's own implementation; this header fixes only the names the
// rest of the core refers to.
namespace vm {
class KvStore;
class KvStores;
}  // namespace vm
