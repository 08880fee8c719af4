# The production build: 32-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ORVANE_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Its test programs run here under 32-bit Wine (tests/wine-run), in a Wine prefix of this build
# folder.
cmake_path(SET ORVANE_WINE_RUN NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../../tests/wine-run")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix)
