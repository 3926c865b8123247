# The pages of web/ compiled into the program.
#
# vm_page_table(<target> NAME <function> DIR <folder> [WEB_BUILD] [DEPENDS <file>...])
#
# Packs every file under <folder> into a page table and adds its generated
# source to <target>; `const vm::page_assets::PageTable& <function>()` then
# returns it (page_assets/page_table.h). With WEB_BUILD the folder is first
# filled by the page build (`npm run build` in web/), which runs again
# whenever a source of the pages changes. Each build tree builds the pages
# into its own folders, so build trees never share generated files.
#
# The same file runs the page build when called with `cmake -P`.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- page build: -DVM_NPM -DVM_WEB_DIR -DVM_KIT_OUT -DVM_PAGES_OUT
  if(NOT EXISTS "${VM_WEB_DIR}/node_modules")
    message(FATAL_ERROR "The pages' npm packages are missing: run scripts/setup (npm ci in web/).")
  endif()
  file(REMOVE_RECURSE "${VM_PAGES_OUT}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VM_KIT_OUT=${VM_KIT_OUT} VM_PAGES_OUT=${VM_PAGES_OUT}
            ${VM_NPM} run build
    WORKING_DIRECTORY "${VM_WEB_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE log
    ERROR_VARIABLE log)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${log}\nThe page build failed (npm run build in ${VM_WEB_DIR}).")
  endif()
  return()
endif()

include_guard(GLOBAL)

find_program(VM_NODE node REQUIRED)
find_program(VM_NPM npm REQUIRED)

set(VM_PAGE_ASSETS_SCRIPT ${CMAKE_CURRENT_LIST_FILE} CACHE INTERNAL "")
set(VM_PAGE_PACKER ${CMAKE_SOURCE_DIR}/src/page_assets/pack_page_files.mjs CACHE INTERNAL "")

function(vm_page_table target)
  cmake_parse_arguments(ARG "WEB_BUILD" "NAME;DIR" "DEPENDS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_DIR)
    message(FATAL_ERROR "vm_page_table: NAME and DIR are required")
  endif()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
  set(cpp ${gen}/${ARG_NAME}.cpp)
  set(blob ${gen}/${ARG_NAME}.bin)
  set(commands "")
  set(deps ${ARG_DEPENDS} ${VM_PAGE_PACKER})

  if(ARG_WEB_BUILD)
    set(web ${CMAKE_SOURCE_DIR}/web)
    # The framework's generated files must lie under web/ (its server-side
    # modules resolve packages from web/node_modules); one folder per tree.
    string(MD5 tree_id "${CMAKE_BINARY_DIR}")
    string(SUBSTRING "${tree_id}" 0 12 tree_id)
    set(kit_out ${web}/.svelte-kit/cmake/${tree_id})
    file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
         ${web}/src/* ${web}/static/*)
    list(FILTER web_sources EXCLUDE REGEX "\\.test\\.[jt]s$")
    foreach(f package.json package-lock.json svelte.config.js vite.config.ts
              tailwind.config.js postcss.config.js tsconfig.json)
      if(EXISTS ${web}/${f})
        list(APPEND web_sources ${web}/${f})
      endif()
    endforeach()
    list(APPEND deps ${web_sources} ${VM_PAGE_ASSETS_SCRIPT})
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -DVM_NPM=${VM_NPM} -DVM_WEB_DIR=${web}
              -DVM_KIT_OUT=${kit_out} -DVM_PAGES_OUT=${ARG_DIR}
              -P ${VM_PAGE_ASSETS_SCRIPT})
    set(comment "Building the pages and packing them as ${ARG_NAME}")
  else()
    file(GLOB_RECURSE dir_files CONFIGURE_DEPENDS ${ARG_DIR}/*)
    list(APPEND deps ${dir_files})
    set(comment "Packing ${ARG_DIR} as ${ARG_NAME}")
  endif()

  add_custom_command(
    OUTPUT ${cpp} ${blob}
    ${commands}
    COMMAND ${VM_NODE} ${VM_PAGE_PACKER} --dir ${ARG_DIR} --cpp ${cpp} --blob ${blob} --name ${ARG_NAME}
    DEPENDS ${deps}
    COMMENT "${comment}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp})
  # The blob is pulled in by the assembler, which the compiler's dependency
  # scan does not see.
  set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS ${blob})
endfunction()
