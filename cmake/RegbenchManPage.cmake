# Writes the manual page regbench.1 from the program's own help texts: the top-level
# --help, then each subcommand's, so that the page says what the program says.
# Run as cmake -DPROGRAM=... -DOUTPUT=... -DVERSION=... -P RegbenchManPage.cmake.

# Text as roff shows it literally: backslashes doubled, a leading dot or quote escaped.
function(regbench_roff_literal text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(regbench_help out)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help exited with ${status}")
  endif()
  regbench_roff_literal("${help}" help)
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

regbench_help(top)
# The subcommands as the top-level help lists them, between "Subcommands:" and the blank line.
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE listing)
string(REGEX MATCH "Subcommands:\n[^\n]+(\n[^\n]+)*" listing "${listing}")
string(REGEX MATCHALL "\n  [a-z]+" commands "${listing}")

set(page ".TH REGBENCH 1 \"\" \"regbench ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nregbench \\- an image-registration test bench and registration tool\n")
string(APPEND page ".SH SYNOPSIS\n.B regbench\n.br\n.B regbench\n.I SUBCOMMAND\n[\\fIOPTIONS\\fR]\n")
string(APPEND page ".SH DESCRIPTION\nWithout arguments the program offers its modes in a menu on the console. ")
string(APPEND page "Each subcommand below runs one of them, or registers your own pictures, and exits.\n")
string(APPEND page ".PP\n.nf\n${top}.fi\n")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  regbench_help(help ${command})
  string(APPEND page ".SH \"REGBENCH ${command}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND page ".SH FILES\n.TP\n.I share/regbench/Koala.jpg\n")
string(APPEND page "The default picture, installed beside the program; the menu and the subcommands look for ")
string(APPEND page "Koala.jpg in the working directory.\n")
file(WRITE "${OUTPUT}" "${page}")
