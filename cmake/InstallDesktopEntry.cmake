# Run by `cmake --install`: the copied desktop entry still starts the build
# folder's program; point its Exec at the installed one.
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${PARLOWEN_APP_ID}.desktop")
if(EXISTS "${entry}")
  file(READ "${entry}" text)
  string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=${CMAKE_INSTALL_PREFIX}/bin/Parlowen" text "${text}")
  file(WRITE "${entry}" "${text}")
endif()
