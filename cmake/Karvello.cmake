# Shared build settings and helpers for every target of the project.

set(KARVELLO_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  list(APPEND KARVELLO_WARNINGS -Werror)
endif()

if(ENABLE_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Qt headers most translation units pull in; precompiled once per target.
set(KARVELLO_PCH_CORE <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QList>
    <QtCore/QHash> <QtCore/QDateTime> <QtCore/QPointer>)
set(KARVELLO_PCH_WIDGETS ${KARVELLO_PCH_CORE} <QtWidgets/QWidget> <QtWidgets/QLabel>
    <QtWidgets/QBoxLayout>)

# karvello_target_defaults(<target> [WIDGETS])
function(karvello_target_defaults target)
  cmake_parse_arguments(ARG "WIDGETS;NO_PCH" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${KARVELLO_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY
                                               QT_USE_QSTRINGBUILDER)
  if(NOT ARG_NO_PCH)
    if(ARG_WIDGETS)
      target_precompile_headers(${target} PRIVATE ${KARVELLO_PCH_WIDGETS})
    else()
      target_precompile_headers(${target} PRIVATE ${KARVELLO_PCH_CORE})
    endif()
  endif()
endfunction()

# karvello_library(<name> SHARED|STATIC [WIDGETS] SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...)
# Platform libraries are shared so the host and libapp.so use one copy of each
# (one plug-in registry, one meta-object per interface).
function(karvello_library name kind)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(ARG_WIDGETS)
    karvello_target_defaults(${name} WIDGETS)
  else()
    karvello_target_defaults(${name})
  endif()
endfunction()

set(KARVELLO_LOCALBASE_INFO ${CMAKE_BINARY_DIR}/localbase-test/endpoint.json)

# karvello_add_test(<name> SOURCES ... LIBS ... LABEL unit|integration|ui [FIXTURES ...])
# One QtTest program registered with CTest. Integration tests name the fixture that
# starts localbase; ui tests run offscreen.
function(karvello_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  karvello_target_defaults(${name} NO_PCH)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env QT_QPA_PLATFORM=offscreen KARVELLO_ASSETS=${KARVELLO_BIN_DIR}/data/assets
          KARVELLO_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
                                          ENVIRONMENT "${env}")
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if("localbase" IN_LIST ARG_FIXTURES)
    # The fixture writes the running server's address and keys here (url, anon_key,
    # service_key, jwt_secret); tests read it through tests/support.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
                 KARVELLO_LOCALBASE_INFO=${KARVELLO_LOCALBASE_INFO})
  endif()
endfunction()
