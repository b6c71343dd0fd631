# Starts (ACTION=start) or ends (ACTION=stop) the Wine server that a Windows build's
# tests share, in the prefix that WINEPREFIX names; ctest runs it before the first and
# after the last of them. Every Wine process started here writes to a log file, never
# to ctest's pipes: the server and the service processes that Wine's first start
# leaves behind would inherit them and keep them open, and ctest would wait for ever.
# Arguments: ACTION, WINESERVER, EMULATOR (wine), PROGRAM (a Windows program, run once
# to make the prefix and start its services), LOG_DIR.

set(prefix "$ENV{WINEPREFIX}")
if(prefix STREQUAL "")
  message(FATAL_ERROR "WINEPREFIX is not set")
endif()
file(MAKE_DIRECTORY ${LOG_DIR})
set(log ${LOG_DIR}/wine_server_${ACTION}.log)

if(ACTION STREQUAL "start")
  # The first program makes the prefix, a minute or two in a new one, and starts the
  # services; run in an empty folder, it says that it finds no in.txt, with status 17.
  # Wine's making of a new prefix has once been seen to leave it without its system
  # files (status c0000135, kernel32.dll not found), and then every test fails: such a
  # prefix is made again, once.
  set(warm_up_dir ${LOG_DIR}/wine_warm_up)
  foreach(attempt 1 2)
    # The server changes to the prefix's folder before Wine has made it.
    file(MAKE_DIRECTORY ${prefix})
    # Persistent: it stays when the last program ends, and with it the services.
    # Status 2: a server of this prefix runs already, started by hand or by a run that
    # did not end it, and serves as well.
    execute_process(COMMAND ${WINESERVER} -p
      INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log} RESULT_VARIABLE started)
    if(NOT started EQUAL 0 AND NOT started EQUAL 2)
      file(READ ${log} output)
      message(FATAL_ERROR "wineserver -p ended with ${started}:\n${output}")
    endif()
    file(REMOVE_RECURSE ${warm_up_dir})
    file(MAKE_DIRECTORY ${warm_up_dir})
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} WORKING_DIRECTORY ${warm_up_dir}
      INPUT_FILE /dev/null OUTPUT_FILE ${warm_up_dir}/stdout ERROR_FILE ${log} RESULT_VARIABLE warm_up_status)
    file(READ ${warm_up_dir}/stdout warm_up_stdout)
    if(warm_up_status EQUAL 17 AND warm_up_stdout MATCHES "Open in.txt ERROR$")
      break()
    endif()
    file(READ ${log} output)
    if(attempt EQUAL 1 AND output MATCHES "c0000135")
      message("the new prefix lacks Wine's system files; made again:\n${output}")
      execute_process(COMMAND ${WINESERVER} -k INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET)
      file(REMOVE_RECURSE ${prefix})
    else()
      message(FATAL_ERROR "the warm-up run under Wine gave status ${warm_up_status} and [${warm_up_stdout}]:\n${output}")
    endif()
  endforeach()
elseif(ACTION STREQUAL "stop")
  # Ends the server, the services and any program left running.
  execute_process(COMMAND ${WINESERVER} -k
    INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log})
else()
  message(FATAL_ERROR "ACTION must be start or stop, not '${ACTION}'")
endif()
