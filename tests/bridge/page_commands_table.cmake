# SPDX-License-Identifier: MIT
# cmake -DQUORVALE_ROOT=<checkout> -DWORK=<folder> -P page_commands_table.cmake:
# the page command table's lines that the generator refuses, each with the
# reason it names, and the committed page module made again from the real
# table, byte for byte.
cmake_minimum_required(VERSION 3.25)
include(${QUORVALE_ROOT}/shell/tools/page_commands.cmake)

# One table in a process of its own: a refused table ends the configure.
if(DEFINED CASE_TABLE)
  set(PROJECT_SOURCE_DIR ${WORK})
  quorvale_page_commands(TABLE ${CASE_TABLE} HEADER ${WORK}/case.hpp MODULE ${WORK}/case.mjs)
  return()
endif()

file(MAKE_DIRECTORY ${WORK})

function(expect_refused table reason)
  file(WRITE ${WORK}/case.table "${table}\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DQUORVALE_ROOT=${QUORVALE_ROOT} -DWORK=${WORK} -DCASE_TABLE=${WORK}/case.table -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  # CMake wraps its messages; compare them in one line.
  string(REGEX REPLACE "[ \t\n]+" " " errors "${errors}")
  if(status EQUAL 0)
    message(SEND_ERROR "taken, expected a refusal: ${table}")
  elseif(NOT errors MATCHES "case.table: ")
    message(SEND_ERROR "refused without naming the table: ${table}: ${errors}")
  else()
    string(FIND "${errors}" "${reason}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "refused, but not with \"${reason}\": ${table}: ${errors}")
    endif()
  endif()
endfunction()

expect_refused("command Login task" "the command name \"Login\" is not lower-case words joined by underscores")
expect_refused("command open-link inline url:text" "the command name \"open-link\" is not lower-case")
# A colon marks the shell's facility commands, which never reach the dispatcher.
expect_refused("command event:emit inline" "the command name \"event:emit\" is not lower-case")
expect_refused("command viewing later conversation:text" "the command viewing runs \"later\", not inline or task")
expect_refused("command viewing" "a line is neither")
expect_refused("command viewing inline conversation" "\"conversation\" of the command viewing is no <key>:<kind>")
expect_refused("command viewing inline conversation:number" "\"conversation:number\" of the command viewing is no <key>:<kind>")
expect_refused("command viewing inline Conversation:text" "\"Conversation:text\" of the command viewing is no <key>:<kind>")
expect_refused("command request task path:text path:text" "the command request has the argument path twice")
expect_refused("command request task name:text" "the command request may not have an argument named name")
expect_refused("command request task arguments:text_map" "the command request may not have an argument named arguments")
expect_refused("command resume task\ncommand resume inline" "the command resume is declared twice")
expect_refused("event chat_event" "the event name \"chat_event\" is not lower-case words joined by hyphens")
expect_refused("event chat-event extra" "a line is neither")
expect_refused("event chat-event\nevent chat-event" "the event chat-event is declared twice")
expect_refused("commands login task" "a line is neither")

# The real table makes the module that assets/ holds.
set(PROJECT_SOURCE_DIR ${QUORVALE_ROOT})
quorvale_page_commands(
  TABLE ${QUORVALE_ROOT}/shell/src/bridge/page_commands.table
  HEADER ${WORK}/page_commands.hpp
  MODULE ${WORK}/page-commands.mjs)
file(READ ${WORK}/page-commands.mjs made)
file(READ ${QUORVALE_ROOT}/assets/page-commands.mjs committed)
if(NOT made STREQUAL committed)
  message(SEND_ERROR "assets/page-commands.mjs is not what shell/src/bridge/page_commands.table makes")
endif()
