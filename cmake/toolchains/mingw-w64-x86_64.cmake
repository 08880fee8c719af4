# The test build: 64-bit Windows, whose programs run here under Wine. CTest starts each of them
# through tests/wine-run, in a Wine prefix of this build folder.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

cmake_path(SET ORVANE_WINE_RUN NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../../tests/wine-run")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix)
