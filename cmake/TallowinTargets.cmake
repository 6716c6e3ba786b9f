# Shared settings for every target of the project.

function(tallowin_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic)
    if(TALLOWIN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(TALLOWIN_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                                 -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# A project library: sources relative to the calling folder, includes from the
# repository root so that code says #include "engine/xlsx/workbook.h".
function(tallowin_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    tallowin_defaults(${target})
endfunction()

# A test executable registered with ctest. GUI tests run offscreen. Every test
# gets its own HOME and XDG folders inside the build tree, so no test can touch
# the real user's settings or desktop.
function(tallowin_test target)
    if(NOT TALLOWIN_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    tallowin_defaults(${target})
    set(home ${CMAKE_BINARY_DIR}/test-home/${target})
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;TALLOWIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};TALLOWIN_BIN_DIR=${TALLOWIN_BIN_DIR}"
        TIMEOUT 600)
    file(MAKE_DIRECTORY ${home}/.config ${home}/run)
endfunction()

# Outputs a test keeps, read back by an independent reader: `test` writes them
# into build/test-output/<folder>, told where by the environment variable
# `variable`; then the test `name` runs the Python `check` on that folder.
# The reader's LibreOffice, if it starts one, gets a home of its own.
function(tallowin_kept_outputs_check test)
    if(NOT TALLOWIN_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "NAME;FOLDER;VARIABLE;CHECK;TIMEOUT" "" ${ARGN})
    set(outputs ${CMAKE_BINARY_DIR}/test-output/${ARG_FOLDER})
    set(home ${CMAKE_BINARY_DIR}/test-home/${ARG_NAME})
    file(MAKE_DIRECTORY ${home})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${ARG_VARIABLE}=${outputs}")
    set_tests_properties(${test} PROPERTIES FIXTURES_SETUP ${ARG_NAME}_outputs)
    add_test(NAME ${ARG_NAME} COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CHECK} ${outputs})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED ${ARG_NAME}_outputs TIMEOUT ${ARG_TIMEOUT}
                                                ENVIRONMENT "HOME=${home}")
endfunction()
