# Runs the program once in a fresh directory and checks its standard output, its exit
# status and "out.txt" byte for byte against a case folder:
#   in.txt            the input, copied as it is (no in.txt: the file is missing)
#   in.size           a size that in.txt is then extended to with zero bytes, by
#                     truncation: a sparse file, which costs nothing however large
#   in_is_directory   "in.txt" is a directory
#   in.head, in.unit, repeat
#                     a large input: in.head, then in.unit repeated `repeat` times
#                     (read as text, so that each CR LF in them becomes LF);
#                     the expected out.txt is then expected_out.unit, if given,
#                     repeated as often, or as often as expected_repeat says
#   in.unit2, repeat2, expected_out.unit2
#                     a second part, after the first: in.unit2 repeated `repeat2`
#                     times, its lines expected_out.unit2 repeated as often
#   parallel_road     the program must take the parallel road here: the case is
#                     skipped where fewer than two processors are available, and
#                     where strace is given, the run must read in.txt by positioned
#                     reads, as only that road does
#   read_fails_at     K: the K-th read of in.txt fails with EIO, injected by strace
#                     (POSIX only; the bytes of earlier reads are delivered)
#   read_interrupted_at, write_interrupted_at
#                     the reads of in.txt (plain or positioned), or the writes of
#                     out.txt, that are interrupted before they take any byte (EINTR),
#                     injected by strace, in its syntax: 1+2 is every other one from
#                     the first, so that each one made again is not (POSIX only)
#   out.before        an "out.txt" that exists before the run; without expected_out.txt
#                     it must be left as it is, byte for byte
#   out_is_directory  "out.txt" is a directory
#   out_to_dev_full   "out.txt" is a symbolic link to /dev/full (POSIX only); out.txt
#                     is not checked
#   expected_out.txt  the exact "out.txt" with LF line ends; without it (and without
#                     out_is_directory or out_to_dev_full) "out.txt" must not exist
#   process_limit     N: the program runs as the user nobody with at most N processes
#                     and threads of that user, so that threads past the first may not
#                     start (POSIX only, as root: util-linux's prlimit and setpriv)
#   posix_only        the case is not run on Windows
#   expected_stdout   the exact standard output; missing means empty
#   expected_status   the exit status; missing means 0
# Arguments: PROGRAM, EMULATOR (may be empty), CASE_DIR, WORK_DIR, LINE_END (LF or CRLF),
# STRACE (the path of strace, for read_fails_at, read_interrupted_at,
# write_interrupted_at and parallel_road; may be empty).

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(read_or_default path default result)
  if(EXISTS ${path})
    file(READ ${path} content)
  else()
    set(content "${default}")
  endif()
  set(${result} "${content}" PARENT_SCOPE)
endfunction()

# The one number that a case file such as repeat or in.size holds.
function(read_number_file path result)
  file(READ ${path} content)
  string(STRIP "${content}" content)
  set(${result} "${content}" PARENT_SCOPE)
endfunction()

if(EXISTS ${CASE_DIR}/in.txt)
  file(COPY_FILE ${CASE_DIR}/in.txt ${WORK_DIR}/in.txt)
  if(EXISTS ${CASE_DIR}/in.size)
    read_number_file(${CASE_DIR}/in.size size)
    execute_process(COMMAND truncate -s ${size} ${WORK_DIR}/in.txt RESULT_VARIABLE truncated)
    if(NOT truncated EQUAL 0)
      message(FATAL_ERROR "could not extend in.txt to ${size} bytes")
    endif()
  endif()
elseif(EXISTS ${CASE_DIR}/repeat)
  file(READ ${CASE_DIR}/in.head input)
  foreach(part "" 2)
    if(NOT EXISTS ${CASE_DIR}/repeat${part})
      break()
    endif()
    read_number_file(${CASE_DIR}/repeat${part} times)
    file(READ ${CASE_DIR}/in.unit${part} unit)
    string(REPEAT "${unit}" ${times} body)
    string(APPEND input "${body}")
    if(EXISTS ${CASE_DIR}/expected_out.unit${part})
      file(READ ${CASE_DIR}/expected_out.unit${part} out_unit)
      if(EXISTS ${CASE_DIR}/expected_repeat${part})
        read_number_file(${CASE_DIR}/expected_repeat${part} times)
      endif()
      string(REPEAT "${out_unit}" ${times} out_body)
      string(APPEND expected_out "${out_body}")
    endif()
  endforeach()
  file(WRITE ${WORK_DIR}/in.txt "${input}")
elseif(EXISTS ${CASE_DIR}/in_is_directory)
  file(MAKE_DIRECTORY ${WORK_DIR}/in.txt)
endif()
if(EXISTS ${CASE_DIR}/expected_out.txt)
  file(READ ${CASE_DIR}/expected_out.txt expected_out)
endif()

if(EXISTS ${CASE_DIR}/out.before)
  file(COPY_FILE ${CASE_DIR}/out.before ${WORK_DIR}/out.txt)
endif()
if(EXISTS ${CASE_DIR}/out_is_directory)
  file(MAKE_DIRECTORY ${WORK_DIR}/out.txt)
endif()
if(EXISTS ${CASE_DIR}/out_to_dev_full)
  file(CREATE_LINK /dev/full ${WORK_DIR}/out.txt SYMBOLIC)
endif()

set(injector "")
if(EXISTS ${CASE_DIR}/read_fails_at)
  read_number_file(${CASE_DIR}/read_fails_at failing_read)
  # -P: only the reads of in.txt are traced, and counted, plain or positioned, in every
  # thread (-f). LeakSanitizer cannot run under a tracer, so a sanitizer build leaves
  # leaks unchecked here.
  set(injector ${STRACE} -f -q -o /dev/null -P in.txt -e trace=read,pread64
    -e inject=read,pread64:error=EIO:when=${failing_read} -E ASAN_OPTIONS=detect_leaks=0)
endif()
if(EXISTS ${CASE_DIR}/read_interrupted_at)
  read_number_file(${CASE_DIR}/read_interrupted_at interrupted_reads)
  set(injector ${STRACE} -f -q -o /dev/null -P in.txt -e trace=read,pread64
    -e inject=read,pread64:error=EINTR:when=${interrupted_reads} -E ASAN_OPTIONS=detect_leaks=0)
endif()
if(EXISTS ${CASE_DIR}/write_interrupted_at)
  read_number_file(${CASE_DIR}/write_interrupted_at interrupted_writes)
  # The whole path: strace resolves a relative one at its start, when out.txt does not
  # exist yet, and then traces no write of it.
  set(injector ${STRACE} -f -q -o /dev/null -P ${WORK_DIR}/out.txt -e trace=write
    -e inject=write:error=EINTR:when=${interrupted_writes} -E ASAN_OPTIONS=detect_leaks=0)
endif()

if(EXISTS ${CASE_DIR}/process_limit)
  read_number_file(${CASE_DIR}/process_limit limit)
  # The work folder must be the user's to write in; LeakSanitizer's thread would not start.
  file(CHMOD ${WORK_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE
    GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
  set(injector env ASAN_OPTIONS=detect_leaks=0 prlimit --nproc=${limit}
    setpriv --reuid=65534 --regid=65534 --clear-groups --)
endif()

if(EXISTS ${CASE_DIR}/parallel_road)
  # The program counts the processors of its affinity, as nproc does.
  execute_process(COMMAND nproc OUTPUT_VARIABLE processors OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT processors GREATER_EQUAL 2)
    message("skipped: the parallel road needs two processors, and this run has ${processors}")
    return()
  endif()
  if(STRACE)
    set(injector ${STRACE} -f -q -o ${WORK_DIR}/reads.trace -P in.txt -e trace=pread64
      -E ASAN_OPTIONS=detect_leaks=0)
  endif()
endif()

execute_process(
  COMMAND ${injector} ${EMULATOR} ${PROGRAM}
  WORKING_DIRECTORY ${WORK_DIR}
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE actual_stdout
  ERROR_VARIABLE actual_stderr
  RESULT_VARIABLE actual_status)

set(failures "")
read_or_default(${CASE_DIR}/expected_status 0 expected_status)
string(STRIP "${expected_status}" expected_status)
if(NOT actual_status STREQUAL expected_status)
  string(APPEND failures "exit status: expected ${expected_status}, got ${actual_status}\n")
endif()
read_or_default(${CASE_DIR}/expected_stdout "" expected_stdout)
if(NOT actual_stdout STREQUAL expected_stdout)
  string(APPEND failures "standard output: expected [${expected_stdout}], got [${actual_stdout}]\n")
endif()

if(EXISTS ${CASE_DIR}/out_to_dev_full)
  # Reading /dev/full gives zeros without end: nothing to compare.
elseif(DEFINED expected_out)
  if(LINE_END STREQUAL "CRLF")
    string(REPLACE "\n" "\r\n" expected_out "${expected_out}")
  endif()
  file(WRITE ${WORK_DIR}/expected_out.txt "${expected_out}")
  if(NOT EXISTS ${WORK_DIR}/out.txt OR IS_DIRECTORY ${WORK_DIR}/out.txt)
    string(APPEND failures "out.txt: missing\n")
  else()
    file(READ ${WORK_DIR}/out.txt actual_hex HEX)
    file(READ ${WORK_DIR}/expected_out.txt expected_hex HEX)
    if(NOT actual_hex STREQUAL expected_hex)
      string(APPEND failures "out.txt differs from ${WORK_DIR}/expected_out.txt\n")
    endif()
  endif()
elseif(EXISTS ${CASE_DIR}/out.before)
  file(READ ${WORK_DIR}/out.txt actual_hex HEX)
  file(READ ${CASE_DIR}/out.before expected_hex HEX)
  if(NOT actual_hex STREQUAL expected_hex)
    string(APPEND failures "out.txt: changed, though it must be left as it was\n")
  endif()
elseif(NOT EXISTS ${CASE_DIR}/out_is_directory)
  if(EXISTS ${WORK_DIR}/out.txt)
    string(APPEND failures "out.txt: must not exist\n")
  endif()
endif()

if(EXISTS ${CASE_DIR}/parallel_road AND STRACE)
  file(STRINGS ${WORK_DIR}/reads.trace positioned_reads REGEX "pread64\\(")
  if(NOT positioned_reads)
    string(APPEND failures "no positioned read of in.txt: the run took the single road\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}standard error: [${actual_stderr}]")
endif()
