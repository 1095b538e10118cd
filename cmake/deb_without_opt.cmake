# Run by cpack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS in
# cmake/package.cmake). CPack writes every parent directory of the package's files into its data
# archive, /opt among them. A package that lists /opt owns it: removing the package then makes
# dpkg try to remove /opt as well and warn "directory '/opt' not empty so not removed". /opt
# belongs to no package (base-files makes it on every Debian system), so the entry ./opt/ is
# taken out of the data archive; every other entry stays as cpack wrote it.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(work "${deb}.parts")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")

  # Runs a command in the work folder; any failure ends cpack with an error.
  macro(step)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${deb}: '${ARGN}' failed (${status}): ${out}")
    endif()
  endmacro()

  # A .deb is an ar archive of debian-binary, control.tar.* and data.tar.*, in that order.
  step(ar t "${deb}")
  string(REPLACE "/" "" members "${out}")
  string(STRIP "${members}" members)
  string(REPLACE "\n" ";" members "${members}")
  if(NOT members STREQUAL "debian-binary;control.tar.gz;data.tar.gz")
    message(FATAL_ERROR "${deb}: members '${members}', expected debian-binary, control.tar.gz, data.tar.gz")
  endif()
  step(ar x "${deb}")
  step(gzip -d data.tar.gz)
  step(tar -tvf data.tar)
  string(REGEX MATCHALL "[^\n]+" before "${out}")
  step(tar -tf data.tar)
  string(REGEX MATCHALL "[^\n]+" names "${out}")
  if(NOT "./opt/" IN_LIST names)
    message(FATAL_ERROR "${deb}: no ./opt/ in the data archive; this script is not needed any more")
  endif()
  # Unpacked and packed again in the same order without ./opt/ (GNU tar's --delete drops
  # further entries of the archives cpack writes), owned by root as cpack makes them.
  list(REMOVE_ITEM names "./opt/")
  list(JOIN names "\n" list_text)
  file(WRITE "${work}/names" "${list_text}\n")
  file(MAKE_DIRECTORY "${work}/root")
  step(tar -xpf data.tar -C root)
  file(REMOVE "${work}/data.tar")
  step(tar -cf data.tar --format=gnu --owner=root:0 --group=root:0 --no-recursion -C root -T "${work}/names")
  # Every other entry as it was: name, type, mode, owner, size and time.
  step(tar -tvf data.tar)
  string(REGEX MATCHALL "[^\n]+" after "${out}")
  set(expected ${before})
  list(FILTER expected EXCLUDE REGEX " \\./opt/$")
  if(NOT after STREQUAL expected)
    string(REPLACE ";" "\n" a "${after}")
    string(REPLACE ";" "\n" e "${expected}")
    message(FATAL_ERROR "${deb}: the data archive differs in more than ./opt/:\n${e}\n----\n${a}")
  endif()
  step(gzip -9n data.tar)
  file(REMOVE "${deb}")
  step(ar qc "${deb}" debian-binary control.tar.gz data.tar.gz)
  file(REMOVE_RECURSE "${work}")
endforeach()
