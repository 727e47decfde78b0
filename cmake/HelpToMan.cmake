# Turns the output of `PROGRAM --help` into a manual page (roff, man macros), so that the
# page says what --help says and nothing else. Run as a script:
#   cmake -DPROGRAM=path/to/kvn -DNAME=kvn -DSECTION=1 -DSOURCE="Tessaveldrimoor 2.2.0.0"
#         -DOUTPUT=kvn.1 -P HelpToMan.cmake
#
# What --help must look like: a first line "Usage: NAME ...", then paragraphs. A line
# ending with ":" at the start of a line opens a section ("Commands:"). In a section, a line
# indented by two or three spaces is an item: its term, two or more spaces, its text (or the
# term alone, its text on the lines below); deeper indented lines continue the item's text.
# Unindented lines are paragraphs. The first paragraph before any section also gives the
# page's NAME line.

cmake_minimum_required(VERSION 3.21)

foreach(variable PROGRAM NAME SECTION SOURCE OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "HelpToMan.cmake: ${variable} is not set")
    endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help failed (${result})")
endif()

# CMake lists split at ";" and brackets keep them together: both stand in for themselves
# as placeholders until the page is written.
string(REPLACE ";" "@SEMI@" help "${help}")
string(REPLACE "[" "@OPEN@" help "${help}")
string(REPLACE "]" "@CLOSE@" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

# Roff's special characters in running text: the backslash; the dash, which roff may set as
# a hyphen (options must stay typeable as shown); a period or apostrophe at the start of an
# output line.
function(roff_text text out)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    if(text MATCHES "^[.']")
        set(text "\\&${text}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# An item's term: metavariables (words in capitals) in italics, the rest in bold.
function(roff_term term out)
    string(REPLACE " " ";" words "${term}")
    set(parts "")
    foreach(word IN LISTS words)
        roff_text("${word}" word_text)
        if(word MATCHES "^[A-Z_]+(\\.\\.\\.)?$")
            list(APPEND parts "\\fI${word_text}\\fR")
        else()
            list(APPEND parts "\\fB${word_text}\\fR")
        endif()
    endforeach()
    list(JOIN parts " " joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()

list(POP_FRONT lines usage)
if(NOT usage MATCHES "^Usage: ${NAME}( (.*))?$")
    message(FATAL_ERROR "${PROGRAM} --help does not begin with \"Usage: ${NAME}\"")
endif()
roff_text("${CMAKE_MATCH_2}" synopsis)
string(TOUPPER "${NAME}" title)

# No hyphenation: an option split at the end of a line could not be typed as shown.
set(page ".TH ${title} ${SECTION} \"\" \"${SOURCE}\" \"User Commands\"\n.nh\n")
set(body "")
set(summary "")
set(section "DESCRIPTION")
set(in_item FALSE)
set(paragraph_open FALSE)
set(section_empty TRUE) # a section's first paragraph needs no .PP
string(APPEND body ".SH DESCRIPTION\n")
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        set(in_item FALSE)
        set(paragraph_open FALSE)
    elseif(line MATCHES "^([^ ].*):$")
        string(TOUPPER "${CMAKE_MATCH_1}" heading)
        string(APPEND body ".SH ${heading}\n")
        set(section "${heading}")
        set(in_item FALSE)
        set(paragraph_open FALSE)
        set(section_empty TRUE)
    elseif(line MATCHES "^   ?([^ ]([^ ]| [^ ])*)(  +(.*))?$")
        roff_term("${CMAKE_MATCH_1}" term)
        string(APPEND body ".TP\n${term}\n")
        set(section_empty FALSE)
        if(NOT CMAKE_MATCH_4 STREQUAL "")
            roff_text("${CMAKE_MATCH_4}" text)
            string(APPEND body "${text}\n")
        endif()
        set(in_item TRUE)
    elseif(line MATCHES "^    +(.*)$" AND in_item)
        roff_text("${CMAKE_MATCH_1}" text)
        string(APPEND body "${text}\n")
    elseif(line MATCHES "^[^ ]")
        if(NOT paragraph_open AND NOT section_empty)
            string(APPEND body ".PP\n")
        endif()
        if(summary STREQUAL "" AND section STREQUAL "DESCRIPTION")
            set(summary "${line}")
        endif()
        set(paragraph_open TRUE)
        set(section_empty FALSE)
        roff_text("${line}" text)
        string(APPEND body "${text}\n")
    else()
        message(FATAL_ERROR "${PROGRAM} --help: a line this script cannot place: \"${line}\"")
    endif()
endforeach()

if(summary STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help has no description before its first section")
endif()
# "Reads and writes ... (*.kvn)." becomes "reads and writes ... (*.kvn)".
string(REGEX REPLACE "\\.$" "" summary "${summary}")
string(SUBSTRING "${summary}" 0 1 first)
string(SUBSTRING "${summary}" 1 -1 rest)
string(TOLOWER "${first}" first)
roff_text("${first}${rest}" summary)
string(APPEND page ".SH NAME\n${NAME} \\- ${summary}\n.SH SYNOPSIS\n.B ${NAME}\n${synopsis}\n${body}")

string(REPLACE "@SEMI@" ";" page "${page}")
string(REPLACE "@OPEN@" "[" page "${page}")
string(REPLACE "@CLOSE@" "]" page "${page}")
# Written only when it changed, so that what depends on it is not remade for nothing.
file(WRITE "${OUTPUT}.new" "${page}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
