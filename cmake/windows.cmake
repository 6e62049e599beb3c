# Building the Windows programs (with cmake/mingw-w64-x86_64.cmake on Linux).

enable_language(RC)

# Only the Windows system DLLs at run time: the C and C++ runtimes are linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows XP's API level and below would hide the calls the desktop program uses.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

# The header-only libraries of the command line come from the build machine's packages; only
# their folders are seen, not the rest of its /usr/include.
if(CMAKE_CROSSCOMPILING)
  set(_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_headers})
  foreach(_folder CLI nlohmann)
    if(NOT EXISTS /usr/include/${_folder})
      message(FATAL_ERROR "/usr/include/${_folder} is missing: run scripts/setup.sh --tests")
    endif()
    if(NOT EXISTS ${_headers}/${_folder})
      file(CREATE_LINK /usr/include/${_folder} ${_headers}/${_folder} SYMBOLIC)
    endif()
  endforeach()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${_headers})
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_headers})
endif()

# The MPQ reader's zlib and bzip2, linked in statically: zlib from Debian's mingw-w64 package,
# bzip2 compiled here from Debian's source package (no mingw-w64 package carries it), which
# scripts/setup.sh --tests unpacks into build/deps.
if(CMAKE_CROSSCOMPILING)
  find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
  set(SHRINKO2_BZIP2_SOURCE_DIR "" CACHE PATH "Unpacked bzip2 sources (default: the newest build/deps/bzip2-*)")
  if(NOT SHRINKO2_BZIP2_SOURCE_DIR)
    file(GLOB _bzip2_dirs ${PROJECT_SOURCE_DIR}/build/deps/bzip2-*/bzlib.c)
    list(SORT _bzip2_dirs)
    list(POP_BACK _bzip2_dirs _bzip2_bzlib)
    if(_bzip2_bzlib)
      get_filename_component(SHRINKO2_BZIP2_SOURCE_DIR ${_bzip2_bzlib} DIRECTORY)
    endif()
  endif()
  if(NOT EXISTS "${SHRINKO2_BZIP2_SOURCE_DIR}/bzlib.c")
    message(FATAL_ERROR "the bzip2 sources are missing (build/deps/bzip2-*): run scripts/setup.sh --tests")
  endif()
  enable_language(C)
  add_library(shrinko2_bzip2 STATIC)
  foreach(_unit blocksort huffman crctable randtable compress decompress bzlib)
    target_sources(shrinko2_bzip2 PRIVATE ${SHRINKO2_BZIP2_SOURCE_DIR}/${_unit}.c)
  endforeach()
  target_include_directories(shrinko2_bzip2 SYSTEM PUBLIC ${SHRINKO2_BZIP2_SOURCE_DIR})
  # Not our code: its own warnings are not ours to fix.
  target_compile_options(shrinko2_bzip2 PRIVATE -w -Wno-error)
  add_library(BZip2::BZip2 ALIAS shrinko2_bzip2)
endif()

# The resources of a Windows program: the icon (resource 100), the version, and the manifest
# that makes its code page UTF-8. `description` goes into the version resource.
function(shrinko2_windows_resources target description)
  set(SHRINKO2_ICON ${PROJECT_SOURCE_DIR}/src/ui/res/shrinko2.ico)
  set(SHRINKO2_MANIFEST ${PROJECT_SOURCE_DIR}/src/ui/res/shrinko2.manifest)
  set(SHRINKO2_DESCRIPTION ${description})
  get_target_property(SHRINKO2_NAME ${target} OUTPUT_NAME)
  if(NOT SHRINKO2_NAME)
    set(SHRINKO2_NAME ${target})
  endif()
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/ui/res/shrinko2.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
  set_property(SOURCE ${_rc} APPEND PROPERTY OBJECT_DEPENDS ${SHRINKO2_ICON} ${SHRINKO2_MANIFEST})
endfunction()
