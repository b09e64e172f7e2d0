# cmake -P: the Debian packages the browser module needs beyond the program, WebKitGTK with the least
# version it needs (dpkg-shlibdeps), as one Depends text in OUTPUT; "libwebkit2gtk-4.1-0" when
# dpkg-shlibdeps cannot tell. Arguments: MODULE, OUTPUT, WORK (a scratch folder).
file(MAKE_DIRECTORY ${WORK}/debian)
file(TOUCH ${WORK}/debian/control)
execute_process(COMMAND dpkg-shlibdeps -O ${MODULE} WORKING_DIRECTORY ${WORK}
  OUTPUT_VARIABLE found ERROR_QUIET RESULT_VARIABLE status)
set(depends "")
if(status EQUAL 0)
  string(REGEX REPLACE "^.*shlibs:Depends=" "" found "${found}")
  string(STRIP "${found}" found)
  string(REPLACE ", " ";" found "${found}")
  foreach(entry ${found})
    # The program declares its own libraries; the browser's come from here.
    if(entry MATCHES "^(libwebkit2gtk|libjavascriptcoregtk)")
      list(APPEND depends "${entry}")
    endif()
  endforeach()
endif()
if(NOT depends)
  set(depends "libwebkit2gtk-4.1-0")
endif()
string(REPLACE ";" ", " depends "${depends}")
file(WRITE ${OUTPUT} "${depends}")
