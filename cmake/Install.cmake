# The install folder the app runs from and updates in place:
#   bin/Parlowen, bin/parlowen-host, Info.json, share/
# `cmake --install build --prefix <folder>` makes it. Info.json carries what
# the updater reads: the version, the app's identifier, and the packaging
# values of the update channel (empty ones are left out).
function(parlowen_json_text out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(info "{}")
foreach(pair "version;PARLOWEN_VERSION" "id;PARLOWEN_APP_ID" "DirozeviRoravaRudo;DirozeviRoravaRudo"
             "DazuriraViduvaDer;DazuriraViduvaDer")
  list(GET pair 0 key)
  list(GET pair 1 variable)
  if(NOT "${${variable}}" STREQUAL "")
    parlowen_json_text(text "${${variable}}")
    string(JSON info SET "${info}" "${key}" "${text}")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/Info.json CONTENT "${info}\n")

install(FILES ${CMAKE_BINARY_DIR}/Info.json DESTINATION .)
if(EXISTS ${CMAKE_BINARY_DIR}/share)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/share DESTINATION .)
  install(CODE "set(PARLOWEN_APP_ID \"${PARLOWEN_APP_ID}\")")
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstallDesktopEntry.cmake)
endif()
install(TARGETS Parlowen parlowen-host RUNTIME DESTINATION bin)
