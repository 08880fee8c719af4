# The build's identity, fixed when the build folder is configured: the project's version, the
# commit it was built from (git, or "unknown" outside a checkout) and the kind of build.
find_package(Git QUIET)
set(ORVANE_BUILD_COMMIT "unknown")
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
        set(ORVANE_BUILD_COMMIT ${commit})
        # A new commit or a change staged configures the build again, so that --version does
        # not name the commit of the first configure.
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        foreach(watched HEAD index logs/HEAD)
            if(EXISTS "${git_dir}/${watched}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                             "${git_dir}/${watched}")
            endif()
        endforeach()
        execute_process(COMMAND ${GIT_EXECUTABLE} diff --quiet HEAD --
                        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                        RESULT_VARIABLE dirty ERROR_QUIET)
        if(NOT dirty EQUAL 0)
            string(APPEND ORVANE_BUILD_COMMIT "-modified")
        endif()
    endif()
endif()

if(CMAKE_BUILD_TYPE)
    set(ORVANE_BUILD_KIND "${CMAKE_BUILD_TYPE}")
else()
    set(ORVANE_BUILD_KIND "plain")
endif()
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" platform)
string(APPEND ORVANE_BUILD_KIND ", ${platform}")

configure_file(${CMAKE_SOURCE_DIR}/src/build/BuildInfo.cpp.in
               ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp @ONLY)
add_library(orvane_buildinfo STATIC ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp
                                    ${CMAKE_SOURCE_DIR}/src/build/VersionText.cpp)
target_include_directories(orvane_buildinfo PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(orvane_buildinfo PRIVATE orvane_warnings)

# A version resource for a Windows program or DLL, with its description and file name.
function(orvane_version_resource target description file_name)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(ORVANE_RC_FILE_TYPE "VFT_APP")
    else()
        set(ORVANE_RC_FILE_TYPE "VFT_DLL")
    endif()
    set(ORVANE_RC_DESCRIPTION "${description}")
    set(ORVANE_RC_FILE_NAME "${file_name}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${CMAKE_SOURCE_DIR}/src/build/VersionResource.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
