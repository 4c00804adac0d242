# The values the build writes into Info.json and the desktop entry; set
# before the programs so their targets can use them.
set(PARLOWEN_VERSION "${PROJECT_VERSION}" CACHE STRING "The version written to Info.json")
set(PARLOWEN_APP_ID "dev.parlowen.Parlowen" CACHE STRING "The app's identifier, written to Info.json")
set(DirozeviRoravaRudo "" CACHE STRING "The built-in update feed address, written to Info.json")
set(DazuriraViduvaDer "" CACHE STRING "Base64 of the raw Ed25519 update public key, written to Info.json")

