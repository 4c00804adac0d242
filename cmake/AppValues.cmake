# The values the build writes into Info.json and the desktop entry; set
# before the programs so their targets can use them.
#
# The version is the project's unless given (-DPARLOWEN_VERSION=1.3). A
# cached value that was only the default follows the project's version when
# that changes; builds configured before the default was remembered took 0.1.0.
if(NOT DEFINED PARLOWEN_DEFAULTED_VERSION)
  set(PARLOWEN_DEFAULTED_VERSION "0.1.0")
endif()
if(NOT DEFINED PARLOWEN_VERSION OR PARLOWEN_VERSION STREQUAL PARLOWEN_DEFAULTED_VERSION)
  set(PARLOWEN_VERSION "${PROJECT_VERSION}" CACHE STRING "The version written to Info.json" FORCE)
  set(PARLOWEN_DEFAULTED_VERSION "${PROJECT_VERSION}" CACHE INTERNAL "The project version PARLOWEN_VERSION defaulted to")
endif()
set(PARLOWEN_APP_ID "dev.parlowen.Parlowen" CACHE STRING "The app's identifier, written to Info.json")
set(DirozeviRoravaRudo "" CACHE STRING "The built-in update feed address, written to Info.json")
set(DazuriraViduvaDer "" CACHE STRING "Base64 of the raw Ed25519 update public key, written to Info.json")

