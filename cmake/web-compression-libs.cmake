# zlib and bzip2 for the web edition, compiled with Emscripten from Debian's source packages.
#
# Natively the MPQ library links Debian's libz and libbz2; Emscripten has no such libraries (its
# own "ports" are downloaded from the internet at build time). With SHRINKO2_WEB_DEPS_DIR naming a
# folder that holds the unpacked sources (`apt-get source zlib bzip2` there: scripts/setup.sh
# --tests does it into build/deps, which the Windows build's bzip2 comes from too), this makes the
# targets ZLIB::ZLIB and BZip2::BZip2 from them, so the libraries that link those targets link them
# the same way in the web build. Without the folder nothing is made.
set(SHRINKO2_WEB_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/deps" CACHE PATH
    "Folder with the unpacked Debian sources of zlib and bzip2 for the web build")

enable_language(C)

# Makes the static library `target` from the C files `units` of the newest `package`-* source
# folder, and `alias` for it; sets `found_variable` when it did.
function(shrinko2_web_library package target alias found_variable)
  file(GLOB _dirs LIST_DIRECTORIES true "${SHRINKO2_WEB_DEPS_DIR}/${package}-*")
  list(FILTER _dirs EXCLUDE REGEX "\\.(tar|dsc|xz|bz2|gz)")
  if(NOT _dirs OR TARGET ${alias})
    return()
  endif()
  list(SORT _dirs)
  list(POP_BACK _dirs _dir)
  set(_sources)
  foreach(_name ${ARGN})
    list(APPEND _sources ${_dir}/${_name}.c)
  endforeach()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} SYSTEM PUBLIC ${_dir})
  # Third-party code: its warnings are not this project's to fix.
  target_compile_options(${target} PRIVATE -w -Wno-error)
  add_library(${alias} ALIAS ${target})
  set(${found_variable} TRUE PARENT_SCOPE)
  message(STATUS "Web build: ${package} from ${_dir}")
endfunction()

shrinko2_web_library(zlib shrinko2_web_zlib ZLIB::ZLIB ZLIB_FOUND
                     adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
shrinko2_web_library(bzip2 shrinko2_web_bzip2 BZip2::BZip2 BZIP2_FOUND
                     blocksort huffman crctable randtable compress decompress bzlib)
