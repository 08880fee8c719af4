# The production build: 32-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ORVANE_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Its test programs run here under 32-bit Wine (tests/wine-run), in a Wine prefix of this build
# folder.
cmake_path(SET ORVANE_WINE_RUN NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../../tests/wine-run")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix)

# Where the kernel cannot run 32-bit programs, 32-bit Wine runs under qemu-user through a
# binfmt_misc entry. There, the threads of a process share their thread-area entries, and Wine's
# threads take each other's data ("partial write", "Bad file descriptor", faults) unless a library
# preloaded into its processes gives each thread its own segment bases (tests/qemu). Without it,
# the tests whose programs run several threads that talk to the server are not run (the CTest
# property DISABLED shows them as not run).
set(ORVANE_WINE_UNDER_QEMU OFF)
file(GLOB ORVANE_BINFMT_ENTRIES /proc/sys/fs/binfmt_misc/*)
foreach(entry IN LISTS ORVANE_BINFMT_ENTRIES)
    if(NOT IS_DIRECTORY ${entry} AND NOT entry MATCHES "/(register|status)$")
        file(STRINGS ${entry} interpreter REGEX "^interpreter .*qemu-i386")
        if(interpreter)
            set(ORVANE_WINE_UNDER_QEMU ON)
        endif()
    endif()
endforeach()
