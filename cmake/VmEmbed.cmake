# Build-time embedding of files into the program.
#
# vm_embed_files(<target>
#     SYMBOL <c++ identifier>      name of the generated table
#     BASE_DIR <dir>               names in the table are paths relative to it
#     FILES <file>...)             absolute paths (or relative to BASE_DIR)
#
# Generates, in the build tree, <SYMBOL>.h and <SYMBOL>.cpp and adds the
# source to <target> (with the header's folder on its include path):
#
#     #include "<SYMBOL>.h"
#     for (const vm::EmbeddedFile& f : vm::embedded::<SYMBOL>()) { f.name; f.view(); }
#
# The table is in the order of FILES, names use "/" as separator. The
# generation runs at build time and again whenever one of the files changes.
#
# The same file is the generator script when run with `cmake -P`.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- generator: -DVM_EMBED_LIST=<list file> -DVM_EMBED_OUT=<prefix> -DVM_EMBED_SYMBOL=<sym>
  file(STRINGS "${VM_EMBED_LIST}" entries)
  set(defs "")
  set(rows "")
  set(index 0)
  foreach(entry IN LISTS entries)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} name)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${entry}" ${after} -1 path)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hex_len)
    math(EXPR size "${hex_len} / 2")
    if(size GREATER 0)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
      # break the initialiser into lines of 32 bytes
      string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
    else()
      set(bytes "0x00,")
    endif()
    string(APPEND defs "alignas(16) const unsigned char file_${index}[] = {\n${bytes}\n};\n")
    string(REPLACE "\\" "\\\\" cname "${name}")
    string(REPLACE "\"" "\\\"" cname "${cname}")
    string(APPEND rows "    {\"${cname}\", file_${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index EQUAL 0)
    set(table "")
    set(range "return {};")
  else()
    set(table "const EmbeddedFile table[] = {\n${rows}};\n")
    set(range "return {table, sizeof(table) / sizeof(table[0])};")
  endif()
  file(WRITE "${VM_EMBED_OUT}.cpp.tmp"
"// Generated at build time from the embedded files; do not edit.
#include \"${VM_EMBED_SYMBOL}.h\"

namespace vm::embedded {
namespace {
${defs}
${table}
}  // namespace

std::span<const EmbeddedFile> ${VM_EMBED_SYMBOL}() {
    ${range}
}

}  // namespace vm::embedded
")
  file(COPY_FILE "${VM_EMBED_OUT}.cpp.tmp" "${VM_EMBED_OUT}.cpp" ONLY_IF_DIFFERENT)
  file(REMOVE "${VM_EMBED_OUT}.cpp.tmp")
  return()
endif()

set(VM_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# Writes the text only when the file holds something else, so a configure
# run that changes nothing rebuilds nothing.
function(vm_write_if_changed path text)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT EXISTS ${path} OR NOT "${old}" STREQUAL "${text}")
    file(WRITE ${path} "${text}")
  endif()
endfunction()

function(vm_embed_files target)
  cmake_parse_arguments(ARG "" "SYMBOL;BASE_DIR" "FILES" ${ARGN})
  if(NOT ARG_SYMBOL OR NOT ARG_BASE_DIR)
    message(FATAL_ERROR "vm_embed_files: SYMBOL and BASE_DIR are required")
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/generated/embed)
  set(prefix ${out_dir}/${ARG_SYMBOL})
  file(MAKE_DIRECTORY ${out_dir})

  # The shared record type, written once per build tree.
  set(common ${out_dir}/vm_embedded_file.h)
  set(common_text "// Generated; do not edit.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vm {

struct EmbeddedFile {
    const char* name;            // relative path, \"/\" separated
    const unsigned char* data;   // the file's bytes
    std::size_t size;
    std::string_view view() const { return {reinterpret_cast<const char*>(data), size}; }
};

}  // namespace vm
")
  vm_write_if_changed(${common} "${common_text}")

  vm_write_if_changed(${prefix}.h "// Generated; do not edit.
#pragma once

#include \"vm_embedded_file.h\"

namespace vm::embedded {
std::span<const EmbeddedFile> ${ARG_SYMBOL}();
}
")

  set(list_text "")
  set(deps "")
  foreach(f IN LISTS ARG_FILES)
    if(NOT IS_ABSOLUTE "${f}")
      set(f "${ARG_BASE_DIR}/${f}")
    endif()
    file(RELATIVE_PATH rel "${ARG_BASE_DIR}" "${f}")
    string(APPEND list_text "${rel}|${f}\n")
    list(APPEND deps "${f}")
  endforeach()
  set(list_file ${prefix}.list)
  vm_write_if_changed(${list_file} "${list_text}")

  add_custom_command(
    OUTPUT ${prefix}.cpp
    COMMAND ${CMAKE_COMMAND} -DVM_EMBED_LIST=${list_file} -DVM_EMBED_OUT=${prefix}
            -DVM_EMBED_SYMBOL=${ARG_SYMBOL} -P ${VM_EMBED_SCRIPT}
    DEPENDS ${deps} ${list_file} ${VM_EMBED_SCRIPT}
    COMMENT "Embedding files as ${ARG_SYMBOL}"
    VERBATIM)
  target_sources(${target} PRIVATE ${prefix}.cpp)
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
