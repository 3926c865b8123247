#pragma once

#include "page_assets/page_table.h"

namespace vm::page_assets {

// The pages of this program, packed when it was built.
const PageTable& embedded_page_table();

}  // namespace vm::page_assets
