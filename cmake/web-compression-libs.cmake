# zlib and bzip2 for the web edition, compiled with Emscripten from Debian's source packages.
#
# Natively the MPQ library links Debian's libz and libbz2; Emscripten has no such libraries (its
# own "ports" are downloaded from the internet at build time). With SHRINKO2_WEB_DEPS_DIR naming a
# folder that holds the unpacked sources (`apt-get source zlib bzip2` there: scripts/setup.sh does
# it into build/web-deps), this makes the targets ZLIB::ZLIB and BZip2::BZip2 from them, so the
# libraries that link those targets link them the same way in the web build. Without the folder
# nothing is made.
set(SHRINKO2_WEB_DEPS_DIR "${CMAKE_SOURCE_DIR}/build/web-deps" CACHE PATH
    "Folder with the unpacked Debian sources of zlib and bzip2 for the web build")

file(GLOB _zlib_dirs LIST_DIRECTORIES true "${SHRINKO2_WEB_DEPS_DIR}/zlib-*")
file(GLOB _bzip2_dirs LIST_DIRECTORIES true "${SHRINKO2_WEB_DEPS_DIR}/bzip2-*")
list(FILTER _zlib_dirs EXCLUDE REGEX "\\.(tar|dsc|xz|bz2|gz)")
list(FILTER _bzip2_dirs EXCLUDE REGEX "\\.(tar|dsc|xz|bz2|gz)")

if(_zlib_dirs OR _bzip2_dirs)
  enable_language(C)
endif()

if(_zlib_dirs AND NOT TARGET ZLIB::ZLIB)
  list(GET _zlib_dirs 0 _zlib)
  set(_zlib_sources)
  foreach(_name adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
    list(APPEND _zlib_sources ${_zlib}/${_name}.c)
  endforeach()
  add_library(shrinko2_web_zlib STATIC ${_zlib_sources})
  target_include_directories(shrinko2_web_zlib SYSTEM PUBLIC ${_zlib})
  # Third-party code: its warnings are not this project's to fix.
  target_compile_options(shrinko2_web_zlib PRIVATE -w -Wno-error)
  add_library(ZLIB::ZLIB ALIAS shrinko2_web_zlib)
  set(ZLIB_FOUND TRUE)
  message(STATUS "Web build: zlib from ${_zlib}")
endif()

if(_bzip2_dirs AND NOT TARGET BZip2::BZip2)
  list(GET _bzip2_dirs 0 _bzip2)
  set(_bzip2_sources)
  foreach(_name blocksort huffman crctable randtable compress decompress bzlib)
    list(APPEND _bzip2_sources ${_bzip2}/${_name}.c)
  endforeach()
  add_library(shrinko2_web_bzip2 STATIC ${_bzip2_sources})
  target_include_directories(shrinko2_web_bzip2 SYSTEM PUBLIC ${_bzip2})
  target_compile_options(shrinko2_web_bzip2 PRIVATE -w -Wno-error)
  add_library(BZip2::BZip2 ALIAS shrinko2_web_bzip2)
  set(BZIP2_FOUND TRUE)
  message(STATUS "Web build: bzip2 from ${_bzip2}")
endif()
