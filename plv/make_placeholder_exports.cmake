cmake_minimum_required(VERSION 3.20)

# Writes plv.dll's full export list: the hand-written plv.def followed by
# every placeholder of placeholders.txt as an alias of its family's body.
# Also writes, for the tests, the list as PLACEHOLDER("name", family) lines.
#
#   cmake -DLIST=placeholders.txt -DDEF=plv.def -DOUT_DEF=plv_full.def
#         -DOUT_INC=placeholders.inc -P make_placeholder_exports.cmake
#
# Refuses (and so fails the build) a list whose families do not hold the
# counts their family lines give, that names an entry twice, or that takes
# the name of one of the runtime's working exports: those of plv.def, and
# those listed below, which other parts of the runtime export.

# The runtime's working exports, whether or not plv.def lists them yet:
# start-up and shut-down, figure handles and the wait loop, evaluation, the
# linked queue, the program main, the small services and the version texts.
set(working_exports
  vfnPFInitialize vfnPFTerminate zrtLibpfInit zrtLibpfTerm
  vfnAllocFigureHandle vfnAllocHandle vfnNumHandles vfnGetNthHandle vfnFreeHandles
  vfnPFWaitForFiguresToDie
  inSetEvalInWSFcn inEvalExpInWS inEvalExp inEvalCmd inCallFcn inFullFevalFcn
  inCallFcnWithTrap inEcho inGetEcho
  qnQInitHeader qnQEnqueue qnQDequeue
  zrtMainpf
  Zdefaultprinter_windows bkDiaColor2rgb GetNewline inSetMaxFrameCount inGetMaxFrameCount
  inCreateJavaData inGetJavaObject inFindFirstFileName
  libvkplv_version libvkplv_build_date)

function(fail message)
  message(FATAL_ERROR "placeholders.txt: ${message}")
endfunction()

# Names are compared without regard to case: two exports differing only in
# case would be a trap for anyone reading the list.
set(taken "")
foreach(name IN LISTS working_exports)
  string(TOLOWER "${name}" key)
  list(APPEND taken "${key}")
endforeach()

file(STRINGS "${DEF}" def_lines)
set(in_exports FALSE)
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[ \t]*EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_@]*)")
    string(TOLOWER "${CMAKE_MATCH_1}" key)
    list(APPEND taken "${key}")
  endif()
endforeach()

file(STRINGS "${LIST}" lines)
set(family "")
set(bodies "")
set(seen "")
set(aliases "")
set(entries "")
set(total 0)

function(check_family)
  if(family AND NOT count EQUAL expected)
    fail("family ${family} (${body}) holds ${count} names, its family line says ${expected}")
  endif()
endfunction()

foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(line MATCHES "^family[ \t]+([0-9]+)[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+([0-9]+)")
    check_family()
    set(family ${CMAKE_MATCH_1})
    set(body ${CMAKE_MATCH_2})
    set(expected ${CMAKE_MATCH_3})
    set(count 0)
    string(TOLOWER "${body}" key)
    list(APPEND bodies "${key}")
    continue()
  endif()
  if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    fail("\"${line}\" is not a name")
  endif()
  if(NOT family)
    fail("${line} comes before the first family line")
  endif()
  string(TOLOWER "${line}" key)
  if(key IN_LIST taken)
    fail("${line} is the name of one of the runtime's working exports")
  endif()
  if(key IN_LIST seen)
    fail("${line} is listed twice")
  endif()
  list(APPEND seen "${key}")
  math(EXPR count "${count} + 1")
  math(EXPR total "${total} + 1")
  string(APPEND aliases "    ${line} = ${body}\n")
  string(APPEND entries "PLACEHOLDER(\"${line}\", ${family})\n")
endforeach()
check_family()

foreach(key IN LISTS seen)
  if(key IN_LIST bodies)
    fail("the placeholder ${key} has the name of a family's body")
  endif()
endforeach()

file(READ "${DEF}" def_text)
file(WRITE "${OUT_DEF}"
  "${def_text}"
  "    ; The ${total} placeholder entry points of placeholders.txt, each an alias\n"
  "    ; of its family's body in placeholders.cpp.\n"
  "${aliases}")
file(WRITE "${OUT_INC}"
  "// Written by make_placeholder_exports.cmake from placeholders.txt.\n"
  "${entries}")
