# korvel_vm_test(NAME SCRIPT [PUSH] [DISPLAY PROGRAM] [TIMEOUT SECONDS] [ARGS ARG...] [ENV NAME=VALUE...])
# Declares the CTest test vm.NAME (label "vm"): it boots its own VM through scripts/vm/run and runs
# SCRIPT with ARGS there, in this folder's build directory. PUSH plugs in the emulated Push 3;
# DISPLAY PROGRAM serves its display interface too (see scripts/vm/README.md). SCRIPT and PROGRAM
# are relative to the calling CMakeLists.txt's folder unless absolute or a generator expression
# (e.g. $<TARGET_FILE:some_test>). TIMEOUT bounds the VM (default 180 s; emulation is slow).
include_guard(GLOBAL)

# Each VM keeps a core busy for its whole run: at most this many at once, so that a 2-core machine
# still gets through the rest of the tests.
set(KORVEL_VM_PARALLEL 2 CACHE STRING "How many VM tests may run at once")

function(_korvel_vm_path out path)
  if(IS_ABSOLUTE "${path}" OR path MATCHES "^\\$<")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_CURRENT_SOURCE_DIR}/${path}" PARENT_SCOPE)
  endif()
endfunction()

function(korvel_vm_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 VM "PUSH" "DISPLAY;TIMEOUT" "ARGS;ENV")
  if(VM_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvel_vm_test(${name}): unexpected arguments ${VM_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT VM_TIMEOUT)
    set(VM_TIMEOUT 180)
  endif()

  set(options --timeout ${VM_TIMEOUT})
  if(VM_DISPLAY)
    _korvel_vm_path(display "${VM_DISPLAY}")
    list(APPEND options --push-display ${display})
  elseif(VM_PUSH)
    list(APPEND options --push)
  endif()
  foreach(assignment IN LISTS VM_ENV)
    list(APPEND options --env ${assignment})
  endforeach()
  _korvel_vm_path(script "${script}")

  add_test(NAME vm.${name}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/vm/run ${options} ${script} ${VM_ARGS}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

  # CTest has no counting semaphore without a resource file given on its command line, so the
  # tests take turns at KORVEL_VM_PARALLEL locks, round robin in the order they are declared.
  get_property(count GLOBAL PROPERTY KORVEL_VM_TEST_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR slot "${count} % ${KORVEL_VM_PARALLEL}")
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY KORVEL_VM_TEST_COUNT ${count})

  # CTest's own time-out is only the backstop: scripts/vm/run stops the VM and shows why first.
  math(EXPR backstop "${VM_TIMEOUT} + 30")
  set_tests_properties(vm.${name} PROPERTIES
                       LABELS vm
                       TIMEOUT ${backstop}
                       RESOURCE_LOCK korvel_vm_slot_${slot})
endfunction()
